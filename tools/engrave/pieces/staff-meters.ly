\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Staff Meters"
  subtitle = "three-four over six-eight: each staff with its own meter"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 3/4
  g4 a b | c2 a4 | b4 g d | e2. |
  d4 e fis | g2 e4 | fis4 d a | b2. |
  g'4 fis e | d2 c4 | b4 a g | a2. |
  b4 c d | e2 fis4 | g4 d b | g2. \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 6/8
  g8 b d g, b d | c8 e g c, e g | g,8 b d b d g | c,8 e g e4. |
  d8 fis a d, fis a | e8 g b e, g b | d,8 fis a fis a d | g,8 b d g4. |
  e8 g b e, g b | d,8 fis a d, fis a | g8 b d g, b d | d,8 fis a d4. |
  g,8 b d g, b d | c8 e g c, e g | d8 fis a d, fis a | g,4. g \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout {
    \context { \Score \remove "Timing_translator" }
    \context { \Staff \consists "Timing_translator" }
  }
  \midi { \tempo 4 = 96 }
}
