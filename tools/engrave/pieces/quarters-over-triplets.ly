\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Quarters over Triplets"
  subtitle = "an upper voice of quarters, halves and rests over eighth triplets numbered in the first measure only"
  composer = "test page"
  tagline = ##f
}

trip = \relative c' {
  \tuplet 3/2 { <e g>8 c <e g> } \tuplet 3/2 { <e g>8 c <e g> }
  \tuplet 3/2 { <f a>8 c <f a> } \tuplet 3/2 { <f a>8 c <f a> }
}
bare = \relative c' {
  \omit TupletNumber
  \tuplet 3/2 { <e g>8 c <e g> } \tuplet 3/2 { <e g>8 c <e g> }
  \tuplet 3/2 { <f a>8 c <f a> } \tuplet 3/2 { <f a>8 c <f a> }
}

upper = \relative c'' {
  \clef treble \key f \major \time 4/4
  << { c2 c2 } \\ \trip >> |
  << { r4 g'4 c4 r4 } \\ \bare >> |
  << { a2 ~ a4 r4 } \\ \bare >> |
  << { r4 bes4 d4 r4 } \\ \bare >> | \break
  << { c1 } \\ \bare >> |
  << { r4 g4 c4 r4 } \\ \bare >> |
  << { f,2 bes2 } \\ \bare >> |
  c1 \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  c2 f | c1 | f2 c | bes1 | c1 | c1 | f2 a | <f, c'>1 |
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
