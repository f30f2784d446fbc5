\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Octave Clefs and Long Rests"
  subtitle = "a treble clef with an 8 above, rests of several measures with their count"
  composer = "test page"
  tagline = ##f
}

melody = \relative c''' {
  \clef "treble^8" \key c \major \time 2/4
  c4. d16 b | c8 d16 b c8 d16 b | c8 g c b | a8 g a b |
  c8 r c16 d e f | g16 a g fis g f e d | c4 r \bar "||"
  \compressMMRests { R2*4 } |
  c16 d e f g e f d | c4 r | \break
  \compressMMRests { R2*7 } |
  e8 e f f | g4 g | a16 g f e d c b a | g4 r |
  \compressMMRests { R2*2 } |
  c4. b16 a | g8 f e d | c2 | \break
  \compressMMRests { R2*3 } | c8 d e f | g2 |
  \compressMMRests { R2*5 } | g8 f e d | c2 |
  \compressMMRests { R2*9 } | e8 f g a | g2 |
  \compressMMRests { R2*12 } | c,4 c | c2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
