\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Long Meters"
  subtitle = "two-digit numerators over eights and sixteenths, on two staff sizes"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key bes \major \time 24/16
  bes16 c d f d c bes c d f g f d8. f8. bes8. a8. | \noBreak
  g16 f d c d f g f d c bes c d4. r4. | \bar "||"
  \time 12/16
  f16 g a bes a g f8. r8. | d16 c bes c d f bes,4. | \break
  \time 12/8
  bes8 c d f4. g8 f d c4. | d4. bes4. c4. r4. | \bar "||"
  \time 9/16
  d16 f g f d c bes8. | \break
  \time 15/8
  bes4. c4. d4. f4. g4. | f8 g f d c bes c d c bes4. d4. | \break
  \time 24/16
  bes16 d f bes f d c f a c a f d4. bes4. |
  d16 c bes c d f g f d f d c bes4. r4. \bar "|."
}

lower = \fixed c {
  \clef bass \key bes \major \time 24/16
  bes,16 f d' f d' f bes, f d' f d' f bes, g d' g d' g f, c a c a c |
  bes,16 f d' f d' f bes, f d' f d' f bes,4. r4. | \bar "||"
  \time 12/16
  f,16 c a c a c bes, f d' f d' f | bes,8. f8. bes,4. | \break
  \time 12/8
  bes,4. f4. bes,4. a4. | g4. d4. f4. r4. | \bar "||"
  \time 9/16
  bes,8. f8. bes,8. | \break
  \time 15/8
  bes,4. f4. g4. d4. f4. | bes,4. c4. d4. f4. bes,4. | \break
  \time 24/16
  bes,16 f d' f d' f f, c a c a c bes,4. f4. |
  bes,16 f d' f d' f g, d bes d bes d bes,4. r4. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    % A smaller lower staff: the same meters at a second size.
    \new Staff \with {
      fontSize = #-1
      \override StaffSymbol.staff-space = #(magstep -1)
    } \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
