\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Thirty-seconds"
  subtitle = "stacked beams on one staff"
  composer = "test page"
  tagline = ##f
}

music = \relative c'' {
  \key c \major \time 2/4
  c32 d e f g a b c  c b a g f e d c | d32 e f g a b c d  d c b a g f e d |
  e32 f g a b c d e  e d c b a g f e | c8 g c4 |
  a32 b c d e f g a  a g f e d c b a | b32 c d e f g a b  b a g f e d c b |
  c64 d e f g a b c  c b a g f e d c  c4 | c2 \bar "|."
}

\score {
  \new Staff \music
  \layout { }
  \midi { \tempo 4 = 60 }
}
