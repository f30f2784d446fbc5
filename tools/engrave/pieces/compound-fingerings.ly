\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Compound Fingerings"
  subtitle = "six-eight: fingering digits over beamed beats, sixteenth triplets, a nine under a beam"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 6/8
  \set fingeringOrientations = #'(up)
  c8-3[ a-1 f] c'-3[ bes-2 a] |
  g8-3[ a-2 bes-1] c4.-3 |
  d8-5[ c16-3 bes a g] f4.-1 |
  a16-3[ bes c-1 d e f] g4.-5 |
  \tuplet 3/2 { f16[ e d] } c8[ bes] a4. |
  \tuplet 3/2 { c16[ d e] } f8[ e] d4. | \break
  c8-3[ d-4 e-5] f16-3[ e d c bes a] |
  g4.-2 \tuplet 9/6 { a16[ bes c d e f g a bes] } |
  c8-3[ a-1 f] \tuplet 3/2 { g16[ a bes] } a8[ g] |
  f4. r4. \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
