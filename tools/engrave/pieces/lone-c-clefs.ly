\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Lone C Clefs"
  subtitle = "tenor and alto clefs opening a single staff that has no system line"
  composer = "test page"
  tagline = ##f
}

cello = \relative c' {
  \clef tenor \key d \major \time 6/8
  d8 fis a d, fis a | e8 g b e, g b | fis4 a8 d4 a8 | d,4. fis | \break
  g8 b d g, b d | fis,8 a d fis, a d | e,4 g8 cis4 e,8 | d4. d | \break
  \clef alto \key f \major
  f,8 a c f, a c | g8 bes d g, bes d | a4 c8 f4 c8 | f,4. a | \break
  bes8 d f bes, d f | c8 e g c, e g | a8 g f e d c | f,4. r4. \bar "|."
}

\score {
  \new Staff \cello
  \layout { }
  \midi { \tempo 4 = 96 }
}
