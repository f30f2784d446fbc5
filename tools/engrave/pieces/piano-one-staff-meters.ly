\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Piano One Staff Meters"
  subtitle = "meter changes at later systems' starts readable on one staff of two"
  composer = "test page"
  tagline = ##f
}

% The meter change opening each later system is left out on one staff, as
% a worn print or a noisy scan leaves it readable on the other only.
hide = { \once \omit Staff.TimeSignature }

\score {
  \new PianoStaff <<
    \new Staff \relative c'' {
      \clef treble \time 4/4
      c4 d e f | g f e d | c e g e | c1 | \break
      \time 3/4
      e4 d c | d e f | e d c | c2. | \break
      \hide \time 2/4
      g4 a | b c | d b | c2 \bar "|."
    }
    \new Staff \relative c {
      \clef bass \time 4/4
      c2 g | c e | g c, | c1 |
      \hide \time 3/4
      c2. | g | c4 e g | c,2. |
      \time 2/4
      e2 | g | f4 g | c,2 \bar "|."
    }
  >>
  \layout { indent = 0 }
  \midi { \tempo 4 = 96 }
}
