\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 15)

\header {
  title = "Running Etude"
  subtitle = "a dense page"
  composer = "test page"
  tagline = ##f
}

figure = \relative c'' { c16 d e f g f e d c e g e d f a f }
figureB = \relative c'' { b16 c d e f e d c b d f d c e g e }

upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  \repeat unfold 5 {
    \figure | \transpose c d \figure | \figureB | \transpose c f, \figure |
    \transpose c a, \figure | \transpose c g, \figureB |
  }
  <c e g c>1 \bar "|."
}

lower = \relative c {
  \clef bass \key c \major \time 4/4
  \repeat unfold 15 { c8 g' e g d a' f a | b, g' d g c, g' e g | }
  <c, c'>1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
