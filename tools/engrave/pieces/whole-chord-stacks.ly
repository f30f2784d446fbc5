\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Whole Chord Stacks"
  subtitle = "whole-note chords in close thirds, in the spaces and on the lines, some on ledger lines"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  <c e g>1 | <b d f>1 | <a c e>1 | <c e g c>1 | <d f a>1 | <e g b>1 | \break
  <f a c>1 | <g b d>1 | <e g b d>1 | <c, e g>1 | <d f a c>1 | <fis a c>1 | \break
  <c'' e g>1 | <a c e a>1 | <g, bes d>1 | <f a c e>1 | <e gis b>1 | <c e g c>1 \bar "|."
}

lower = \relative c {
  \clef bass \key c \major \time 4/4
  <c e g>1 | <g b d f>1 | <a c e>1 | <c, c' e g>1 | <d f a>1 | <e g b>1 |
  <f a c>1 | <g b d>1 | <e g b d>1 | <c' e g>1 | <f, a c>1 | <d fis a c>1 |
  <e, g b>1 | <a c e>1 | <g bes d f>1 | <f a c>1 | <e gis b d>1 | <c c' e g>1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
