\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Line-End Keys"
  subtitle = "keys changed at line breaks, shown at the end of the line before"
  composer = "test page"
  tagline = ##f
}

% Room between the header and the first line's courtesy naturals.
\paper { markup-system-spacing.padding = 6 }

upper = \relative c'' {
  \clef treble \key e \major \time 2/4
  gis4 b | a8 gis fis e | dis4 fis | e2 \bar "||" \break
  \key c \major
  c4 d | f8 g a g | f4 d | c2 \bar "||" \break
  \key bes \major
  bes4 d | es8 d c bes | a4 es' | d2 \bar "||" \break
  \key c \major
  b4 e | e8 d c b | a4 b | e,2 \break
  \key a \major
  cis'4 e | d8 cis b a | gis4 b | a2 \break
  \key c \major
  c4 f | g8 f e d | c4 g' | c,2 \bar "|."
}

lower = \fixed c' {
  \clef "treble_8" \key e \major \time 2/4
  e8 b gis b | a, e cis e | b, fis dis fis | e,4 e \bar "||"
  \key c \major
  c8 g e g | d a f a | g, d b, d | c4 c, \bar "||"
  \key bes \major
  bes,8 f d f | es bes g bes | f c' a c' | bes,4 bes \bar "||"
  \key c \major
  e8 b g b | a, e c e | b, f d f | e,4 e
  \key a \major
  a,8 e cis e | d a fis a | e b gis b | a,4 a
  \key c \major
  f8 c' a c' | g, d b, d | g, f d f | c4 c, \bar "|."
}

\score {
  <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
