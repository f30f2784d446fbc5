\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Scanned Clef Changes"
  subtitle = "small treble clefs in the left hand, back to bass after an eighth rest; bass clefs in the right hand"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key e \major \time 3/4
  e4 dis8 cis b a | gis4 \clef bass e,8 dis e4 | \clef treble b''4 cis dis | e2. | \break
  fis4 e8 dis cis b | a4 \clef bass cis,,8 b a4 | \clef treble gis''4 a b | cis2. | \break
  b4 a8 gis fis e | dis4 \clef bass b,8 a gis4 | \clef treble e''4 fis gis | e2. \bar "|."
}

lower = \relative c {
  \clef bass \key e \major \time 3/4
  e,4 \clef treble <gis'' b>8 <a cis> <gis b>4 | <b e>8 r \clef bass e,,4 b | e4 \clef treble <b'' dis>8 r <cis e>4 | \clef bass e,,2. |
  a4 \clef treble <a'' cis>8 <gis b> <fis a>4 | <e a>8 r \clef bass a,,4 e | a4 \clef treble <e'' gis>8 r <fis a>4 | \clef bass a,,2. |
  b4 \clef treble <dis'' fis>8 <e gis> <dis fis>4 | <b dis>8 r \clef bass b,,4 fis | b4 \clef treble <b' e>8 r <cis e>4 | \clef bass e,,2. \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
