\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Unmarked Tuplets"
  subtitle = "numbers on the first groups only; tied in, after rests, bare sextuplets and quintuplets"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key d \major \time 2/4
  \tuplet 3/2 { d8 e fis } \tuplet 3/2 { g fis e } |
  \tuplet 3/2 { d8 cis b } \tuplet 3/2 { a b cis } |
  \omit TupletNumber
  \tuplet 3/2 { d8 fis a } \tuplet 3/2 { d a fis } |
  fis,2 ~ |
  \tuplet 3/2 { fis8 fis' e } \tuplet 3/2 { d fis e } |
  \tuplet 3/2 { r8 a, b } \tuplet 3/2 { cis d e } |
  fis4 ~ \tuplet 3/2 { fis8 e d } |
  \tuplet 3/2 { cis8 d e } a,4 | \break
  \tuplet 6/4 { b16 cis d e fis g } a4 |
  \tuplet 6/4 { g16 fis e d cis b } a4 |
  \tuplet 3/2 { a8 b cis } \tuplet 3/2 { d e fis } |
  g4 \tuplet 3/2 { fis8 e d } |
  cis2 | \break
  \time 2/2
  \undo \omit TupletNumber
  \tuplet 5/4 { d8 e fis g a } \tuplet 5/4 { b a g fis e } |
  \omit TupletNumber
  \tuplet 5/4 { d8 cis b a b } \tuplet 5/4 { cis d e fis g } |
  a2 \tuplet 5/4 { g8 fis e d cis } |
  d1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
