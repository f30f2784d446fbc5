\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Compound Tuplets"
  subtitle = "six-eight: quintuplets and quadruplets of eighths in a beat, numbered on the first groups only"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 6/8
  \tupletUp
  \tuplet 5/3 { d8 c b a g } fis4. |
  \tuplet 4/3 { g8 a b c } d4. |
  \omit TupletNumber
  e4. \tuplet 4/3 { d8 c b a } |
  \tuplet 4/3 { g8 a b c } \tuplet 4/3 { d e fis g } |
  a4. \tuplet 5/3 { g8 fis e d c } |
  b2. | \break
  \undo \omit TupletNumber
  << { \tuplet 5/3 { d8 c b a g } <d fis>4. } \\ { s4. a8 b c } >> |
  << { \tuplet 4/3 { b'8 a g fis } <b, g'>4. } \\ { s4. d8 c a } >> |
  \omit TupletNumber
  \tuplet 5/3 { a'8 b c d e } \tuplet 4/3 { d c b a } |
  g2. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
