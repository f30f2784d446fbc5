\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Naturals After Barlines"
  subtitle = "accidentals on the first notes of measures and of systems: no meter changes"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 3/4
  r16 a d f d a d a r8 a |
  r16 b! d f d b d b r8 b |
  bes4 a g | a2. |
  r16 b! d f d b d b r8 b | \break
  r16 b! d f d b d b r8 b |
  b!4 c d | e2 c4 |
  r16 cis e g e cis e cis r8 cis |
  d2. | \break
  r16 b! d f d b d b r8 b |
  e,!8 f g a bes c | d4 c b! |
  c2 r4 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
