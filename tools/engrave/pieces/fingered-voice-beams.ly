\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Fingered Voice Beams"
  subtitle = "fingerings over an upper voice's beamed eighths between the lower voice's sixteenths"
  composer = "test page"
  tagline = ##f
}

global = { \key e \major \time 6/8 }

upper = {
  \global
  << { \voiceOne gis''4 b''8 a''8[^4 gis''^3 fis''^2] | e''4 gis''8 fis''8[^4 e''^3 dis''^2] |
       cis''4 e''8 dis''8[^4 cis''^3 b'^2] | b'4 dis''8 cis''8[^3 b'^2 a'^1] | \break
       gis''4 b''8 a''8[^5 gis''^4 fis''^3] | fis''4 a''8 gis''8[^4 fis''^3 e''^2] |
       dis''4 fis''8 e''8[^4 dis''^3 cis''^2] | b'2. }
     \\ { \voiceTwo e'16[ b e' b e' b] cis'16[ a cis' a cis' a] | b16[ gis b gis b gis] a16[ fis a fis a fis] |
          a16[ e a e a e] fis16[ dis fis dis fis dis] | e16[ b, e b, e b,] dis16[ b, dis b, dis b,] |
          e'16[ b e' b e' b] cis'16[ a cis' a cis' a] | dis'16[ a dis' a dis' a] b16[ gis b gis b gis] |
          b16[ fis b fis b fis] a16[ fis a fis a fis] | dis2. } >> \bar "|."
}

lower = {
  \clef bass \global
  e,2. | e,2. | fis,2. | b,,2. | e,2. | b,,2. | b,,2. | b,,2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff { \upper }
    \new Staff { \lower }
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
