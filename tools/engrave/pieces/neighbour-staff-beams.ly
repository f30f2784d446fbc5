\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Neighbour Staff Beams"
  subtitle = "sixteenths beamed high over the lower staff, close under the upper staff"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key c \major \time 2/4
  g8 e g4~ | g8 bes( d g | f e d e) | f4 f~ | f8 d( e f |
  g8 fis e fis) | g4 e~ | e8 b( cis e | d c b c) | d4 d |
  g8 e g4~ | g8 bes( d g | f e d e) | f4 f~ | f8 d( e f |
  g2) \bar "|."
}

guitarHigh = \relative c' {
  r8 g16 g e' c g' e | r8 bes16 bes g' d bes' g | r8 a,16 a g' cis, a' g |
  r8 a,16 a f' d a' f | r8 bes,16 bes f' d bes' f | r8 a,16 a fis' dis a' fis |
  r8 g,16 g e' c g' e | r8 g,16 g e' b g' e | r8 a,16 a e' c a' e |
  r8 b16 b g' d b' g | r8 g,16 g e' c g' e | r8 bes16 bes g' d bes' g |
  r8 a,16 a g' cis, a' g | r8 a,16 a f' d a' f | r8 bes,16 bes f' d bes' f |
  <c e g c>2
}

guitarLow = \relative c {
  c2 | bes | a | d | bes | b | c | e | a, | g | c | bes | a | d | bes | c
}

\score {
  <<
    \new Staff \upper
    \new Staff << \clef "treble_8" \key c \major \time 2/4
      \new Voice { \voiceOne \guitarHigh }
      \new Voice { \voiceTwo \guitarLow } >>
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
