\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Voices and Ties"
  subtitle = "two voices on a staff, ties, slurs and hairpins"
  composer = "test page"
  tagline = ##f
}

global = { \key g \major \time 4/4 }

upper = \relative c'' {
  \global
  << { d4 c b c | d d d2 | e4 d c b | a2 b |
       d4 e d c | b b b2 | c4 b a g | a1 } \\
     { b4 a g a | b b b2 | c2 a | fis2 g |
       b4 c b a | b g b2 | a4 g fis e | fis1 } >>
  \bar "|."
}

lower = \relative c {
  \clef bass \global
  g2 ~ g4 a | b1 ~ | b2 c4( d) | e2 ~ e8 d c b |
  a4\< b c d\! | e2 ~ e | d4\> c b a\! | d1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
