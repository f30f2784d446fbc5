\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Low Dotted Voice"
  subtitle = "a lower voice's dotted notes on ledger lines under the bass staff, stems turned up"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key d \major \time 3/4
  a4 fis d | b'2 a4 | g4 e cis | d2. |
  fis4 a d | cis2 b4 | a4 g e | d2. \bar "|."
}

lower = \relative c {
  \clef bass \key d \major \time 3/4
  << { r4 fis a | r4 g b | r4 e, g | r4 fis a | } \\
     { \stemUp d,,2. | e2. | a,2. | d2. | } >>
  << { r4 a'' d | r4 e, g | r4 cis, e | r4 fis a | } \\
     { \stemUp d,,2. | c2. | a2. | d2. | } >>
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 100 }
}
