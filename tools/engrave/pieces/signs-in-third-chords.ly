\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Signs in Third Chords"
  subtitle = "a natural or a sharp on a chord's middle head, its stroke running down beside the head below"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key d \major \time 3/4
  <d f a>8 q q <d f a> q q | <e g b>8 q <cis e a>4 r | <d f a>8 q <d fis a> q <d f a> q | <cis e a>2. | \break
  \key f \major
  <d fis a>8 q q <e gis b> q q | <f a c>4 <d fis a> r | <g b d>8 q <g bes d> q <g b d> q | <f a c>2. \bar "|."
}

lower = \relative c {
  \clef bass \key d \major \time 3/4
  d2. | g,2 a4 | d2. | a2. |
  \key f \major
  d2. | f2 d4 | g2. | f2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
