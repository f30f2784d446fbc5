\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Lone Digit Meter"
  subtitle = "three-four printed as a single 3, two-two as a single 2"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \override Staff.TimeSignature.style = #'single-digit
  \clef treble \key d \major \time 3/4
  d4 fis a | b2 a4 | g4 e cis | d2. |
  fis8 e d e fis g | a4 a, a | b4 cis d | e2 r4 | \break
  a,4 d fis | g2 fis4 | e8 d cis d e fis | g2. |
  fis4 e d | cis4 b a | d4 fis e | d2 r4 | \break
  \time 2/2
  d8 e fis g a4 a | b8 a g fis e2 | \break
  \time 3/4
  a4 g fis | e d cis | d2. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 120 }
}
