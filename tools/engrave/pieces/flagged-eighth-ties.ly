\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Flagged Eighth Ties"
  subtitle = "a flagged eighth tied to the first eighth of the beamed group after it, stems both ways, over a second voice"
  composer = "test page"
  tagline = ##f
}

global = { \key e \major \time 6/8 }

upper = \relative c'' {
  \global
  a4 cis8 ~ cis8[ b a] | gis4 b8 ~ b8[ a gis] | fis4 a8 ~ a8[ gis fis] | e4 gis8 ~ gis8[ fis e] | \break
}

upperEnd = \relative c'' {
  << { \voiceOne a4 cis8 ~ cis8[ b a] | gis4 b8 ~ b8[ a gis] | fis4 a8 ~ a8[ gis fis] | gis4. ~ gis4. }
     \\ { \voiceTwo e4. dis4. | e4. e4. | dis4. dis4. | e4. e4. } >> \bar "|."
}

lower = \relative c {
  \clef bass \global
  << { \voiceOne fis4 a8 ~ a8[ gis fis] | e4 gis8 ~ gis8[ fis e] | dis4 fis8 ~ fis8[ e dis] | e4 gis8 ~ gis8[ fis e] }
     \\ { \voiceTwo dis16[ b fis b dis b] cis16[ a e a cis a] | b16[ gis e gis b gis] a16[ fis dis fis a fis] |
          b16[ fis dis fis b fis] gis16[ e b e gis e] | cis'16[ a e a cis a] b16[ gis e gis b gis] } >> | \break
}

lowerEnd = \relative c {
  \clef bass
  e4 gis8 ~ gis8[ a b] | dis,4 fis8 ~ fis8[ gis a] | b,4 dis8 ~ dis8[ cis b] | e4. ~ e4. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff { \upper \upperEnd }
    \new Staff { \lower \lowerEnd }
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
