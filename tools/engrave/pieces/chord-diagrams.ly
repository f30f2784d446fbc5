\version "2.24.0"
#(set-default-paper-size "letter")
\include "predefined-guitar-fretboards.ly"

\header {
  title = "Chord Diagrams"
  subtitle = "fret diagrams above a melody"
  composer = "test page"
  tagline = ##f
}

harmonies = \chordmode {
  c1 | a:m | f | g | \break
  c1 | e:m | d:m | g | \break
  f1 | c | g | c |
}

melody = \relative c'' {
  \time 4/4
  e4 d c d | e e e2 | f4 e d c | d2 b |
  c4 e g e | g a g2 | f4 e d f | g1 |
  a4 g f e | e d c2 | d4 e f d | c1 \bar "|."
}

\score {
  <<
    \new FretBoards \harmonies
    \new Staff \melody
  >>
  \layout {
    % Diagrams close above the staff, where stems and ledger lines are.
    \context { \FretBoards
      \override VerticalAxisGroup.nonstaff-relatedstaff-spacing = #'((basic-distance . 0) (padding . 0.2))
    }
  }
  \midi { \tempo 4 = 100 }
}
