\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Little Quartet"
  subtitle = "four staves joined by a bracket and barlines"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 3/4 }

violinOne = \relative c'' {
  \global
  a4 fis d | e8 fis g4 e | fis a d | cis2. |
  d4 b g | a fis d | e8 fis g a b cis | d2. |
  fis4 e d | cis b a | b8 cis d e fis g | a2. |
  g4 fis e | d cis b | a8 b cis d e cis | d2. \bar "|."
}

violinTwo = \relative c' {
  \global
  fis4 d a | cis e cis | d fis a | a2. |
  b4 g d | fis d a | cis e g | fis2. |
  a4 a fis | e e cis | d fis a | cis2. |
  b4 a g | fis e d | e g cis, | fis2. \bar "|."
}

viola = \relative c' {
  \clef alto
  \global
  d2 a4 | a2 a4 | a2 fis4 | e2. |
  g2 b4 | d,2 fis4 | a2 a4 | a2. |
  d2 a4 | a2 e4 | fis2 d4 | e2. |
  e2 b4 | a2 fis4 | a2 g4 | a2. \bar "|."
}

cello = \relative c {
  \clef bass
  \global
  d2. | a | d, | a' |
  g | d | a' | d |
  d | a | b | a |
  e | fis | a | d, \bar "|."
}

\score {
  \new StaffGroup <<
    \new Staff \with { instrumentName = "Violin I" } \violinOne
    \new Staff \with { instrumentName = "Violin II" } \violinTwo
    \new Staff \with { instrumentName = "Viola" } \viola
    \new Staff \with { instrumentName = "Cello" } \cello
  >>
  \layout { }
  \midi { \tempo 4 = 112 }
}
