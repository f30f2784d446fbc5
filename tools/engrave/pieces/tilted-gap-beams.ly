\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Tilted Gap Beams"
  subtitle = "left-hand eighth chords beamed stem up, rising close under the right hand's staff"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key f \major \time 6/8
  c4. a4 c8 | f4 e8 d4 c8 | bes4. g4 bes8 | e4 d8 c4 bes8 |
  a4. c4 f8 | e4 d8 c4 bes8 | a4 g8 f4 a8 | c4. r4 r8 | \break
  c4. a4 c8 | f4 e8 d4 c8 | bes4. g4 bes8 | e4 d8 c4 bes8 |
  a4. c4 f8 | e4 d8 c4 bes8 | a4 g8 f4 a8 | c4. r4 r8 | \break
  c4. a4 c8 | f4 e8 d4 c8 | bes4. g4 bes8 | e4 d8 c4 bes8 |
  a4. c4 f8 | e4 d8 c4 bes8 | a4 g8 f4 a8 | f4. r4 r8 \bar "|."
}

lower = {
  \clef bass \key f \major \time 6/8
  f,8[ <f a> <f a>] c[ <g bes> <g bes>] | f,8[ <f a> <f a>] bes,[ <f bes> <f bes>] |
  c8[ <g bes> <g bes>] c[ <e g> <g bes>] | c8[ <e c'> <e c'>] c[ <g bes> <g bes>] |
  f,8[ <f a> <f a>] a,[ <f a> <f a>] | c8[ <g bes> <g bes>] e[ <g bes> <g c'>] |
  f,8[ <f a> <f a>] c[ <g bes> <g bes>] | f,8[ <f a> <a c'>] f,4. |
  f,8[ <f a> <f a>] c[ <g bes> <g bes>] | f,8[ <f a> <f a>] bes,[ <f bes> <f bes>] |
  c8[ <g bes> <g bes>] c[ <e g> <g bes>] | c8[ <e c'> <e c'>] c[ <g bes> <g bes>] |
  f,8[ <f a> <f a>] a,[ <f a> <f a>] | c8[ <g bes> <g bes>] e[ <g bes> <g c'>] |
  f,8[ <f a> <f a>] c[ <g bes> <g bes>] | f,8[ <f a> <a c'>] f,4. |
  f,8[ <f a> <f a>] c[ <g bes> <g bes>] | f,8[ <f a> <f a>] bes,[ <f bes> <f bes>] |
  c8[ <g bes> <g bes>] c[ <e g> <g bes>] | c8[ <e c'> <e c'>] c[ <g bes> <g bes>] |
  f,8[ <f a> <f a>] a,[ <f a> <f a>] | c8[ <g bes> <g bes>] e[ <g bes> <g c'>] |
  f,8[ <f a> <f a>] c[ <g bes> <g bes>] | f,8[ <f a> <a c'>] f,4. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff { \stemUp \lower }
  >>
  \layout {
    \context {
      \PianoStaff
      \override StaffGrouper.staff-staff-spacing =
        #'((basic-distance . 8) (minimum-distance . 8) (padding . 0) (stretchability . 0))
    }
  }
  \midi { \tempo 4 = 96 }
}
