\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Beam Gaps"
  subtitle = "sixteenth runs under double beams that cross the staff lines, stems down and up"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key c \major \time 2/4
  c16 d c b c d e f | g a g fis g f e d |
  c16 d c b c d e f | g8 r c,4 | \break
  e16 f e d e f g a | b a g f e d c b |
  a'16 g f e f e d c | d4 r | \break
  c16 e d f e g f a | g f e d c b a g |
  f16 a g b a c b d | c4 r | \break
  d,16 e f g a b c d | e d c b a g f e |
  d16 f e g f a g b | c8 r c,4 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
