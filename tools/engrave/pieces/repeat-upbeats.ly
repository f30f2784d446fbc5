\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Repeat Upbeats"
  subtitle = "a section's last measure shortened at its closing repeat, the next section's upbeat after it"
  composer = "test page"
  tagline = ##f
}

melody = \relative c' {
  \clef treble \key a \major \time 2/4
  \partial 8 e8 |
  a8 gis fis e | d4 cis8 e | a8 b cis d | e4. \bar ":|." cis8 |
  d8 cis b a | gis4 e8 e' | fis8 e d cis | b4 r8 \bar ":|." a8^"Finale" | \break
  cis16 d e fis e8 d | cis4 b8 a | gis16 a b cis d8 gis, | a4 \bar ":|." e8 fis |
  gis8 a b cis | d4 cis8 b | a8 gis fis gis | a4 r \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
