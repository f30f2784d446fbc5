\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Accidentals After Barlines"
  subtitle = "sharps, naturals and chords right after barlines: no meter changes, then a real cut time"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key f \major \time 3/4
  r16 a d f d a d a r8 a |
  r16 g! bes d bes g bes g r8 g |
  <ais cis fis>4 <a c f> <gis b e> |
  bis4 c d |
  r16 cis e g e cis e cis r8 cis | \break
  <fis, ais cis>2. |
  r16 b! d f d b d b r8 b |
  <gis b e>2 a4 |
  <dis fis b>4 e d | \break
  <cis e g>2. |
  r16 bis dis fis dis bis dis bis r8 bis |
  \time 2/2
  c2 d4 e | f2 e | d1 \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 3/4
  d4 f a |
  cis,4 e g |
  fis2 e4 |
  gis2. |
  a2 g4 |
  fis2. |
  gis4 r b |
  e,2 e4 |
  b'2 d4 |
  a2. |
  gis4 b d |
  \time 2/2
  a2 b4 cis | d2 a | d,1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
