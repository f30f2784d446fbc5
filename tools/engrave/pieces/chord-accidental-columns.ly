\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Chord Accidental Columns"
  subtitle = "signs of a chord set in two and three columns, the lower further left"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  <ees bes'>4 <ees bes'> <e bes'>2 |
  <ees aes c>4 <ees aes c> <e a c>2 |
  <aes, ees' aes>4 <c ees aes> <des f aes>2 |
  <fis cis' fis>4 <fis cis'> <f c'>2 | \break
  <des' aes' des>4 <c ees aes> <bes des f>2 |
  <ees, g bes ees>4 <e gis b e> <f a c f>2 |
  <ees ges bes>8 bes' <ees, ges bes> bes' <ees, ges bes>2 |
  <cis gis' cis>4 <d a' d> <f c' f>2 \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  <bes f'>2 <c g'> |
  <aes ees'>2 <f c'> |
  <aes, ees'>2 <bes f'> |
  <d a'>2 <f c'> |
  <bes, f'>2 <aes ees'> |
  <ees' bes'>2 <f c'> |
  <ges, des'>2 <bes f'> |
  <a e'>2 <f c'> \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
