\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 13)

\header {
  title = "Evening Watch"
  subtitle = "half rests on the middle line, quarters whose stems end on a staff line, small choir staves"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 4/4 }

soprano = \relative c'' {
  \global
  r2 r4 a4 | fis4 d e d | r2 a'4 fis | b,4 d fis r4 |
  e'4 g r2 | fis,4 d' cis b | r2 r4 a4 | d4 e fis r4 | \break
  r2 fis4 e | d4 cis b a | r2 r4 a8 b | cis4 e d r4 |
  g4 e r2 | d,4 fis a r4 | r2 b'4 a | d,1 \bar "|."
}

alto = \relative c' {
  \global
  r2 r4 fis4 | d4 b cis b | r2 fis'4 d | a4 b d r4 |
  cis'4 e r2 | d,4 b' a g | r2 r4 fis4 | b4 cis d r4 |
  r2 d4 cis | b4 a g fis | r2 r4 fis8 g | a4 cis b r4 |
  e4 cis r2 | b,4 d fis r4 | r2 g'4 fis | a,1 \bar "|."
}

tenor = \relative c' {
  \global
  \clef "treble_8"
  r2 r4 d4 | a4 fis g fis | r2 d'4 a | fis4 g a r4 |
  g'4 b r2 | a,4 fis' e d | r2 r4 d4 | fis4 g a r4 |
  r2 a4 g | fis4 e d cis | r2 r4 d8 e | e4 g fis r4 |
  b4 g r2 | fis,4 a d r4 | r2 d4 d | fis,1 \bar "|."
}

bass = \relative c {
  \global
  \clef bass
  r2 r4 d4 | d4 b a b | r2 d4 d | g,4 g d' r4 |
  a'4 a r2 | d,4 d a' b | r2 r4 d,4 | b4 a d r4 |
  r2 d4 a | b4 fis g d' | r2 r4 d8 d | a4 a d r4 |
  e4 a r2 | b,4 fis d' r4 | r2 g4 a | d,1 \bar "|."
}

\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S" } \soprano
    \new Staff \with { instrumentName = "A" } \alto
    \new Staff \with { instrumentName = "T" } \tenor
    \new Staff \with { instrumentName = "B" } \bass
  >>
  \layout { }
  \midi { \tempo 4 = 60 }
}
