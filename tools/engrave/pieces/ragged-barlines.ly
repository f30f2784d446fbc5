\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ragged Barlines"
  subtitle = "barlines close beside stems and note heads of a flute line"
  composer = "test page"
  tagline = ##f
}

melody = \fixed c'' {
  \clef treble \key g \major \time 2/4
  g,8 a, b, c | d4 g, | e8 d c b, | a,2 | b,8 c d e | fis4 d | g8 fis e d | c4 a, |
  b,8 d g d | c a, fis, a, | g,4 b,8 d | g2 | e8 c a, c | d b, g, b, | c a, fis, d, | b,4 g, |
  g,8 a, b, c | d4 g, | e8 d c b, | a,2 | b,8 c d e | fis4 d | g8 fis e d | c4 a, |
  b,8 d g d | c a, fis, a, | g,4 b,8 d | g2 | e8 c a, c | d b, g, b, | c a, fis, d, | b,4 g, |
  g,8 a, b, c | d4 g, | e8 d c b, | a,2 | b,8 c d e | fis4 d | g8 fis e d | c4 a, |
  b,8 d g d | c a, fis, a, | g,4 b,8 d | g2 | e8 c a, c | d b, g, b, | c a, fis, d, | b,4 g, |
  g,8 a, b, c | d4 g, | e8 d c b, | a,2 | b,8 c d e | fis4 d | g8 fis e d | c4 a, |
  b,8 d g d | c a, fis, a, | g,4 b,8 d | g2 | e8 c a, c | d b, g, b, | c a, fis, d, | b,4 g, |
  g,8 a, b, c | d4 g, | e8 d c b, | a,2 | b,8 c d e | fis4 d | g8 fis e d | c4 a, |
  b,8 d g d | c a, fis, a, | g,4 b,8 d | g2 | e8 c a, c | d b, g, b, | c a, fis, d, | b,4 g, |
  g,8 a, b, c | d4 g, | e8 d c b, | a,2 | b,8 c d e | fis4 d | g8 fis e d | c4 a, |
  b,8 d g d | c a, fis, a, | g,4 b,8 d | g2 | e8 c a, c | d b, g, b, | c a, fis, d, | b,4 g, \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
