\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Chord Naturals"
  subtitle = "naturals on the upper heads of chords, a third or fourth above a head without a sign"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key d \major \time 4/4
  <d f>4 <d fis> <b d f> <b d fis> | <a c>4 <a cis> <fis a c> <fis a cis> |
  <g c>4 <e g c> <d g b> <d fis a> | <d f>8 <d f> <b d f> <b d f> <a c> <a c> <g c> <g c> |
  <d' f>2 <a c>2 | <b d f>4 <fis a c> <e g c> <d fis a> |
  <d f>8 d f d <a c> a c a | <b d f>1 \bar "|."
}

lower = \relative c {
  \clef bass \key d \major \time 4/4
  <g b>4 <g c> <f a> <fis a> | <c e>4 <cis e> <c f> <c fis> |
  <g' c>2 <d a'> | d4 a d a |
  <g b>4 <g c> <f a> <fis a> | <c e>4 <cis e> <c f> <c fis> |
  d4 a d a | g1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
