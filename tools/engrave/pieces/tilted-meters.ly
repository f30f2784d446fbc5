\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Tilted Meters"
  subtitle = "four-four, five-four and three-four inside each line, on tilted pages"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 4/4
  g4 a b c | d2 b |
  \time 5/4 a4 g fis e d | g2. a2 |
  \time 3/4 b4 c d | e2. | \break
  \time 4/4 d4 c b a | g2 a |
  \time 5/4 b4 a g fis e | d2. e2 |
  \time 3/4 fis4 g a | b2. | \break
  \time 4/4 c4 b a g | fis2 e |
  \time 5/4 d4 e fis g a | b2. c2 |
  \time 3/4 b4 a fis | g2. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
