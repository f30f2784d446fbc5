\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Tilted Accidentals"
  subtitle = "sharps, flats and naturals right after barlines; ties across barlines"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key d \major \time 2/4
  d4 a | bes8 c d e | f4 e | gis8 a b cis |
  d2~ | d8 c bes a | g4 fis | eis4 fis | \break
  a4~ a8 g | f4 e | c4 d | bes'4 a |
  gis4 a~ | a8 g fis e | dis4 e | cis2 | \break
  d8 fis a d | c4 b | bes8 a g fis | f4 e~ |
  e8 d cis b | ais4 b | gis4 a | d2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
