\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Suite in Three Pages"
  subtitle = "a multi-page piano piece"
  composer = "test page"
  tagline = ##f
}

rhA = \relative c'' { e8 d c d e e e4 | d8 d d4 e8 g g4 | e8 d c d e e e e | d d e d c2 | }
lhA = \relative c { c4 <e g> c <e g> | g, <b d> c <e g> | c <e g> c <e g> | g, <b d> c2 | }
rhB = \relative c'' { g4 a8 b c4 b8 a | g4 e c2 | f4 g8 a b4 a8 g | f4 d b2 | }
lhB = \relative c { e4 <g c> a, <c e> | c <e g> c2 | d4 <f a> g, <b d> | g <b d> g2 | }

upper = {
  \clef treble \key c \major \time 4/4
  \repeat unfold 3 { \rhA \rhB } \bar "||" \pageBreak
  \key g \major \time 3/4
  \repeat unfold 4 { \relative c'' { b4 d g | fis8 e d4 c | b a g | a2. | d4 c b | c e a, | b2 a4 | g2. | } }
  \bar "||" \pageBreak
  \key c \major \time 4/4
  \repeat volta 2 { \rhA \rhB }
  \repeat unfold 2 { \rhB \rhA }
  \relative c'' { <c e g c>1 } \bar "|."
}

lower = {
  \clef bass \key c \major \time 4/4
  \repeat unfold 3 { \lhA \lhB } \bar "||" \pageBreak
  \key g \major \time 3/4
  \repeat unfold 4 { \relative c { g2 <b d>4 | d2 <fis a>4 | g,2 <b d>4 | d2. | g,2 <b d>4 | a2 <c e>4 | d2 d4 | g,2. | } }
  \bar "||" \pageBreak
  \key c \major \time 4/4
  \repeat volta 2 { \lhA \lhB }
  \repeat unfold 2 { \lhB \lhA }
  \relative c { <c, c'>1 } \bar "|."
}

\score {
  \new PianoStaff \with { instrumentName = "Piano" } <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 120 }
}
