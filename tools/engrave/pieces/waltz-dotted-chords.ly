\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Waltz over Dotted Chords"
  subtitle = "two pages in 3/4: a melody over dotted-half chords in the left hand"
  composer = "test page"
  tagline = ##f
}

phraseA = \relative c'' {
  e4 d c | b2 c4 | d4. e8 f4 | e2. |
  g4 f e | d2 e4 | c4 b a | g2. |
}
phraseB = \relative c'' {
  a4 b c | d2 c4 | b4 a g | a2. |
  f4 e d | e4 f g | c,4 d b | c2. |
}

chordsA = \relative c {
  <c e g>2. | <g d' f>2. | <g b f'>2. | <c e g>2. |
  <c e g>2. | <g b d>2. | <a c e>2. | <g b d>2. |
}
chordsB = \relative c {
  <f a c>2. | <g b d>2. | <e g b>2. | <a c e>2. |
  <d f a>2. | <c e g>2. | <g b f'>2. | <c e g>2. |
}

upper = {
  \clef treble \key c \major \time 3/4
  \repeat unfold 8 { \phraseA \phraseB }
  \bar "|."
}

lower = {
  \clef bass \key c \major \time 3/4
  \repeat unfold 8 { \chordsA \chordsB }
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 132 }
}
