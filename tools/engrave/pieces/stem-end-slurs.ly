\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Stem End Slurs"
  subtitle = "slurs over stem-up notes and beams, under stem-down notes, from a rest"
  composer = "test page"
  tagline = ##f
}

global = { \key g \major \time 4/4 }

upper = \relative c'' {
  \global
  \stemUp g4^( a b c) | d,8^( e fis g a b c d) | \stemNeutral b4( a) g2 |
  \stemUp e4^( fis g a) | b8^( a g fis) g2 | \stemNeutral r4 d'( c b) |
  \stemDown d4_( c b a) | g'8_( fis e d) c_( b a g) | \stemNeutral r4( b c d) \break
  \stemUp r4^( d, e fis) | << { \voiceOne b8( c d e d c b a) } \new Voice { \voiceTwo g2 fis } >> \oneVoice |
  \stemUp g4^( a b r) | \stemNeutral a1 \bar "|."
}

lower = \relative c {
  \clef bass \global
  \stemDown d4_( e fis g) | a2 d, | \stemUp g,8^( a b c d4) d |
  c4^( d e fis) | g1 | \stemNeutral r8( g fis e d2) |
  \stemUp g,4^( a b c) | d2 d | \stemNeutral g,1 |
  \stemDown r4_( d' c b) | a2 d, | r8( g a b c4) d | d1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
