\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ledger Line Halves"
  subtitle = "half notes and octaves on ledger lines above and below the staves"
  composer = "test page"
  tagline = ##f
}

upper = \relative c''' {
  \clef treble \key c \minor \time 4/4
  c2 a2 | c2 c,4 d | e2 a | c1 | \break
  <a, a'>2 <c c'>2 | <e, e'>2 g4 f | a'2 c2 | <c, c'>1 \bar "|."
}

lower = \relative c, {
  \clef bass \key c \minor \time 4/4
  <c c'>2 f'4 es | <e, e'>2 <c c'>2 | <a a'>2 c'4 g | <c, c'>1 |
  c2 e2 | <c c'>2 r4 f | <e e'>2 <c c'>2 | c1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
