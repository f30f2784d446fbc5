\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Leaping Grace Groups"
  subtitle = "beamed sixteenth graces whose middle note leaps: the beam stretches the outer stems"
  composer = "test page"
  tagline = ##f
}

% The grace notes are engraved but left out of the MIDI file: the note
% truth holds the main notes at their printed times.
upper = {
  \clef treble \key d \major \time 6/8
  r8 <b d' g'>4 \tag #'print { \grace { d''16[ g'' d''] } } <g' d'' g''>4. |
  r8 <a cis' e'>4 \tag #'print { \grace { cis''16[ fis'' cis''] } } <fis' cis'' fis''>4. |
  r8 <fis a d'>4 \tag #'print { \grace { e''16[ a'' e''] } } <a' e'' a''>4. |
  d''4. \tag #'print { \grace { a'16[ fis'' a'] } } d''4 b'8 | \break
  r8 <g b e'>4 \tag #'print { \grace { g'16[ b'' g'] } } <b' e'' b''>4. |
  r8 <e g cis'>4 \tag #'print { \grace { fis''16[ d' fis''] } } <a' cis'' a''>4. |
  fis''4. \tag #'print { \grace { a'16[ e'' a'] } } cis''4 a'8 |
  <fis' a' d''>2. \bar "|."
}

lower = \relative c {
  \clef bass \key d \major \time 6/8
  g8 d' g b4 g8 | a,8 e' a cis4 a8 | d,8 a' d fis4 d8 | d,8 a' d a4 r8 |
  e8 b' e g4 e8 | a,8 e' a g4 e8 | a,8 e' a cis4 a8 | d,2. |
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
