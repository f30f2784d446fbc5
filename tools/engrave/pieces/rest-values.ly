\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Pauses"
  subtitle = "rests of every value, some dotted"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  r1 | c4 r d r | r2 e | f8 r e4 r8 d r4 |
  c16 r d8 r16 e f8 r4 g | r4. a8 g2 | f4 r8. e16 d2 | r2. c4 |
  e8 r r4 r2 | d2 r | r8 c e g r2 | c,4. r8 r2 |
  g'16 r r8 a4 r b | r32 c32 b16 a8 g8 r r2 | e2. r4 | c1 \bar "|."
}

lower = \relative c {
  \clef bass \key c \major \time 4/4
  c2 r | r4 g' r e | c1 | r2 g'4 r |
  c,8 r r4 e r | f2 r4. g8 | r1 | c,4 r16 d e8 r2 |
  r4 e r8 f g4 | a2. r4 | r2 b,4 r | c4 r2. |
  r8. d16 e4 r2 | f4 r8 g r2 | r4 c, r2 | c1 \bar "|."
}

\score {
  \new StaffGroup <<
    \new Staff \with { instrumentName = "Flute" } \upper
    \new Staff \with { instrumentName = "Cello" } \lower
  >>
  \layout { }
  \midi { \tempo 4 = 90 }
}
