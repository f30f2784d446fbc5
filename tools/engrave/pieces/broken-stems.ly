\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Broken Stems"
  subtitle = "quarters, halves, eighths and chords; the worn page cuts every stem halfway"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key d \major \time 4/4
  d4 e fis g | a2 fis | e4 d cis b | a1 | \break
  <d, fis>4 <e g> <fis a> <g b> | <a d>2 <fis a> | b8 cis d e fis4 e | d2 r2 | \break
  a'4 g fis e | d8 e fis g a2 | g4 fis8 e d4 cis | d1 | \break
  \clef bass
  d,,4 e fis g | a2 fis | <d fis>4 <e g> <fis a>2 | d1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
