\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Compound Bracket Triplets"
  subtitle = "three sixteenths in the time of two under a bracket, inside beats of twelve-sixteen"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key f \major \time 12/16
  \override TupletBracket.bracket-visibility = ##t
  \tupletUp
  \tuplet 3/2 { c16 d e } f16 g16 a bes c8. \tuplet 3/2 { bes16 a g } f16 |
  a16 g f e8. \tuplet 3/2 { d16 e f } g16 a8. |
  \tuplet 3/2 { f16 g a } bes16 c16 bes a g8. \tuplet 3/2 { a16 bes c } d16 | \break
  c16 bes a \tuplet 3/2 { g16 a bes } c16 f,8. \tuplet 3/2 { e16 f g } a16 |
  bes8. \tuplet 3/2 { a16 g f } e16 d16 e f g8. |
  \tuplet 3/2 { a16 bes c } d16 c16 bes a g f e f8. | \break
  \tuplet 3/2 { c'16 bes a } g16 f16 g a \tuplet 3/2 { bes16 c d } c16 a8. |
  g16 a bes \tuplet 3/2 { a16 g f } e16 f8. c8. |
  \tuplet 3/2 { f16 g a } g16 f8. f4. \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 12/16
  f8. c8. a8. c8. | f,8. c'8. bes8. c8. | d8. g,8. c8. bes8. |
  a8. f8. c'8. f,8. | g8. bes8. c8. c,8. | f8. a8. c8. f,8. |
  a8. f8. bes8. f8. | c'8. bes8. c8. c,8. | f8. c8. f,4. \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 60 }
}
