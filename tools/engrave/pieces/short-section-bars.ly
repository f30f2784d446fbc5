\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Short Section Bars"
  subtitle = "first endings and sections closing with short bars that complete their upbeats"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 3/4
  \repeat volta 2 {
    \partial 4 d4 |
    g4 fis e | d2 b4 | c4 e a, |
  }
  \alternative {
    { g8 a b d }
    { g,8 fis g a \bar "||" }
  }
  d4 | e8 fis g4 e | d2 c4 | b4 a g | a2 \bar "||" \break
  fis4 | g4 a b | c2 a4 | b8 c d4 b | a2 \bar "||"
  \repeat volta 2 {
    d4 | e4 d c | b2 a4 | g4 a fis |
  }
  \alternative {
    { g8 b a fis }
    { g8 fis g a b g }
  }
  a4 b c | b2 a4 | g2. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
