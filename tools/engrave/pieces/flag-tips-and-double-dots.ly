\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Flag Tips and Double Dots"
  subtitle = "stem-down eighths whose flag tips reach the next chord's low head, double-dotted chords before thirty-seconds"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 3/4
  << { b2. | c2. | b2. | a2. | g2. | a2. | b2. | c2. | \break
       d4.. c32 b a4 | g4.. a32 b c4 | b8.. a32 g4 fis | g2. } \\
     { r8 <d, g>4 q8 q4 | r8 <e g>4 q8 <e g a>4 | r8 <d g>4 q8 <f g>4 | r8 <c fis>4 q8 <c e>4 |
       r8 <b d>4 q8 <b e>4 | r8 <c e>4 q8 <cis e>4 | r8 <d g>4 q8 q4 | r8 <e g>4 q8 <e a>4 |
       <d g>8.. <c fis>32 <b d>4 <c e> | <b e>4.. <c fis>32 <d fis> <b d>4 |
       <d g>8.. <c fis>32 <b d>4 <a c> | <b d>2. } >>
  \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 3/4
  g2. | c2. | g2. | d'2. | g,2. | a2. | g2. | c2. |
  <g, d'>4.. <a d>32 <b d> <c d>4 | <e, b'>8.. <fis c'>32 <g b>4 c | d4 d, d' | g,2. |
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
