\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Narrow"
  subtitle = "a lone staff 2.5 inches wide"
  composer = "test page"
  tagline = ##f
}

\paper { line-width = 2.5\in }

\score {
  \new Staff \relative c'' { \time 2/4 c4 d | e2 | d4 c | c2 \bar "|." }
  \layout { }
  \midi { \tempo 4 = 90 }
}
