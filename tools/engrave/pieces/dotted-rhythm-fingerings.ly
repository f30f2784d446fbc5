\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Dotted Rhythm Fingerings"
  subtitle = "fingerings over dotted rhythms under one beam"
  composer = "test page"
  tagline = ##f
}

global = { \key fis \major \time 6/8 }

upper = {
  \global
  fis''8..[ fis''32-2 gis''8-1] ais''4. | fis''8..[ eis''32-3 fis''8-2] gis''4. |
  ais'8..[ ais'32-2 b'8-1] cis''4. | b'8..[ b'32-2 ais'8-1] ais'4. | \break
  ais'8..-3[ gis'32 fis'8] gis'8..[ ais'32-4 b'8-2] | dis''8..[ cis''32-2 b'8-1] ais'4. |
  gis'8..[ ais'32-4 b'8-2] cis''8..[ b'32-3 ais'8-2] | fis'2. \bar "|."
}

lower = {
  \clef bass \global
  dis8..[ dis32^2 eis8^1] fis4. | dis8..[ cis32^3 dis8^2] eis4. |
  fis8..[ fis32^2 gis8^1] ais4. | gis8..[ gis32^2 fis8^1] fis4. |
  fis4. ais,4. | b,4. dis4. | cis4. cis4. | fis,2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff { \upper }
    \new Staff { \lower }
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
