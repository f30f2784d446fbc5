\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Grace Stems"
  subtitle = "slashed and plain eighth graces close to their notes, at every height; sixteenth pairs on long stems"
  composer = "test page"
  tagline = ##f
}

% The grace notes are engraved but left out of the MIDI file: the note
% truth holds the main notes at their printed times.
melody = \relative c'' {
  \clef treble \key es \major \time 4/4
  g4 f \tag #'print { \slashedGrace bes8 } aes4 g |
  f4 \tag #'print { \appoggiatura g8 } f4 \tag #'print { \appoggiatura d8 } es4 \tag #'print { \acciaccatura f8 } es4 |
  \tag #'print { \appoggiatura c8 } bes4 \tag #'print { \acciaccatura es8 } d4 \tag #'print { \appoggiatura aes'8 } g4 \tag #'print { \acciaccatura c8 } bes4 |
  \tag #'print { \grace { c16[ d] } } es4 \tag #'print { \grace { bes16[ c] } } d4 \tag #'print { \grace { f,16[ g] } } aes2 | \break
  \tag #'print { \appoggiatura es'8 } d8 c bes aes \tag #'print { \acciaccatura aes8 } g4 \tag #'print { \appoggiatura g8 } f4 |
  \tag #'print { \grace { aes16[ bes] } } c2 \tag #'print { \acciaccatura d8 } c4 \tag #'print { \appoggiatura f,8 } es4 |
  \tag #'print { \acciaccatura g'8 } f4. es8 \tag #'print { \grace { d16[ es] } } f4 \tag #'print { \appoggiatura aes8 } g4 |
  es1 \bar "|."
}

\score {
  \new Staff \keepWithTag #'print \melody
  \layout { }
}

\score {
  \new Staff \removeWithTag #'print \melody
  \midi { \tempo 4 = 96 }
}
