\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Voices and Rests"
  subtitle = "two voices on a staff, each with its own rests"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key c \major \time 4/4
  << { e''4 r d'' r | c''2 r | r4 d'' e'' f'' | e''1 | \break
       g''4 f'' r2 | e''4 r r d'' | c''8 d'' e''4 r2 | r1 | \break
       d''4 e'' f'' r | e''2 d'' | r2 c''4 b' | c''1 } \\
     { r2 b'4 g' | a'4 r g'2 | f'2 r | g'4 r a' r |
       b'4 a' g' a' | r2 g'4 r | a'2 r4 g' | c''1 |
       b'4 c'' a' g' | r4 g' g'2 | f'4 r r f' | e'1 } >>
  \bar "|."
}

lower = \relative c {
  \clef bass \key c \major \time 4/4
  c2 r | a4 r e'2 | d4 r r2 | c1 |
  c4 r c r | g'2 r | f4 r c2 | r2 c |
  d4 r d r | a'2 g | f4 r g2 | c,1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
