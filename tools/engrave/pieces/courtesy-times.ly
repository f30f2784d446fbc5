\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Courtesy Times"
  subtitle = "meter changes at line breaks, announced at the end of the line before"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 3/4
  g4 a b | c2 b4 | a4 g fis | g2 d4 | e4 fis g | a2. | \break
  \time 6/8
  b8 a g a b c | d4. b | c8 b a g fis e | d4. r4 r8 | \break
  \time 4/4
  g4 fis e d | c2 b | a4 b c d | g1 | \break
  \time 2/4
  b4 a | g d | e fis | g2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
