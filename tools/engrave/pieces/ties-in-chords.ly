\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ties in Chords"
  subtitle = "accidentals carried over the barline, ties on seconds, long ties from half and whole chords"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 4/4
  g4 a b cis ~ | cis2 d4 e | f2 ~ f8 e d c | b1 |
  gis2. ~ gis8 a | b4 c d dis ~ | dis1 | e1 | \break
  <c e>2 ~ <c e>4 <d f> | <e g>1 ~ | <e g>2 <d fis> | <b d g>1 ~ |
  <b d g>2 r2 | <a b d>2 ~ <a b d>4 r | <f' g>2 ~ <f g>8 e d c | <b d>1 | \break
  <c e g>2 ~ <c e g>2 ~ | <c e g>1 | <a c fis>2 ~ <a c fis>4 <b d g> ~ | <b d g>1 |
  r4 <e fis>2 ~ <e fis>4 ~ | <e fis>2 r | <g, a c>1 ~ | <g a c>1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
