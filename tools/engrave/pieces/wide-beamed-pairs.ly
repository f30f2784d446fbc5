\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Wide Beamed Pairs"
  subtitle = "few notes under long beams across whole lines, unbeamed eighths among them"
  composer = "test page"
  tagline = ##f
}

melody = {
  \clef treble \key c \major \time 2/4
  e'8[ g'] c''[ e''] | d''8[ f''] b'[ d''] | \break
  fis'8[ ais'] cis''[ e''] | bes'8[ des''] ges'[ bes'] | \break
  \autoBeamOff e'8 g' c'' e'' | d''8 f'' b' d'' | \autoBeamOn \break
  c'''8[ a''] f''[ d''] | b''8[ g''] e''[ c''] | \break
  e'16[ g'] c''8 r4 | d''16[ f''] b''8 r4 | \break
  g'8[ e''] a'[ f''] | c''8 r8 c'''[ g''] | \break
  c''4 e''8[ g''] | d''8[ b'] g'4 \bar "|."
}

\score {
  \new Staff \melody
  \layout { ragged-last = ##f }
  \midi { \tempo 4 = 96 }
}
