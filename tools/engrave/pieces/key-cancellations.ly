\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Key Cancellations"
  subtitle = "keys cancelled by naturals after a double barline inside a line"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key es \major \time 4/4
  es4 f g as | bes2 g | as4 g f es | d2 bes \bar "||"
  \key c \major
  b'4 a g e | a2 e | f4 e d c | b2 g \bar "||"
  \key a \major
  a'4 cis e fis | gis2 e | d4 cis b gis | a1 \bar "||"
  \key c \major
  c4 f g b | c2 g | f4 e d b | c1 \bar "||"
  \key bes \major
  bes4 c d es | f2 d | es4 d c a | bes1 \bar "||"
  \key c \major
  b4 e a, f' | e2 c | d4 b g f | c'1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
