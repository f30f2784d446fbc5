\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Accidentals After Clefs"
  subtitle = "a system's first note with its own sign where a key signature would stand"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key c \major \time 4/4
  c''8 d'' e'' f'' g''4 e'' | d''8 c'' b' a' g'2 | \break
  bes'8 c'' d'' bes' a'4 bes' | c''8 b' a' b' c''2 | \break
  cis''8 e'' g'' cis'' d''4 a' | b'8 c'' d'' c'' b'2 | \break
  fis''4 e''8 fis'' g''4 fis'' | e''8 f'' g'' f'' e''2 | \break
  \key f \major
  ees''8 f'' g'' ees'' d''4 c'' | e''8 f'' e'' d'' c''2 | \break
  aes'8 bes' c'' aes' g'4 f' | e'8 g' c'' bes' a'2 \bar "|."
}

lower = {
  \clef bass \key c \major \time 4/4
  c4 g, c e | g,2 b, | \break
  bes,4 f d bes, | b,2 g, | \break
  cis4 a, e cis | c2 e, | \break
  fis,4 a, d fis, | f,2 c | \break
  \key f \major
  ees4 bes, g, ees | e2 c | \break
  aes,4 f, c aes, | c2 f, \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
