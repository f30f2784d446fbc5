\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Broken Slurs"
  subtitle = "slurs over and under the staff, each from a note to one of its pitch"
  composer = "test page"
  tagline = ##f
}

melody = {
  \clef treble \key g \major \time 4/4
  \stemDown g''4^( a'' b'' g'') | g''8^( fis'' e'' fis'' g'' a'' b'' g'') |
  \stemUp d'4_( e' fis' d') | d'8_( e' fis' g' a' g' fis' d') |
  \stemDown a''2^( g''4 a'') | g''8^( a'' b'' c''' b'' a'' fis'' g'') | \break
  \stemUp e'4_( d' c' e') | d'8_( c' d' e' fis' e' c' d') |
  \stemDown a''4^( b'' c''' a'') | b''2^( a''4 b'') |
  \stemUp e'2_( d'4 e') | d'8_( e' fis' g' fis' e' fis' d') | \break
  \stemDown fis''4^( g'' a'' fis'') | a''8^( g'' fis'' e'' fis'' g'' b'' a'') |
  \stemUp c'4_( d' e' c') | g'1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 96 }
}
