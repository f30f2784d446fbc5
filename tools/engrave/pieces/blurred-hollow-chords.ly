\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Blurred Hollow Chords"
  subtitle = "half and whole chords in thirds and seconds, signs close before whole notes"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  <c e g>2 <b d f> | <a c e>1 | <g b d>2 <f a c> | <e g b d>1 |
  <c' d>2 <b c> | <g a c>1 | fis1 | bes1 | <e, gis b>2 <f as c> |
  <d f a c>1 | <g b d g>2 <a c e a> | cis1 | <d, f a>1 | ees'1 | <c e g c>1 |
  <a c e>2 <g b d> | gis1 | <f a c f>1 | <e g c>2 <d g b> | <e g c>1 \bar "|."
}

lower = \relative c {
  \clef bass \key c \major \time 4/4
  <c e g>1 | <f a c> | <g b d>2 <g, d' f> | <c e g>1 |
  <a c e>1 | <f a c>2 <e g b> | fis1 | <bes d f>1 | <e, gis b>1 |
  <d f a>2 <e g b> | <g b d>1 | <a cis e> | <d f a>2 <c e g> | <c ees g>1 | <c e g c>1 |
  <f a c>1 | <e gis b>2 <e g b> | <f a c>1 | <g b d>1 | <c, g' c>1 \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
