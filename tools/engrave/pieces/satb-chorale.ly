\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Evening Chorale"
  subtitle = "four voices on four staves"
  composer = "test page"
  tagline = ##f
}

global = { \key g \major \time 4/4 \partial 4 }

soprano = \relative c'' {
  \global
  d4 | b g a b | c2 b4\fermata b | a b c d | b2 a4\fermata d |
  e d c b | a2 g4\fermata b | c b a g | a2. d4 |
  b g a b | c2 b4\fermata g | a b c a | g2.\fermata \bar "|."
}

alto = \relative c' {
  \global
  g4 | g d fis g | g( fis) g g | fis g a a | g2 fis4 g |
  g g fis g | g( fis) d g | g g fis e | fis2. fis4 |
  g d fis g | e2 d4 d | e g g fis | d2. \bar "|."
}

tenor = \relative c' {
  \clef "treble_8"
  \global
  b4 | d b d d | c( d) d d | d d e d | d2 d4 b |
  c d e d | e( d) b d | e d c b | d2. a4 |
  d b d d | c2 b4 b | c d e d8( c) | b2. \bar "|."
}

bass = \relative c {
  \clef bass
  \global
  g4 | g g d' g, | e( d) g g | d' b a fis | g2 d4 g |
  c b a g | c( d) g, g | c, d e e | d2. d4 |
  g g d' g, | a2 b4 b | a g c d | g,2. \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "Soprano" } \soprano
    \new Staff \with { instrumentName = "Alto" } \alto
    \new Staff \with { instrumentName = "Tenor" } \tenor
    \new Staff \with { instrumentName = "Bass" } \bass
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
