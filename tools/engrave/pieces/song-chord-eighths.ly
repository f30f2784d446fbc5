\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Song Chord Eighths"
  subtitle = "a melody over repeated eighth-note chords of three and four notes, beamed in pairs and fours"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 4/4
  c4 a8 bes c4 f | e4. d8 c2 | bes4 g8 a bes4 d | c2. r4 |
  a4 c8 bes a4 g | f4 a c f | e4 d c bes | a1 |
  \time 3/4
  c4 d e | f2 c4 | d4 c bes | a2. |
  \bar "|."
}

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  <f a c>8 q q q <f a c> q q q | <e g c>8[ q] <e g bes c>[ q] <f a c>8[ q] q[ q] |
  <d g bes>8 q q q <e g bes c> q q q | <f a c>8[ q] <f a c f>[ q] <f a c>4 r |
  <c f a>8[ q] <d f bes>[ q] <c e g c>[ q] <c e g bes>[ q] | <c f a>8 q q q <f a c>8 q q q |
  <g bes c e>8 q q q <e g bes c> q q q | <f a c>8 q q q <f a c>4 r |
  \time 3/4
  <e g c>8 q q q q q | <f a c>8[ q] <f a c f>[ q] <f a c>[ q] |
  <f bes d>8 q <e g c> q <e g bes> q | <f a c>8 q q q <f a c>4 |
  \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  f,4 c' f, c' | c,4 g' f c' | g4 d' c, g' | f2 f,4 r |
  f'4 bes c e, | f4 c f a | c,4 g' c, g' | f1 |
  \time 3/4
  c4 g' c, | f4 c a | bes4 c c, | f2. |
  \bar "|."
}

\score {
  <<
    \new Staff \with { instrumentName = "Voice" } \melody
    \new PianoStaff <<
      \new Staff \upper
      \new Staff \lower
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
