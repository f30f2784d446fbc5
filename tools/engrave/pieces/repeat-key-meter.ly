\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Open Repeats"
  subtitle = "a start repeat inside a line, its dots followed by a new key and meter"
  composer = "test page"
  tagline = ##f
}

\score {
  \new Staff \with { instrumentName = "Violin" } \relative c'' {
    \clef treble \key e \minor \time 4/4
    e4 fis g a | b2 g | a4 g fis e | b'1 \bar ".|:"
    \key e \major \time 3/8
    e,16 gis b e gis e | fis dis b fis dis b | e8 gis b | e4. | \break
    cis16 a e cis a e | b' dis fis b fis dis | e8 b gis | e4. \bar ".|:"
    \key g \minor \time 2/4
    g8 bes d g | f d bes f | g4 d' | g,2 |
    bes8 a g fis | g d bes d | g2 \bar "|."
  }
  \layout { }
  \midi { \tempo 4 = 96 }
}
