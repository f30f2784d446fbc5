\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ledger Chord Accidentals"
  subtitle = "chords with seconds on ledger lines, accidentals inside the chords"
  composer = "test page"
  tagline = ##f
}

global = { \key c \major \time 3/4 }

upper = \fixed c' {
  \global
  <bes, ees>4 <a, c f> <g, b, d> | <a, cis e>4 <bes, d f>2 | <f, a, bes, des>4 <e, gis, a, c> <g, bes, c ees> |
  <fis, a, b, dis>2 <g, bes, c>4 | \break
  <e' g' a' cis''>4 <f' a' bes' d''> <g' b' c'' e''> | <d' fis' g' b'>2 <ees' g' aes' c''>4 |
  <a c' d' f'>8 <bes d' ees' g'> <a c' d' f'>4 <gis b cis' e'> | <a' c'' e''>2. | \break
  <e, fis, a, c>4 <d, e, g, bes,> <c, ees, f, a,> | <b,, dis, e, g,>2 <bes,, des, ees, ges,>4 |
  <a' cis'' d'' fis''>4 <a' c'' d'' f''> <g' b' c'' e''> | <f' aes' bes' des''>2. \bar "|."
}

lower = \fixed c {
  \clef bass \global
  <c, e, f, a,>4 <d, fis, g, b,> <ees, g, aes, c> | <e, gis, a, cis>2 <f, a, bes, d>4 |
  <c' e' fis' a'>4 <d' f' g' bes'> <ees' ges' aes' c''> | <b d' e' gis'>2 <c' e' fis'>4 | \break
  <c, e, fis, a,>4 <b,, dis, e, g,> <bes,, d, ees, g,> | <a,, cis, d, fis,>2 <aes,, c, des, f,>4 |
  <g b c' e'>8 <fis ais b dis'> <g b c' e'>4 <f a bes d'> | <e gis a cis'>2. | \break
  <c, e, f, a,>4 <cis, e, fis, ais,> <d, f, g, bes,> | <ees, g, aes, c>2 <e, g, a, cis>4 |
  <c' e' f' a'>4 <b dis' e' gis'> <bes d' ees' g'> | <a c' d' f'>2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
