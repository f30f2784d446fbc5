\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ties After Keys"
  subtitle = "ties across line breaks into notes after a key signature"
  composer = "test page"
  tagline = ##f
}

melody = \relative c''' {
  \clef treble \key e \major \time 2/4
  b4 b~ | b8 gis a b | gis8 e fis gis | e4 e~ | \break
  e8 b cis dis | e4 gis~ | gis8 fis e dis | cis4 e'~ | \break
  e8 cis b a | gis4 b,~ | b8 cis dis e | fis4 fis~ | \break
  fis8 e dis cis | b4 b'~ | b8 a gis fis | e2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
