\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Rests beside Chords"
  subtitle = "half and quarter rests of the upper voice beside chords of the lower voice"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 3/4
  << { r2 d4 | e4 r2 | r2 b4 | c2 r4 | r2 g'4 | fis2. } \\
     { <d, g>2. | <c g'>2. | <b d>2. | <c e>2 d4 | <b d>2. | <a d>2. } >>
  \time 4/4
  << { r2 a'4 b | c2 r2 | r2 d4 c | b1 } \\
     { <d, fis>1 | <e g>1 | <fis a>1 | <d g>1 } >>
  \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 3/4
  g2. | c,2. | g'2. | a2 fis4 | g2. | d2. |
  \time 4/4
  d1 | c1 | d1 | g,1 |
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 100 }
}
