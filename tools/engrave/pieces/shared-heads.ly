\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Shared Heads"
  subtitle = "a dotted quarter under beamed eighths: unison heads side by side, then one head for both"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 6/8
  c4. a | bes4. g | a4. c | f,2. |
  c'4. a | g4. bes | a4. g | f2. \bar "|."
}

bass = \relative c {
  \clef bass \key f \major \time 6/8
  << { f8[ a c] e,[ bes' c] | f,8[ a c] f,[ a c] |
       c,8[ e g] c,[ f a] | f8[ a c] f,[ a c] |
       \mergeDifferentlyDottedOn
       f,8[ a c] f,[ a c] | e,8[ bes' c] e,[ bes' c] |
       f,8[ a c] c,[ e g] | f8[ a c] f,4. } \\
     { f4. e | f4. f | c4. c | f4. f |
       f4. f | e4. e | f4. c | f4. f } >>
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \melody
    \new Staff \bass
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
