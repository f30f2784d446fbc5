\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Cross Staff Chords"
  subtitle = "a chord stem down under an eighth rest, beamed over to a chord of the lower staff; the run after it stem down or up"
  composer = "test page"
  tagline = ##f
}

right = {
  \clef treble \key g \major \time 3/4
  << { r8 \stemDown d'''16 b''16 g''16 b''16 d''16 g''16 b'16 d''16 g'16 b'16 |
       r8 \stemUp e'''16 c'''16 a''16 c'''16 e''16 a''16 c''16 e''16 a'16 c''16 |
       r8 \stemDown fis''16 d''16 a'16 d''16 fis'16 a'16 d'16 fis'16 a'16 d''16 |
       r8 \stemDown g''16 d''16 b'16 d''16 g'16 b'16 d'16 g'16 b'16 d''16 } \\
     { \stemDown <fis' b' d''>16--[ \change Staff = "down" \stemUp <d' g' b'>16] \change Staff = "up" s8 s2 |
       \stemDown <g' c'' e''>16--[ \change Staff = "down" \stemUp <e' a' c''>16] \change Staff = "up" s8 s2 |
       \stemDown <fis' a' d''>16[ \change Staff = "down" \stemUp <c' fis' a'>16] \change Staff = "up" s8 s2 |
       \stemDown <g' b' d''>16[ \change Staff = "down" \stemUp <d' g' b'>16] \change Staff = "up" s8 s2 } >>
  \bar "|."
}

left = {
  \clef bass \key g \major \time 3/4
  <g,, g,>16 \clef treble s16 <b d' g'>4 <c' d' fis'>8 \clef bass <g, d>4 |
  <c, c>16 \clef treble s16 <c' e' a'>4 <b d' g'>8 \clef bass <a, e>4 |
  <d, d>16 \clef treble s16 <a c' fis'>4 <b d' g'>8 \clef bass <d a>4 |
  <g,, g,>16 \clef treble s16 <b d' g'>4 <a c' fis'>8 \clef bass <g, d>4 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \right
    \new Staff = "down" \left
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
