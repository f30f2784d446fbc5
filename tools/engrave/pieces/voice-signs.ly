\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Voice Signs"
  subtitle = "two voices a second or a third apart: the upper voice's sharps, flats and naturals are not the lower voice's"
  composer = "test page"
  tagline = ##f
}

global = { \key c \major \time 4/4 }

upper = {
  \global
  << \fixed c' { \voiceOne fis4 gis4 a2 | cis'4 dis'4 e'2 | bes4 ees'4 d'2 | gis4 ais4 b2 | \break
                 e'4 fis'4 f'2 | b4 bes4 a2 | cis'4 c'4 b2 | gis2 a2 }
     \\ \fixed c' { \voiceTwo d4 e4 e2 | a4 b4 c'2 | g4 c'4 b2 | e4 fis4 g2 |
                    c'4 d'4 d'2 | g4 g4 f2 | a4 a4 g2 | e2 e2 } >> \bar "|."
}

lower = {
  \clef bass \global
  << \fixed c { \voiceOne fis4 gis4 a2 | cis'4 dis'4 e'2 | bes4 ees'4 d'2 | gis4 ais4 b2 |
                e4 fis4 f2 | b4 bes4 a2 | cis'4 c'4 b2 | gis2 a2 }
     \\ \fixed c { \voiceTwo d4 e4 e2 | a4 b4 c'2 | g4 c'4 b2 | e4 fis4 g2 |
                   c4 d4 d2 | g4 g4 f2 | a4 a4 g2 | e2 e2 } >> \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff { \upper }
    \new Staff { \lower }
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
