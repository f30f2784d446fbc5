\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Two Voice Stems"
  subtitle = "upper voice over a held lower voice, stacked rests, double stops with stems both ways"
  composer = "test page"
  tagline = ##f
}

violin = \relative c'' {
  \clef treble \key g \major \time 4/4
  << { r16 b8. ~ b4 a2 | r16 c8. ~ c4 b2 | r16 d8. ~ d4 c4 b | a1 | \break
       d4 r c r | b4 r a r | g4 r b r | a2 r | \break
       d4 e fis g | a4 g fis e | d4 c b a | g1 } \\
     { g,2 fis | a2 g | b2 a4 g | fis1 |
       <g b>4 r <fis a> r | <d g>4 r <d fis> r | <b d>4 r <d g> r | <c fis>2 r |
       g'4 g a b | d4 b a g | fis4 e d c | b1 } >>
  \bar "|."
}

\score {
  \new Staff \violin
  \layout { }
  \midi { \tempo 4 = 96 }
}
