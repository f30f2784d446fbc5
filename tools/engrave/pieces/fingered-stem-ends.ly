\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Fingered Stem Ends"
  subtitle = "fingering digits under the ends of falling stems: quarters, double stops and flagged eighths"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 4/4
  \override Fingering.direction = #DOWN
  <e, e'>2-3 <fis fis'>4-1 <g g'>4-1 | <b b'>2.-3 r4 | <g g'>2-3 <a a'>4-1 <b b'>4-1 | c'4-1 b-2 a-3 g-4 | \break
  d'4-1 c-2 b-3 a-1 | g8-1 a-2 b-3 c-4 d4-1 r | e4-2 d-1 c8-3 b-2 a4-1 | g2-1 r | \break
  <d d'>4-1 <e e'>4-1 <fis fis'>4-1 <g g'>4-1 | a'4-3 g-2 fis-1 e-3 | d8-1 r c-2 r b4-3 a-1 | b1-2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
