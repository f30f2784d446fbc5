\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Shared Head Runs"
  subtitle = "runs stem down under eighths stem up sharing their heads"
  composer = "test page"
  tagline = ##f
}

melody = {
  \clef treble \key bes \major \time 4/4
  d''2 c'' |
  bes' f'' |
  ees'' d'' |
  c'' d'' | \break
  ees'' f'' |
  g'' f'' |
  ees'' d'' |
  c'' bes' | \break
  c'' d'' |
  ees'' f'' |
  g'' f'' |
  ees'' d'' \bar "|."
}

runs = {
  ees,16[ c bes ees a g' g c'] d,16[ bes, a d g f' f bes] |
  c,16[ a, g c f ees' ees a] f,16[ d c' f, bes a' a d'] |
  g,16[ ees d' g, c bes' bes ees'] bes,16[ f ees' bes, d c' c f] |
  ees,16[ c bes ees a g' g c'] f,16[ d c' f, bes a' a d'] |
  g,16[ ees d' g, c bes' bes ees'] d,16[ bes, a d g f' f bes] |
  c,16[ a, g c f ees' ees a] bes,16[ f ees' bes, d c' c f] |
  d,16[ bes, a d g f' f bes] ees,16[ c bes ees a g' g c'] |
  f,16[ d c' f, bes a' a d'] c,16[ a, g c f ees' ees a] |
  bes,16[ f ees' bes, d c' c f] g,16[ ees d' g, c bes' bes ees'] |
  g,16[ ees d' g, c bes' bes ees'] ees,16[ c bes ees a g' g c'] |
  c,16[ a, g c f ees' ees a] d,16[ bes, a d g f' f bes] |
  bes,16[ f ees' bes, d c' c f] f,16[ d c' f, bes a' a d'] |
}

tops = {
  s8 bes8[ a g] s8 a8[ g f] |
  s8 g8[ f ees] s8 c'8[ bes a] |
  s8 d'8[ c' bes] s8 ees'8[ d c] |
  s8 bes8[ a g] s8 c'8[ bes a] |
  s8 d'8[ c' bes] s8 a8[ g f] |
  s8 g8[ f ees] s8 ees'8[ d c] |
  s8 a8[ g f] s8 bes8[ a g] |
  s8 c'8[ bes a] s8 g8[ f ees] |
  s8 ees'8[ d c] s8 d'8[ c' bes] |
  s8 d'8[ c' bes] s8 bes8[ a g] |
  s8 g8[ f ees] s8 a8[ g f] |
  s8 ees'8[ d c] s8 c'8[ bes a] |
}

bass = {
  \clef bass \key bes \major \time 4/4
  << \new Voice { \voiceOne \tops } \new Voice { \voiceTwo \runs } >>
}

\score {
  \new PianoStaff <<
    \new Staff \melody
    \new Staff \bass
  >>
  \layout {
    % close spacing: the next run note's stem right under the shared head's
    \context { \Score \override SpacingSpanner.spacing-increment = #0.7 }
  }
  \midi { \tempo 4 = 72 }
}
