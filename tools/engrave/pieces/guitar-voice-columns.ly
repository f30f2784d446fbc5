\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Guitar Voice Columns"
  subtitle = "dotted basses under ledger lines; middle voices after rests and beside the bass"
  composer = "test page"
  tagline = ##f
}

% Written as printed: the octave clef sounds them an octave lower.
waltzUpper = {
  \voiceOne
  b''8. c'''32[ b''] a''32[ g'' fis'' g''] | e''4 fis''16. e''32 |
  b''8. c'''32[ b''] a''32[ g'' fis'' g''] | a''8. g''16 fis''8 | \break
  c'''8. b''32[ a''] g''32[ fis'' e'' fis''] | e''4 dis''16. e''32 |
  b''8. a''16 g''8 | e''4. \bar "||"
}

waltzMiddle = {
  \voiceTwo
  % its rests in the middle of the staff, between the other voices
  \override Rest.staff-position = #0
  r8 <g' b'>8[ <g' b'>] | r8 <e' g'>8[ <e' g'>] |
  r8 <g' b'>8[ <g' b'>] | r8 <fis' a'>8[ <fis' a'>] |
  r8 <a' c''>8[ <a' c''>] | r8 <fis' a'>8[ <fis' b'>] |
  r8 <g' b'>8[ <g' b'>] | <g' b'>4. |
}

waltzBass = {
  \voiceThree \stemDown
  e4. | e4. | e4. | d4. | a4. | b4. | e4. | e4. |
}

marchUpper = {
  \voiceOne
  e''8. fis''16 gis''8. a''16 b''4. cis'''8 | a''2 e''2 |
  e''8. fis''16 gis''8. a''16 b''4. gis''8 | a''1 \bar "|."
}

marchMiddle = {
  \voiceFour
  s2 d''2 | s1 | s2 d''2 | s1 |
}

marchBass = {
  \voiceTwo
  <gis' d''>4 <e d''>4 gis'4 e4 | <a cis''>2 <a cis''>2 |
  <gis' d''>4 <e d''>4 gis'4 e4 | <a e' a'>1 |
}

\score {
  \new Staff {
    \clef "treble_8"
    \key g \major \time 3/8
    \transpose c c, << \new Voice \waltzUpper \new Voice \waltzMiddle \new Voice \waltzBass >>
    \break
    \key a \major \time 4/4
    \transpose c c, << \new Voice \marchUpper \new Voice \marchMiddle \new Voice \marchBass >>
  }
  \layout { }
  \midi { \tempo 4 = 60 }
}
