\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Cross-Staff Triplets"
  subtitle = "sixteenth triplets beamed across a piano staff, numbered under the lower staff"
  composer = "test page"
  tagline = ##f
}

up = \change Staff = "up"
down = \change Staff = "down"

upper = \relative c'' {
  \clef treble \key bes \major \time 2/4
  s2 | s2 | s2 | s2 |
  s2 | s2 | s2 | s2 \bar "|."
}

lower = \fixed c {
  \clef bass \key bes \major \time 2/4 \tupletDown
  \tuplet 3/2 { \up <bes d' f'>16 \down <f bes d'> <d f bes> }
  \tuplet 3/2 { \up <c' ees' g'> \down <g c' ees'> <ees g c'> }
  \tuplet 3/2 { \up <d' f' a'> \down <a d' f'> <f a d'> }
  \tuplet 3/2 { \up <bes d' f'> \down <f bes d'> <d f bes> } |
  bes,8 f d bes, |
  \tuplet 3/2 { \up <a c' f'>16 \down <f a c'> <c f a> }
  \tuplet 3/2 { \up <bes d' g'> \down <g bes d'> <d g bes> }
  \tuplet 3/2 { \up <c' f' a'> \down <a c' f'> <f a c'> }
  \tuplet 3/2 { \up <d' f' bes'> \down <bes d' f'> <f bes d'> } |
  f4 bes, | \break
  \tuplet 3/2 { \up <bes ees' g'>16 \down <g bes ees'> <ees g bes> }
  \tuplet 3/2 { \up <c' f' a'> \down <a c' f'> <f a c'> }
  \tuplet 3/2 { \up <d' g' bes'> \down <bes d' g'> <g bes d'> }
  \tuplet 3/2 { \up <c' ees' a'> \down <a c' ees'> <f a c'> } |
  bes,8 d f bes, |
  \tuplet 3/2 { \up <bes d' f'>16 \down <f bes d'> <d f bes> }
  \tuplet 3/2 { \up <a c' f'> \down <f a c'> <c f a> }
  \tuplet 3/2 { \up <g bes ees'> \down <ees g bes> <bes, ees g> }
  \tuplet 3/2 { \up <f a c'> \down <c f a> <a, c f> } |
  bes,2 |
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
