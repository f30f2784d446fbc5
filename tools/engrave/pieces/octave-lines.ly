\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Octave Lines"
  subtitle = "runs under dashed 8 lines above and below the staves"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 4/4
  g8 a b c \ottava #1 d e fis g | a g fis e \ottava #0 d c b a |
  g4 b d g | \ottava #1 a8 b c d e d c b \ottava #0 | a4 g fis d |
  g8 fis e d \ottava #1 c' d e fis | g a b a g fis e d | \break
  c b a g \ottava #0 fis, e d c | b4 d g b | g1 \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 4/4
  g4 b d b | c a fis d | \ottava #-1 g,8 a b c d c b a \ottava #0 | g4 d' g d |
  c4 e g c, | d fis a d, | \ottava #-1 g,8 b d g, e g b e, | c e g c, d fis a d, \ottava #0 |
  \fixed c { c4 a, d d, | g,1 } \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
