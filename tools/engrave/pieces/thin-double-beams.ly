\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Thin Double Beams"
  subtitle = "sixteenths under thin double beams on hairline stems, mixed with eighths in one group"
  composer = "test page"
  tagline = ##f
}

\layout {
  \context {
    \Voice
    % hairline stems, thin beams
    \override Stem.thickness = #0.5
    \override Beam.beam-thickness = #0.3
  }
}

melody = \relative c'' {
  \clef treble \key d \major \time 2/4
  d16 e fis g a b cis d | cis8 a16 fis e8 a | b16 a g fis e8 d | cis16 d e cis a4 |
  fis'8. e16 d8. cis16 | b16 cis d b g'8 fis | e16 fis g e cis8 a | d4 r8 a |
  b16 cis d e fis8 d | g16 fis e d cis8 e | a,16 b cis d e fis g e | fis8 d16 a fis8 a |
  d16 fis a fis d8 fis | e16 g b g e8 cis | a8. b16 cis8. e16 | d4 r |
  a16 b cis d e fis g a | g fis e d cis b a g | fis8 a16 d fis8 a | g16 e cis a e'8 cis |
  d16 cis b a g fis e d | cis8 e16 a cis8 e | d16 a fis a d, fis a d | d2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
