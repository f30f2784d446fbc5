\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Low Hollow Heads"
  subtitle = "dotted half notes stem down on the bottom line and below it; flagged eighths stem down"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 3/4
  << { g4 a b | c2 b4 | a4 g fis | g2. | \break
       b4 c d | e2 d4 | c4 b a | b2. } \\
     { e,2. | d2. | b2. | c2. |
       e2. | fis2. | d2. | b2. } >> | \break
  \relative c'' { c8 r d8 r e8 r | b8 r c8 r a8 r |
  d8 r b8 r g8 r | c8 r a8 r fis8 r |
  g2. } \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 3/4
  << { d4 e fis | g2 g4 | d4 e d | d2. |
       g4 a b | c2 b4 | a4 g fis | g2. } \\
     { g,2. | b2. | d2. | fis,2. |
       e2. | a2. | d,2. | g2. } >> |
  \relative c' { g8 r fis8 r e8 r | d8 r c8 r b8 r |
  g2. | d2. | g,2. } \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
