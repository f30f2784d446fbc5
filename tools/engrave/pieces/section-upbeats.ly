\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Section Upbeats"
  subtitle = "sections closing short at repeat signs, upbeats that do not make them up"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 3/8
  \partial 8 d8 |
  b'8. a16 g8 | fis8 e d | e8. fis16 g8 | a4 g16. fis32 | \break
  g8. a16 b8 | c8 b a |
  \set Timing.measureLength = #(ly:make-moment 2/8)
  <d, g>4 \bar ":|."
  \set Timing.measureLength = #(ly:make-moment 3/8)
  \set Timing.measurePosition = #(ly:make-moment 5/16)
  b16 |
  d8. c16 b8 | a8 g fis | \break
  g8. a16 b8 | c4 b16. a32 | b8. c16 d8 | e8 d c | \break
  b8 a fis | g8 a b |
  \set Timing.measureLength = #(ly:make-moment 5/16)
  g4 r16 \bar ":|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
