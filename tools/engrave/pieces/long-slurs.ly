\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Long Slurs"
  subtitle = "phrase slurs over many beamed notes and over several bars"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 4/4 }

melody = \relative c'' {
  \global
  d8( e fis g a b a g fis e d e fis g a b | a g fis e d cis d e fis4) r4 r2 |
  a,4( b cis d | e fis g a | b a g fis | e2 d) |
  \break
  fis8( g a b a g fis e d e fis g a g fis e | d e fis g a b cis d cis b a g fis e d4) |
  d,4^( e fis g | a b cis d | e d cis b | a1) |
  \break
  b8_( a g fis e d cis b a b cis d e fis g a | b cis d e fis e d cis b a g fis e4) r4 |
  d1( | e2 fis | g4 a b cis | d1) \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
