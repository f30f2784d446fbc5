\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 26)

\header {
  title = "Slow Air"
  subtitle = "a sparse page"
  composer = "test page"
  tagline = ##f
}

\paper {
  % spread the three systems over the whole page
  ragged-last-bottom = ##f
}

\score {
  \new Staff \relative c' {
    \clef treble \key es \major \time 3/2
    es1 g2 | bes1. | as1 g2 | f1. | \break
    g1 bes2 | es1 d2 | c1 bes2 | bes1. | \break
    c1 as2 | g1 f2 | es1 d2 | es1. \bar "|."
  }
  \layout { }
  \midi { \tempo 2 = 50 }
}
