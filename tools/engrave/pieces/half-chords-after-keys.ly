\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Half Chords After Keys"
  subtitle = "an upper voice's half-note thirds stem up open each line, an offbeat lower voice under them"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  << \new Voice { \voiceOne <f a>2 <a c> | <f bes>2 <e g> | \break
                  <f a>2 <g bes> | <a c>2 <f a> | \break
                  <e g>2 <f a> | <g bes>2 <e c'> | \break
                  <f a>2 <a c> | <f a>1 \bar "|." }
     \new Voice { \voiceTwo r8 c4 c c c8~ | c8 c4 c c c8 |
                  r8 c4 c c c8~ | c8 c4 c c c8 |
                  r8 c4 c c c8~ | c8 c4 c c c8 |
                  r8 c4 c c c8~ | c1 } >>
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  f1 | g2 c, |
  f1 | f2 d |
  c1 | bes2 c |
  f1 | f,1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
