\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Long Rests and Marks"
  subtitle = "rests of several measures before clef changes and under rehearsal marks"
  composer = "test page"
  tagline = ##f
}

part = \relative c {
  \clef bass \key ees \major \time 4/4
  \set Score.rehearsalMarkFormatter = #format-mark-box-alphabet
  \compressMMRests { R1*2 } |
  <f aes>4 r r2 | \compressMMRests { R1*3 } |
  <g bes>4 r r2 | \compressMMRests { R1*5 } |
  c,4 r r2 | \compressMMRests { R1*9 } \clef tenor |
  c'2. d4 | ees2 c | \clef bass g1 | \break
  bes,4 r r2 | \compressMMRests { R1*2 } \mark \default |
  ees4 ees ees ees | f2 r | \compressMMRests { R1*14 } |
  g4 g g r | \compressMMRests { R1*10 } \mark \default |
  aes4. g8 f2 | ees4 r r2 | \compressMMRests { R1*4 } |
  bes4 bes ees,2 \bar "|."
}

\score {
  \new Staff \part
  \layout { }
  \midi { \tempo 4 = 120 }
}
