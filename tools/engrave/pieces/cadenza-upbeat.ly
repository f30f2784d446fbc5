\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Cadenza Upbeat"
  subtitle = "an unmetered cadenza ending in a rest, then a repeat whose upbeat has no barline of its own"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key a \major \time 2/4
  cis8 e a, cis | b4 gis8 e | a16 b cis d e8 cis | d4 b | \break
  \cadenzaOn e4\fermata dis8[ fis e dis d cis b a gis fis f] e[ fis gis a ais b bis]
  r16\fermata \bar ".|:" cis16( d) \cadenzaOff
  e8.( cis16) a16 a' gis fis | e8 d cis b | a16 gis fis e d8 cis | \break
  b8 d fis a | gis16 fis e d cis8 b | a4 cis8 e | a4 r \bar ":|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
