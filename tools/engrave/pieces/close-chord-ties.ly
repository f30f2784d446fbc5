\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Close Chord Ties"
  subtitle = "a tie between two beamed sixteenth chords cut short by the next chord's upper head, and ties under a slur from the same note"
  composer = "test page"
  tagline = ##f
}

global = { \key bes \major \time 2/4 }

melodyBars = \relative c''' {
  a16( f) c'8 ~ ( c16. d32 c16 bes) | a8 r c,16( d es f) |
  g16 fis fis8 ~ ( fis32 es g fis a g fis es) | d8 r r4 |
  bes'16. g32 d8 ~ ( d16 es f g) | f8 r a,16( bes c d) |
  es8 ~ ( es16 d c bes a g) | f8 r r g'8 ~ ( | g16 f es d c bes a g) |
}

melody = { \global \melodyBars \melodyBars \bar "|." }

chordTies = \relative c'' {
  <d f>8 <d f> <c es>16 ~ <es g> <d f>8 | <d f>16 <c es> <bes d> <c es> <c es>16 ~ <es g> <d f>8 |
  <bes d>8 <bes d> <a c>16 ~ <c es> <bes d>8 | <d f>8 <d f> <c es>16 ~ <es g> <d f>8 |
  <bes d>8 <bes d> <a c>16 ~ <c es> <bes d>8 |
}

upper = \relative c'' {
  \global
  \chordTies <d f>4 r | \break \chordTies <d f>4 r | \break \chordTies <bes d>4 r \bar "|."
}

bassBar = \relative c { bes8 d f d | }

lower = \relative c {
  \clef bass \global
  \repeat unfold 5 \bassBar bes4 r | \repeat unfold 5 \bassBar bes4 r | \repeat unfold 5 \bassBar bes4 r \bar "|."
}

\score {
  <<
    \new Staff \melody
    \new PianoStaff <<
      \new Staff \upper
      \new Staff \lower
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
