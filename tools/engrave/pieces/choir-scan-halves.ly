\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 13)

\header {
  title = "Night Song"
  subtitle = "half and whole notes on the staff lines of small choir staves, among quarters on the lines"
  composer = "test page"
  tagline = ##f
}

global = { \key f \major \time 4/4 }

soprano = \relative c'' {
  \global
  f2 d2 | bes4 d f2 | g,2 bes4 d | f1 |
  d2 bes4 g | e2 g2 | bes4 d f d | bes1 | \break
  f'2 f4 d | bes2 d2 | g,4 bes d2 | e,2 g2 |
  bes2 d4 f | d2 bes2 | g2 e2 | f1 \bar "|."
}

alto = \relative c'' {
  \global
  d2 bes2 | g4 bes d2 | e,2 g4 bes | d1 |
  bes2 g4 e | c2 e2 | g4 bes d bes | g1 |
  d'2 d4 bes | g2 bes2 | e,4 g bes2 | c,2 e2 |
  g2 bes4 d | bes2 g2 | e2 c2 | c1 \bar "|."
}

tenor = \relative c' {
  \global
  \clef "treble_8"
  f2 d2 | bes4 d f2 | g,2 bes4 d | f1 |
  d2 bes4 g | e2 g2 | bes4 d f d | bes1 |
  f'2 f4 d | bes2 d2 | g,4 bes d2 | e,2 g2 |
  bes2 d4 f | d2 bes2 | g2 e2 | a1 \bar "|."
}

bass = \relative c {
  \global
  \clef bass
  bes2 d2 | f4 d b2 | g2 b4 d | f1 |
  a2 f4 d | b2 g2 | d'4 f a f | d1 |
  a'2 a4 f | d2 f2 | b,4 d f2 | g,2 b2 |
  d2 f4 a | f2 d2 | g,2 d'2 | f1 \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S" } \soprano
    \new Staff \with { instrumentName = "A" } \alto
    \new Staff \with { instrumentName = "T" } \tenor
    \new Staff \with { instrumentName = "B" } \bass
  >>
  \layout { }
  \midi { \tempo 4 = 60 }
}
