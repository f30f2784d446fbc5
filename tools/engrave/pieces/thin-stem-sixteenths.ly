\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Thin Stem Sixteenths"
  subtitle = "sixteenths on hairline stems under heavy beams, as an old print draws them"
  composer = "test page"
  tagline = ##f
}

\layout {
  \context {
    \Voice
    % hairline stems, heavy beams
    \override Stem.thickness = #0.5
    \override Beam.beam-thickness = #0.55
  }
}

melody = \relative c'' {
  \clef treble \key g \major \time 2/4
  g16 a b c d e fis g | fis8 d a d | e16 d c b a g fis e | d8 fis a4 |
  b16 c d b g8 b | c16 b a g fis8 a | g16 fis e d c b a g | fis4 r8 d' |
  e16 fis g a b8 g | a16 g fis e d8 fis | g16 a b g d'8 b | a16 b c a fis8 d |
  g,16 b d g b8 g | e16 g c e c8 a | fis,16 a d fis a8 fis | g4 r |
  d16 e fis g a b c d | c b a g fis e d c | b8 g' d b | c16 e a c, b d g b, |
  a16 c fis a, g b e g, | fis8 a d c | b16 d g d b g d b | g2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
