\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Old Print"
  subtitle = "beamed sixteenths and eighths under heavy slanted beams, small heads on thick lines, clef changes inside measures"
  composer = "test page"
  tagline = ##f
}

\layout {
  \context {
    \Staff
    \override StaffSymbol.thickness = #1.6
  }
  \context {
    \Voice
    % small heads, thick stems, heavy beams at their full slope
    \override NoteHead.font-size = #-0.6
    \override Stem.thickness = #2.2
    \override Beam.beam-thickness = #0.62
    \override Beam.damping = #0
  }
}

melody = \relative c'' {
  \clef treble \key c \major \time 2/4
  c16 d e f g a b c | c,8 e g c | b16 a g f e d c b | c4 r8 g |
  a16 b c d e8 c | f16 e d c b8 g | e'16 d c b a g f e | d4 r | \break
  g8 b d g | f16 e d c b a g f | e8 g16 f e8 d | c8 e g4 |
  \clef bass c,,16 d e f g8 c, | \clef treble g''16 f e d c8 e | d16 c b a g8 b | c4 r | \break
  e16 f g a g f e d | c8 g' e c | a'16 g f e d c b a | g4 r8 g' |
  c16 b a g f8 a | g16 f e d c8 e | \clef bass g,,8 b16 d g,8 b | c4 r \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
