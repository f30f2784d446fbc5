\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Naturals after Rests"
  subtitle = "a measure opening with a rest over a low note, then a natural on the key's own line or space"
  composer = "test page"
  tagline = ##f
}

music = {
  \clef "treble_8" \key f \major \time 3/4
  << { r16 b16 f' a' f' b f' b r b r b | r16 b d' gis' d' b d' b r b r b |
       r16 c' e' a' e' c' e' c' r c' r c' | r16 b d' gis' d' b d' b r b r b | \break
       r8 b8 d' f' d' b | r16 b d' gis' d' b d' b r b r b |
       r16 c' e' a' e' c' e' c' r c' r c' | r4 b8 d' b4 | \break
       \key bes \major
       r16 e'16 g' bes' g' e' g' e' r e' r e' | r16 e' g' c'' g' e' g' e' r e' r e' |
       r8 e'8 g' bes' g' e' | r16 e' a' c'' a' e' a' e' r e' r e' | } \\
     { d4 r d'8 b, | e,4 r e'8 b, | a,4 r e'8 c | e,4 r d'8 b, |
       g,4 r d'8 b, | e,4 r e'8 b, | a,4 r e'8 c | e,4 r d'8 b, |
       c4 r g'8 c | c4 r g'8 c | c4 r bes8 c | f,4 r a8 f | } >>
  \bar "|."
}

\score {
  \new Staff \music
  \layout { }
  \midi { \tempo 4 = 72 }
}
