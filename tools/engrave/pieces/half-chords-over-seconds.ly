\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 18)

\header {
  title = "Half Chords Over Seconds"
  subtitle = "an upper voice's half-note chords, their low head a second over the lower voice's note struck with them"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  << \new Voice { \voiceOne <d bes'>2 <e g> | <d bes'>2 <e g> | \break
                  <d a'>2 <d bes'> | <d f>2 <f a> | \break
                  <d g>2 <f a> | <d bes'>2 <d a'> | \break
                  <d a'>2 <f a> | <f a>1 \bar "|." }
     \new Voice { \voiceTwo r8 c4 c c c8~ | c8 c4 c c c8~ |
                  c8 c4 c c c8~ | c8 c4 c c c8~ |
                  c8 c4 c c c8~ | c8 c4 c c c8~ |
                  c8 c4 c c c8~ | c1 } >>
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
