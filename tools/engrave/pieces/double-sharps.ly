\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Double Sharps"
  subtitle = "double sharps and double flats on lines, in spaces and inside chords"
  composer = "test page"
  tagline = ##f
}

melody = \fixed c' {
  \clef treble \key cis \minor \time 4/4
  gis4 fisis gis2 |
  dis'4 cisis' dis' e' |
  gis'8 fisis' gis' ais' b'4 fisis' |
  <fisis ais dis'>2 <gis b e'>2 |
  gisis4 ais b fis |
  <cisis' e' ais'>2 <dis' fis' b'>2 | \break
  \key b \major
  e'8 eis' fisis' gis' ais'4 gis' |
  <b dis' fisis'>2 <b e' gis'>2 |
  cisis'4 dis' aisis b' |
  <fis ais cisis' e'>1 | \break
  \set Staff.printKeyCancellation = ##f
  \key aes \major
  beses4 aes g aes |
  <ees' ges' beses'>2 <des' f' aes'>2 |
  eeses'8 des' c' des' f'4 des' |
  c'1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
