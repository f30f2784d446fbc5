\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Remote Keys"
  subtitle = "seven flats and seven sharps in treble, alto and bass clefs"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key ces \major \time 3/4
  ces4 des es | fes ges aes | bes2 ces4 | fes,2. |
  ges4 fes es | des ces bes | aes2 ges4 | ces2. | \break
  \key cis \major
  cis4 dis eis | fis gis ais | bis2 cis4 | fis,2. |
  gis4 fis eis | dis cis bis | ais2 gis4 | cis2. \bar "|."
}

middle = \relative c' {
  \clef alto \key ces \major \time 3/4
  ces4 es ges | fes aes ces | bes2 aes4 | ges2. |
  fes4 es des | ces des es | fes2 es4 | ces2. | \break
  \key cis \major
  cis4 eis gis | fis ais cis | bis2 ais4 | gis2. |
  fis4 eis dis | cis dis eis | fis2 eis4 | cis2. \bar "|."
}

lower = \relative c {
  \clef bass \key ces \major \time 3/4
  ces4 ges' es | fes2 des4 | ges2 ges,4 | ces2. |
  aes4 bes ces | fes, ges aes | ges2 ges4 | ces,2. | \break
  \key cis \major
  cis4 gis' eis | fis2 dis4 | gis2 gis,4 | cis2. |
  ais4 bis cis | fis, gis ais | gis2 gis4 | cis,2. \bar "|."
}

\score {
  <<
    \new Staff \with { midiInstrument = "violin" } \upper
    \new Staff \with { midiInstrument = "viola" } \middle
    \new Staff \with { midiInstrument = "cello" } \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
