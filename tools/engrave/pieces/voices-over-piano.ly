\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Song with Piano"
  subtitle = "two voices above a piano, bar numbers and marks"
  composer = "test page"
  tagline = ##f
}

global = { \key f \major \time 3/4 }

voiceOne = \relative c'' {
  \global
  a4 a bes | c2 a4 | \mark \default g4 f g | a2. |
  bes4 a g | f2 e4 | \mark \default f4 g a | f2. \bar "|."
}

voiceTwo = \relative c' {
  \global
  f4 f g | a2 f4 | e4 d e | f2. |
  g4 f e | d2 c4 | d4 e c | c2. \bar "|."
}

upper = \relative c'' {
  \global
  <f a>4 q <g bes> | <a c>2 <f a>4 | <e g>4 <d f> <e g> | <f a>2. |
  <g bes>4 <f a> <e g> | <d f>2 <c e>4 | <d f>4 <e g> <c f> | <a c f>2. \bar "|."
}

lower = \relative c {
  \clef bass \global
  f2 c4 | f2 f4 | c2 c4 | f2. |
  c2 c4 | d2 a4 | bes4 c c | f,2. \bar "|."
}

\score {
  <<
    \new Staff \with { instrumentName = "S." } \voiceOne
    \new Staff \with { instrumentName = "A." } \voiceTwo
    \new PianoStaff <<
      \new Staff \upper
      \new Staff \lower
    >>
  >>
  \layout {
    \context {
      \Score
      barNumberVisibility = #all-bar-numbers-visible
      \override BarNumber.break-visibility = ##(#t #t #t)
    }
  }
  \midi { \tempo 4 = 96 }
}
