\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Grace Groups"
  subtitle = "beamed thirty-second and sixteenth graces, slashed eighth graces, before chords and staccato notes"
  composer = "test page"
  tagline = ##f
}

% Staccato plays its full length in the MIDI file: the note truth holds
% the printed values.
staccato = #(make-articulation 'staccato)
dashDot = \staccato

% The grace notes are engraved but left out of the MIDI file: the note
% truth holds the main notes at their printed times.
upper = \relative c'' {
  \clef treble \key f \major \time 6/8
  \partial 8 c8-. |
  \tag #'print { \grace { f32[ g] } } f8-. r c-. \tag #'print { \grace { g'32[ a] } } g8-. r c,-. |
  \tag #'print { \grace { a'32[ bes] } } a8-. r f-. \tag #'print { \slashedGrace g8 } f8( e f) |
  \tag #'print { \grace { g32[ a] } } g8-. r c,-. \tag #'print { \grace { a'32[ bes] } } a8-. r c,-. |
  \tag #'print { \grace { d32[ e] } } d8-. r g-. \tag #'print { \acciaccatura a8 } g8( fis g) |
  <g, c e>4 \tag #'print { \grace { f'16[ g] } } <a c f>4 <g c e>8 r |
  d'4. \tag #'print { \grace { c16[ d] } } c4 bes8 |
  \tag #'print { \acciaccatura e8 } d4 c8 \tag #'print { \acciaccatura bes8 } a4 g8 |
  f4. r4 \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 6/8
  \partial 8 r8 |
  f8 a c e, bes' c | f,8 a c f, a c |
  c,8 e g c, f a | bes,8 d g bes, d g |
  c,4. c | bes4. c |
  c4. c | f,4. r4 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \keepWithTag #'print \upper
    \new Staff \lower
  >>
  \layout { }
}

\score {
  \new PianoStaff <<
    \new Staff \removeWithTag #'print \upper
    \new Staff \lower
  >>
  \midi { \tempo 4 = 96 }
}
