\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Joining Meters"
  subtitle = "a two-four staff joins a six-eight piano and leaves it"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 6/8 }

voice = \relative c'' {
  \clef treble \global
  R2.*4 |
  \set Staff.timeSignatureFraction = 2/4
  \scaleDurations 3/2 {
    d4 cis8 b | a4 r | b8 cis d e | fis2 |
    e4. d8 | cis4 b | a8 b cis4 | d4 r |
  }
  R2.*4 \bar "|."
}

upper = \relative c'' {
  \clef treble \global
  <fis a>4. <e g>8 <d fis> <cis e> | <d fis>4. <fis a>4 r8 |
  <b, d>4 <b d>8 <cis e>4 <cis e>8 | <d fis>2. | \break
  r8 <fis, a d>4 <fis a d>4 <fis a d>8 | r8 <e a cis>4 <e a cis>4 <e a cis>8 |
  r8 <d g b>4 <d g b>4 <d g b>8 | r8 <d fis a>4 <d fis a>4. | \break
  r8 <e g b>4 <e g b>4 <e g b>8 | r8 <e a cis>4 <e g a>4 <e g a>8 |
  r8 <e a cis>4 <e a cis>4 <e g a>8 | r8 <fis a d>4 <fis a d>4. | \break
  <fis a>4. <e g>8 <d fis> <cis e> | <d fis>4. <fis a>4 r8 |
  <b, d>4 <b d>8 <cis e>4 <a cis>8 | <a d>2. |
}

lower = \fixed c {
  \clef bass \global
  d,8 a, d fis4 d8 | d,8 a, d a4 r8 |
  g,8 d g a,4 e8 | d4. d, | \break
  d8 a d' a4 d'8 | a,8 e a cis'4 a8 |
  g,8 d g b4 g8 | d8 a d' fis4. | \break
  e,8 b, e g4 e8 | a,8 e a cis'4 a8 |
  a,8 e a g4 e8 | d8 a d' d4. | \break
  d,8 a, d fis4 d8 | d,8 a, d a4 r8 |
  g,8 d g a,4 e8 | d4. d, |
}

\score {
  <<
    \new PianoStaff <<
      \new Staff \upper
      \new Staff \lower
    >>
    \new Staff \with { \RemoveAllEmptyStaves } \voice
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
