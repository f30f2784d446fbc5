\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Nested Chord Ties"
  subtitle = "three- and four-note chords with seconds tied to the next chord: the inner ties nest between the outer ones"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 6/8 }

upper = \relative c'' {
  \global
  r8 <g cis e>4 ~ <g cis e>8 <g cis e>4 | r8 <a b d fis>4 ~ <a b d fis>8 <a b d fis>4 |
  r8 <fis a b d>4 ~ <fis a b d>8 <fis a b d>4 | r8 <e g a cis>4 ~ <e g a cis>8 <e g a cis>4 | \break
  \time 2/4
  r8 <a, cis e>8 ~ <a cis e> <a cis e> | r8 <b d fis>8 ~ <b d fis> <b d fis> |
  r8 <d e g>8 ~ <d e g> <d e g> | <cis d fis>2 ~ | <cis d fis>4 r | \break
  r8 <fis a b>8 ~ <fis a b> <fis a b> | r8 <e fis a>8 ~ <e fis a> <e fis a> |
  <d e g b>2 ~ | <d e g b>4 <d fis a>4 | <cis e g a>2 ~ | <cis e g a>2 \bar "|."
}

lower = \relative c {
  \clef bass \global
  a,8 <e'' a cis>4 ~ <e a cis>8 <e a cis>4 | d,,8 <fis' a b d>4 ~ <fis a b d>8 <fis a b d>4 |
  b,8 <fis' b d>4 ~ <fis b d>8 <fis b d>4 | a,8 <g' a cis>4 ~ <g a cis>8 <g a cis>4 | \break
  \time 2/4
  r8 <a, d>8 ~ <a d> <a d> | r8 <b d>8 ~ <b d> <b d> |
  r8 <a e'>8 ~ <a e'> <a e'> | <d, fis a>2 ~ | <d fis a>4 r | \break
  r8 <g b d>8 ~ <g b d> <g b d> | r8 <a cis d>8 ~ <a cis d> <a cis d> |
  <g a cis e>2 ~ | <g a cis e>4 <fis a d>4 | <a, e' g a>2 ~ | <a e' g a>2 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
