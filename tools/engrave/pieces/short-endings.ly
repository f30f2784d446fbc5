\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Short Endings"
  subtitle = "first and second endings over one narrow measure"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 2/4
  \repeat volta 2 {
    g8 b d b | c a fis a | g b d g | fis e d c |
    b a g b | a g fis a |
  }
  \alternative {
    { g2 | }
    { g4 r | }
  }
  \repeat volta 2 {
    d'8 c b a | b c d b | c d e c | d4 d, |
    g8 fis e d | c e d c |
  }
  \alternative {
    { b2 | }
    { g2 | }
  }
  b'8 a g fis | e fis g a | b4 a | g2 \bar "|."
}

\score {
  \new Staff \melody
  \layout {
    \context { \Score \override SpacingSpanner.spacing-increment = #0.8 \override SpacingSpanner.shortest-duration-space = #1.6 }
  }
  \midi { \tempo 4 = 100 }
}
