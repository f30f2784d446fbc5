\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Scales in Eighths"
  subtitle = "one staff"
  composer = "test page"
  tagline = ##f
}

scale = \relative c' {
  c8 d e f g a b c | d e f g a b c d | c b a g f e d c | b a g f e d c4 |
}

\score {
  \new Staff \with { instrumentName = "Flute" } {
    \clef treble \key c \major \time 4/4 \tempo "Moderato" 4 = 96
    \scale
    \relative c' { e8 f g a b c d e | f e d c b a g f | e d c b c d e f | g2 c, | }
    \relative c'' { g8 a b c d c b a | g f e d c d e f | g a b c d e f g | a1 | }
    \relative c''' { a8 g f e d c b a | g f e d c b a g | a b c d e f g a | g1 | }
    \relative c' { c8 e g c e c g e | d f a d f d a f | e g c e g e c g | c1 \bar "|." }
  }
  \layout { }
  \midi { }
}
