\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Blurred Accidentals"
  subtitle = "sharps, flats and naturals beside stems, beams, slurs and staff lines"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key c \major \time 2/4
  e8.( dis16) fis4 | a,8( fis') gis[ a] | b[ ais gis fis] | e2 |
  g,8[ bes] a[ bes] | c16[ bes a bes] g8[ es'] | d[ bes] g[ bes] | as2 |
  cis8[ dis e dis] | cis4( fis,8) eis' | fis[ gis a gis] | fis2 |
  b,8( gis') a[ gis] | f8.( e16) dis8[ fis] | b,[ dis fis dis] | e2 |
  g,16[ bes des bes] g8 es' | d[ c bes c] | aes'[ g f es] | d2 |
  cis8[ d e cis] | a4 gis'8 fis | eis[ fis gis ais] | b2 |
  c,8( bes) a[ bes] | g'8.( fis16) e8[ dis] | e[ b gis b] | e2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
