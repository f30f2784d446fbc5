\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Clefs and Strokes"
  subtitle = "clef changes, an arpeggio after a barline, cut time"
  composer = "test page"
  tagline = ##f
}

music = \relative c' {
  \time 2/2
  c2 e | \clef alto c,2 d | \clef bass c,2 e | <c e g>1\arpeggio |
  \clef treble c''2 d | \clef alto e,2 d | \clef bass <c, e g>1\arpeggio | c2 g |
  \clef treble \time 4/4 c''4 d e f | \time 2/2 g2 e | \clef alto c,2 b | \clef bass c,1 \bar "|."
}

\score {
  \new Staff \music
  \layout { }
  \midi { \tempo 2 = 60 }
}
