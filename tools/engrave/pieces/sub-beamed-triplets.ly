\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Sub-beamed Triplets"
  subtitle = "a dotted eighth and a triplet of thirty-seconds under one beam; measures with no barline"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key d \major \time 2/4
  d8.[ \tuplet 3/2 { cis32 b a] } \tuplet 3/2 { g8[ fis e] } |
  \omit TupletNumber \omit TupletBracket
  fis8.[ \tuplet 3/2 { e32 d cis] } \tuplet 3/2 { d8[ a' fis] } |
  e'8.[ \tuplet 3/2 { d32 cis b] } \tuplet 3/2 { a8[ gis a] } |
  \tuplet 3/2 { b32[ cis d } e8.] \tuplet 3/2 { fis8[ e d] } |
  cis4 r | \break
  a8.[ \tuplet 3/2 { b32 cis d] } \tuplet 3/2 { e8[ fis g] } |
  \tuplet 3/2 { fis8[ e d] } g,8.[ \tuplet 3/2 { a32 b cis] } |
  d8.[ \tuplet 3/2 { e32 fis g] } \tuplet 3/2 { a8[ fis d] } |
  \tuplet 3/2 { a32[ b cis } d8.] \tuplet 3/2 { e8[ cis a] } |
  d2 | \break
  \tuplet 3/2 { a8[ b cis] } d4 \bar "" | \tuplet 3/2 { e8[ fis g] } \tuplet 3/2 { fis8[ e d] } |
  \tuplet 3/2 { cis8[ d e] } a,4 \bar "" | \tuplet 3/2 { b8[ cis d] } \tuplet 3/2 { e8[ d cis] } |
  d2 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
