\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Bare Triplets"
  subtitle = "flagged eighths as a song sets them, under a bare three, no bracket"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 4/4
  \autoBeamOff
  \override TupletBracket.bracket-visibility = ##f
  \tuplet 3/2 { d8 e d } c4 b d |
  e4 \tuplet 3/2 { fis8 e d } c2 |
  \tuplet 3/2 { b8 c d } \tuplet 3/2 { e8 d c } b4 a |
  b2 r2 | \break
  \tuplet 3/2 { d8 e fis } g4 fis e |
  d4 c \tuplet 3/2 { b8 c b } a4 |
  g1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
