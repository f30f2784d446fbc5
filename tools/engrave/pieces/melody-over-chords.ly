\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Melody over Chords"
  subtitle = "a long note stem up over an eighth rest and tied chords stem down, low chords on ledger lines"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key d \major \time 6/8
  << { fis2. | fis2. | b2. | a2. | g2. | fis2. | e2. | d2. } \\
     { r8 <fis, a d>4~ q8 q4 | r8 <fis a d>4~ q8 q4 |
       r8 <b d>4~ q8 q4 | r8 <a cis>4~ q8 q4 |
       r8 <g b>4~ q8 q4 | r8 <fis a>4~ q8 q4 |
       r8 <e g cis>4~ q8 q4 | r8 <fis a>4 q8 q4 } >>
  \bar "|."
}

lower = \relative c {
  \clef bass \key d \major \time 6/8
  << { r8 <a d>4~ q8 q4 | r8 <b d>4~ q8 q4 |
       r8 <a e'>4~ q8 q4 | r8 <a e'>4~ q8 q4 |
       r8 <b d>4~ q8 q4 | r8 <a d>4~ q8 q4 |
       r8 <a e'>4~ q8 q4 | r8 <a d>4 q8 q4 } \\
     { d,2. | b2. | cis2. | a2. | g2. | fis2. | a2. | d2. } >>
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
