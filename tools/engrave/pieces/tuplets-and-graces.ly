\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Tuplets and Graces"
  subtitle = "triplets, quintuplets and sextuplets; grace notes before main notes"
  composer = "test page"
  tagline = ##f
}

% The grace notes are engraved but left out of the MIDI file: the note
% truth holds the main notes at their printed times.
music = \relative c'' {
  \clef treble \key c \major \time 4/4
  \tuplet 3/2 { c8 d e } f4 \tuplet 3/2 { g8 f e } d4 |
  c4 \tuplet 3/2 { e4 d c } g'4 |
  \tuplet 5/4 { c,16 d e f g } a4 \tuplet 6/4 { g16 f e d c b } c4 |
  \tag #'print { \acciaccatura d8 } c4 e \tag #'print { \grace f8 } e4 g |
  \tuplet 3/2 { a8 g f } \tuplet 3/2 { e8 d c } \tag #'print { \appoggiatura c8 } d2 |
  \tuplet 3/2 { c4 e g } \tag #'print { \acciaccatura b8 } c2 |
  \tag #'print { \grace { a16 b } } c4 \tuplet 3/2 { b8 a g } \tuplet 3/2 { f8 e d } c4 |
  \tuplet 5/4 { d16 e f g a } g4 \tag #'print { \acciaccatura f8 } e2 |
  \tuplet 3/2 { c8 e g } \tuplet 3/2 { c8 g e } \tuplet 3/2 { d4 f a } |
  c1 \bar "|."
}

\score {
  \new Staff \keepWithTag #'print \music
  \layout { }
}

\score {
  \new Staff \removeWithTag #'print \music
  \midi { \tempo 4 = 80 }
}
