\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Turned Scan Barlines"
  subtitle = "a violin line of short measures, heads and stems close to both sides of the barlines"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key d \major \time 3/4
  d4 fis a | b2 a4 | g8 fis e d cis b | a2. | d,4 e fis | g a b | cis d e | d2. |
  a4 b cis | d2 e4 | fis8 e d cis b a | g2 b4 | e,4 fis g | a b cis | d e fis | e2. |
  fis4 e d | cis b a | b8 cis d e fis g | a2 fis4 | g4 e cis | a b cis | d a fis | d2. |
  d'4 fis a | b2 a4 | g8 fis e d cis b | a2. | d,4 e fis | g a b | cis d e | d2. |
  a4 b cis | d2 e4 | fis8 e d cis b a | g2 b4 | e,4 fis g | a b cis | d e fis | e2. |
  fis4 e d | cis b a | b8 cis d e fis g | a2 fis4 | g4 e cis | a b cis | d a fis | d2. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
