\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Octave Grace Chords"
  subtitle = "beamed sixteenth graces in octaves, leaping up to the chords they lead to"
  composer = "test page"
  tagline = ##f
}

% The grace notes are engraved but left out of the MIDI file: the note
% truth holds the main notes at their printed times.
lower = \relative c {
  \clef bass \key e \major \time 2/4
  <e gis b e>2 | \tag #'print { \grace { <dis, dis'>16[ <b' b'>] } } <gis' b e>2 |
  \tag #'print { \grace { <e, e'>16[ <b' b'>] } } <gis' b e gis>2 | <fis a dis>2 |
  \tag #'print { \grace { <cis, cis'>16[ <gis' gis'>] } } <e' gis cis>2 |
  \tag #'print { \grace { <b, b'>16[ <fis' fis'>] } } <dis' fis b>4 <e gis b> |
  \tag #'print { \grace { <a,, a'>16[ <e' e'>] } } <cis' e a>2 | <b dis fis b>2 \bar "|."
}

\score {
  \new Staff \keepWithTag #'print \lower
  \layout { }
}

\score {
  \new Staff \removeWithTag #'print \lower
  \midi { \tempo 4 = 72 }
}
