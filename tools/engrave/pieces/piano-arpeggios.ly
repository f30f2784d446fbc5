\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Arpeggio Study"
  subtitle = "piano systems"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  c8 e g c g e c e | d f a d a f d f | e g b e b g e g | f a c f c a f a |
  g b d g d b g b | a c e a e c a c | f, a c f c a f a | g b d g d b g b |
  c, e g c g e c e | a, c e a e c a c | d f a d a f d f | g, b d g d b g b |
  e g c e c g e g | f a d f d a f a | g c e g e c g e | <c e g c>1 \bar "|." |
}

lower = \relative c {
  \clef bass \key c \major \time 4/4
  c2 <e g> | d <f a> | e <g b> | f <a c> |
  g <b d> | a <c e> | f, <a c> | g <b d> |
  c <e g> | a, <c e> | d <f a> | g, <b d> |
  c <e g> | d <f a> | g, <c e> | <c, c'>1 |
}

\score {
  \new PianoStaff \with { instrumentName = "Piano" } <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 108 }
}
