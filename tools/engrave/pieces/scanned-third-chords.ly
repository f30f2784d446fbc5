\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Scanned Third Chords"
  subtitle = "chords of thirds and stacked triads inside the staves and across ledger lines, in beamed eighths and quarters"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key bes \major \time 3/4
  <bes d>8 <bes d> <bes d> <bes d> <c es> <bes d> | <a c>8 <bes d> <c es> <d f> <es g>4 |
  <f a>8 <g bes> <a c> <bes d> <c es>4 | <g bes>4 <f a> <es g> | \break
  <d f>8 <es g> <f a> <g bes> <a c>4 | <bes d f>4 <a c es> <g bes d> | <f a c>8 <g bes d> <a c es>4 <bes d f> |
  <c es>8 <a c> <f a> <d f> <bes d>4 | \break
  <d f a>4 <bes d f> <c es g> | <bes d>8 <c es> <bes d> <a c> <bes d>4 | <f' a c>4 <d f a> <bes d f> | <bes d>2. \bar "|."
}

lower = \relative c {
  \clef bass \key bes \major \time 3/4
  <bes d>4 <d f> <f a> | <es g>4 <f a> <g bes> | <a c>4 <bes d> <c es> | <bes d>8 <a c> <g bes> <f a> <es g>4 |
  <f a>4 <g bes> <a c> | <bes d>8 <a c> <g bes> <f a> <es g> <d f> | <c es>4 <d f> <es g> |
  <f a>8 <g bes> <a c> <bes d> <c es>4 |
  <bes d f>4 <g bes d> <f a c> | <d f>8 <es g> <f a> <g bes> <a c>4 | <bes d>4 <c es> <a c> | <bes, d>2. \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 84 }
}
