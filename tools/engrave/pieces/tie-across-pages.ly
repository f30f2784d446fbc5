\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Tie Across Pages"
  composer = "test page"
  tagline = ##f
}

% Two pages of one staff: a half note tied across the page turn, another
% tied across a system break inside the page.
music = \relative c'' {
  \clef treble \key c \major \time 4/4
  c4 d e f | g2 e | f4 e d c | d2 g~ | \break
  g4 f e d | c d e f | g a g f | e2 c~ | \pageBreak
  c4 e g c | b a g f | e d c d | e1 | \break
  f4 e d c | b c d e | f e d b | c1 | \bar "|."
}

\score {
  \new Staff \music
  \layout { }
  \midi { \tempo 4 = 100 }
}
