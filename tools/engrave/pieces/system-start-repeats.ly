\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "System Start Repeats"
  subtitle = "a repeat opening right after the key at the start of a system: no measure before it"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key a \major \time 6/8
  \repeat volta 2 {
    e8 d e fis4 r8 | a8 gis fis e4 r8 |
    cis8 d e a,4 b8 | cis4. r4. |
  } \break
  \repeat volta 2 {
    e8 fis gis a4 gis8 | fis8 e d cis4 r8 |
    b8 cis d e4 d8 | cis4. a4. |
  } \break
  \repeat volta 2 {
    a'8 gis fis e4 d8 | cis8 b a b4 r8 |
    cis8 e a gis4 b8 | a2. |
  }
}

lower = \relative c {
  \clef bass \key a \major \time 6/8
  \repeat volta 2 {
    a4. d4 r8 | cis4. a4 r8 |
    a4. d4 e8 | a,4. r4. |
  }
  \repeat volta 2 {
    cis4. d4 e8 | fis4. a4 r8 |
    gis4. e4 b8 | a4. a,4. |
  }
  \repeat volta 2 {
    fis'4. cis4 d8 | e4. e4 r8 |
    a,4. e'4 e8 | a,2. |
  }
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
