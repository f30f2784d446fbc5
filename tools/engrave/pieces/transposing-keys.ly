\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Transposing Keys"
  subtitle = "a staff without a key over a piano in B-flat, on every system"
  composer = "test page"
  tagline = ##f
}

trumpet = \relative c'' {
  \clef treble \key c \major \time 4/4
  c4 d e f | g2 e | f4 e d c | d1 | \break
  e4 f g a | g2 e | d4 c b d | c1 | \break
  c4 e g e | f2 d | e4 d c b | c1 \bar "|."
}

right = \relative c' {
  \clef treble \key bes \major \time 4/4
  <d f>4 <es g> <f bes> <es a> | <d bes'>2 <es g> | <es a>4 <d f> <c es> <bes d> | <c es>1 |
  <d f>4 <es g> <f a> <g bes> | <f bes>2 <d f> | <c es>4 <bes d> <a c> <c es> | <bes d>1 |
  <bes d>4 <d f> <f bes> <d f> | <es g>2 <c es> | <d f>4 <c es> <bes d> <a c> | <bes d>1 \bar "|."
}

left = \relative c {
  \clef bass \key bes \major \time 4/4
  bes4 es d c | bes2 es | f4 bes, a bes | f1 |
  bes4 es f es | d2 bes | f'4 bes, f' f | bes,1 |
  bes4 bes d bes | es2 c | f4 f f f | bes,1 \bar "|."
}

\score {
  <<
    \new Staff \with { instrumentName = "Trumpet in B-flat" midiInstrument = "trumpet" }
      \trumpet
    \new PianoStaff <<
      \new Staff \right
      \new Staff \left
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
