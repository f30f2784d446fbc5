\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Bracketed Tuplets"
  subtitle = "triplets opening with and holding rests; four quarters in the time of three"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 3/4
  \tuplet 3/2 { r8 c d } \tuplet 3/2 { e8 f g } a4 |
  \tuplet 4/3 { f4 e d c } |
  \tuplet 3/2 { bes8 r d } c4 \tuplet 3/2 { r8 a bes } |
  c2. |
  \tuplet 3/2 { r4 f e } d4 | \break
  \tuplet 4/3 { c4 d e f } |
  \tuplet 3/2 { g8 r e } f4 \tuplet 3/2 { r8 e d } |
  \tuplet 3/2 { c4 r a } bes4 |
  a2. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
