\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Slurs and Breaks"
  subtitle = "long slurs, ties and hairpins across system breaks"
  composer = "test page"
  tagline = ##f
}

global = { \key c \major \time 4/4 }

upper = \relative c'' {
  \global
  c8( d e f) g( f e d) | c4( d e f) | g2 a4 g ~ \break
  g2 f4( e | d c d e) | f1( \break
  e8 f g a) g( f e d) | c4 d e2 ~ | e1 \bar "|."
}

lower = \relative c {
  \clef bass \global
  c2 e | g1 | c,2\< f ~ \break
  f2 e\! | d1\> | c1 \break
  e2 g\! ~ | g4( f e d) | c1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
