\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Cautionary Accidentals"
  subtitle = "reminders in parentheses on single notes and in chords"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 4/4
  fis4 f? g gis | a2 gis?4 a |
  <c, e a>4 <c e? a> <d fis? a>2 | bes'4 bes? b b? | \break
  <g bes? d>2 <g b d> | es4 e? f2 | c'4 cis? d c? |
  <d, f? a>4 <d fis a> <e gis? b>2 | \break
  g4 as? g f? | <e a c>4 <e? a cis?> d2 | b'8 b? c c? d d? e4 |
  <fis, a? d>2 g \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 4/4
  g2 b | c2 d |
  a2 d | g,2 g |
  es'2 g, | c2 f, | e'2 fis? |
  d2 e |
  c2 f? | a2 g | g,1 |
  d'2 g, \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
