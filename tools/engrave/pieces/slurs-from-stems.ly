\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Slurs From Stems"
  subtitle = "slurs that start at the end of a rising stem, over dotted quarters, quarters and flagged eighths"
  composer = "test page"
  tagline = ##f
}

melody = \relative c' {
  \clef treble \key f \major \time 4/4
  c4.( bes'8 c,4 a') | c,4.( bes'8 c,4 a') | f4.( c8 d e f g) | a4.( c8 g4 c) | \break
  d,4.( a'8 c4 f,) | e4.( bes'8 d4 c) | c,4( a' g f) | e4.( g8 c2) | \break
  c,8( bes') r4 c,4.( a'8) | d,4.( f8 bes4 a) | c,4.( bes'8 c,4 a') | f1 | \break
  c4( f) d4.( bes'8) | e,4.( c'8 bes4 g) | f4.( a8 c4 f) | f,2 r \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
