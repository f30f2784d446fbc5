\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Measure Lengths"
  subtitle = "an upbeat, a measure split by a repeat, double dots, triplets marked only at first"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 3/4
  \partial 4 d4 |
  g4 a b | c2 b4 | a4.. g16 fis4 | g2 \bar ".|:" d4 |
  e4 fis g | a2 g8 fis | e4.. d16 c4 | b2 \break
  d4 |
  \tuplet 3/2 { g8 a b } \tuplet 3/2 { c b a } g4 |
  \omit TupletNumber
  \tuplet 3/2 { fis8 g a } \tuplet 3/2 { b a g } fis4 |
  \tuplet 3/2 { e8 fis g } \tuplet 3/2 { a g fis } e4 |
  d2. | \break
  b'4.. a16 g4 | fis2 e4 | d4.. e16 fis4 | g2. \bar ":|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
