\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Short Last Line"
  subtitle = "a closing system of one bar"
  composer = "test page"
  tagline = ##f
}

\paper { ragged-last = ##t }

\score {
  \new Staff \relative c' {
    \key g \major \time 3/4
    d4 g b | a2 g4 | fis4 e d | g2. | b4 a g | fis2 e4 | d4 e fis | g2. | \break
    e4 fis g | a2 b4 | c4 b a | g2 fis4 | e4 d e | fis2 a4 | g4 fis e | d2. | \break
    g2. \bar "|."
  }
  \layout { }
  \midi { \tempo 4 = 96 }
}
