\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Dots before Repeats"
  subtitle = "dotted notes and rests on the middle spaces before repeat signs"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key f \major \time 3/4
  \partial 16*5 c16 c4 | a8 f a c f c | d4 bes8 g e c |
  a'4 c8. a16 f8 g | a4 c8. \bar ":..:" a16 c4 |
  bes8 g e g c bes | a4 c r | d8 bes g bes d c | a4 r8. \bar ":..:" c16 c4 |
  f8 c a c f, a | bes4 g8 e c e | f4 a c | c,4 a'8. \bar ":..:"
  c16 c4 | a8 f a c f c | d4 bes8 g e c |
  a'4 c8. a16 f8 g | a4 c8. \bar ":..:" a16 c4 |
  bes8 g e g c bes | a4 c r | d8 bes g bes d c | a4 r8. \bar ":..:" c16 c4 |
  f8 c a c f, a | bes4 g8 e c e | f4 a c | c,4 a'8. \bar ":|."
}

lower = {
  \clef bass \key f \major \time 3/4
  \partial 16*5 r16 r4 | f4 <a c'> q | bes,4 <bes d'> q |
  f4 <a c'> q | f4 e8. \bar ":..:" r16 r4 |
  c4 <bes c'> q | f4 <a c'> q | bes,4 <bes d'> q | e4 c8. \bar ":..:" r16 r4 |
  f4 <a c'> q | c4 <bes c'> q | f4 <a c'> q | e4 c8. \bar ":..:"
  r16 r4 | f4 <a c'> q | bes,4 <bes d'> q |
  f4 <a c'> q | f4 e8. \bar ":..:" r16 r4 |
  c4 <bes c'> q | f4 <a c'> q | bes,4 <bes d'> q | e4 c8. \bar ":..:" r16 r4 |
  f4 <a c'> q | c4 <bes c'> q | f4 <a c'> q | e4 c8. \bar ":|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout {
    \context { \Score \override SpacingSpanner.spacing-increment = #0.8 \override SpacingSpanner.shortest-duration-space = #1.6 }
  }
  \midi { \tempo 4 = 96 }
}
