\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Meter Change Fingerings"
  subtitle = "four-four, then three-eight inside the line: fingering digits over beamed sixteenths"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key c \major \time 4/4
  c2 d4 e | f2. r4 |
  \bar ".|:" \key e \major \time 3/8
  \set fingeringOrientations = #'(up)
  e,16[ gis b-3 e gis e] | fis16[ a dis,-1 fis b, dis] |
  e16[ gis b e-3 b gis] | cis16[ e a,-3 cis fis, a] | \break
  gis16[ b e,-1 gis b, e] | fis16[ a dis, fis-3 b, dis] |
  e16[ b gis-3 e gis b] | e8-3 r8 e,8 \bar ":|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
