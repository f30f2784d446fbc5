\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Two Bars a Line"
  subtitle = "three staves, two barlines each per system"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 4/4 }

one = \relative c'' {
  \global
  d4 cis b a | b2 a | \break
  g4 fis e d | e1 | \break
  fis4 g a b | a1 \bar "|."
}

two = \relative c'' {
  \global
  fis,4 a g fis | g2 fis | \break
  e4 d cis b | cis1 | \break
  d4 e fis g | fis1 \bar "|."
}

three = \relative c {
  \clef bass \global
  d4 fis g a | g2 d | \break
  e4 fis g g, | a1 | \break
  d4 cis d g, | d'1 \bar "|."
}

\score {
  \new StaffGroup <<
    \new Staff \one
    \new Staff \two
    \new Staff \three
  >>
  \layout { ragged-right = ##f }
  \midi { \tempo 4 = 90 }
}
