\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Scanned Eighth Rests"
  subtitle = "eighth rests opening every beat of a piano accompaniment, on both staves"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key c \minor \time 2/4
  r8 g <c es g> g | r8 g <c es g> g | r8 as <c f as> as | r8 g <b d g> g | \break
  r8 g <c es g> g | r8 as <d f as> as | r8 g <c es g> g | r8 g <c es> r | \break
  r8 f, <as c f> f | r8 g <b d g> g | r8 es' <g c> es | r8 d <f b> r \bar "|."
}

lower = \relative c {
  \clef bass \key c \minor \time 2/4
  c8 r g' r | c,8 r g' r | f,8 r c'' r | g,8 r d'' r |
  c,8 r g' r | b,8 r f'' r | c,8 r g' r | c,8 r g' r |
  f,8 r c' r | g8 r d' r | c,8 r g' r | b,8 r r4 \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
