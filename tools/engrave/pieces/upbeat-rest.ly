\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 17)

\header {
  title = "Upbeat Rest"
  subtitle = "a measure of one quarter rest before the first bar, quarter rests on every beat"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 3/4
  \partial 4 r4 |
  f4 r a | c2 r4 | r4 bes a | g2. | r4 f g | a r c | \break
  bes4 r g | f2 r4 | r4 r e | f2. | r4 c d | e r g | \break
  \time 4/4
  f4 r r a | r4 g r e | f2 r4 a | r4 bes r c | \break
  a4 r r2 | r4 g f e | f2 r4 r | f1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
