\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Piano Conflicting Meters"
  subtitle = "a later system's new meter read differently on its two staves"
  composer = "test page"
  tagline = ##f
}

% The lower staff prints another fraction than the meter in force, as a
% misread digit gives it.
misprint = #(define-music-function (n d) (integer? integer?)
  #{ \once \override Staff.TimeSignature.before-line-breaking =
       #(lambda (grob) (ly:grob-set-property! grob 'fraction (cons n d))) #})

\score {
  \new PianoStaff <<
    \new Staff \relative c'' {
      \clef treble \time 4/4
      c4 d e f | g f e d | c e g e | c1 | \break
      \time 3/4
      e4 d c | d e f | e d c | c2. | \break
      \time 2/4
      g4 a | b c | d b | c2 \bar "|."
    }
    \new Staff \relative c {
      \clef bass \time 4/4
      c2 g | c e | g c, | c1 |
      \misprint 3 8 \time 3/4
      c2. | g | c4 e g | c,2. |
      \misprint 6 8 \time 2/4
      e2 | g | f4 g | c,2 \bar "|."
    }
  >>
  \layout { indent = 0 }
  \midi { \tempo 4 = 96 }
}
