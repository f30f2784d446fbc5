\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Divided Part Marks"
  subtitle = "whole notes with accidentals under player marks, among rests of several measures"
  composer = "test page"
  tagline = ##f
}

part = \relative c {
  \clef bass \key ees \major \time 4/4
  <d d'>4 r <ees ees'> r | <c c'> r <d d'> r |
  g4 r r2 | fis1^\markup \bold "II." | g1 | fis1 | g2( f) |
  \compressMMRests { R1*7 } |
  ees2 d | r4^\markup \bold "I." r r r | cis1^\markup \bold "I." | d1 | \compressMMRests { R1*7 } | \break
  b'1^\markup \bold "II." | c1 | fis,1^\markup \bold "a2" | g2 r |
  \compressMMRests { R1*15 } |
  a1^\markup \bold "II." | bes1 | e,1^\markup \bold "I." | f2 r |
  \compressMMRests { R1*7 } | \break
  aes1^\markup \bold "II." | r4^\markup \bold "II." r r r | r2^\markup \bold "a2" r |
  r1^\markup \bold "I." | g1 | fis1^\markup \bold "I." | g1 |
  \compressMMRests { R1*11 } |
  b1^\markup \bold "II." | c2 r \bar "|."
}

\score {
  \new Staff \part
  \layout { }
  \midi { \tempo 4 = 120 }
}
