\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Same Pitch Slurs"
  subtitle = "slurs from a note or chord to a lone note of one pitch, beside true ties"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 3/4 }

voice = \relative c'' {
  \global
  fis4( fis8) r8 d8. e16 | a,4( a8) r8 fis'8 ~ fis8 | d'4( d8) r8 b4 | a2. |
  fis4( fis8) r8 e8. d16 | cis4( cis8) r8 a4 ~ | a4 b( b8) r8 | d2. \bar "|."
}

upper = \relative c' {
  \global
  <fis a>4( fis8) r8 d8.( e16) | <d fis>4( d8) r8 <fis a>4 ~ | <fis a>4 <d' fis>4( d8) r8 | <cis e>2. |
  <fis, a>4( fis8) r8 d'8.( e16) | <a, cis>4( a8) r8 <e' g>4 ~ | <e g>4 <b d>4( b8) r8 | <fis a d>2. \bar "|."
}

lower = \relative c {
  \clef bass \global
  <d fis a>2 fis4( | fis4) d2 | g2 g4 ~ | g4 a2 |
  d,2 fis4( | fis4) a,2 | b2 b4 ~ | b4 d2 \bar "|."
}

\score {
  <<
    \new Staff { \voice }
    \new PianoStaff <<
      \new Staff { \upper }
      \new Staff { \lower }
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
