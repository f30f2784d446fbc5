\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Crossed Voice Triplets"
  subtitle = "crossed voices in one chord column, then triplets opened by a rest or unnumbered"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key aes \major \time 3/4
  <ees'' c'''>4 \tuplet 3/2 { r8 <c' aes'> <ees' c''> } \tuplet 3/2 { <aes' c''> <ees'' c'''> <f'' c'''> } |
  << { <aes'' f'''>4 } \\ { <f'' c'''>4 } >> \tuplet 3/2 { r8 <c' aes'> <ees' c''> } \once \omit TupletNumber \tuplet 3/2 { <aes' c''> <ees'' c'''> <f'' c'''> } |
  << { <aes'' f'''>4 } \\ { <f'' c'''>4 } >> \tuplet 3/2 { r8 <c' aes'> <ees' c''> } \once \omit TupletNumber \tuplet 3/2 { <aes' c''> <ees'' c'''> <aes' c''> } |
  << { <g'' ees'''>4 } \\ { <ees'' bes''>4 } >> \tuplet 3/2 { r8 <bes g'> <des' bes'> } \once \omit TupletNumber \tuplet 3/2 { <g' bes'> <des'' bes''> <ees'' bes''> } | \break
  << { <g'' ees'''>4 } \\ { <ees'' bes''>4 } >> \tuplet 3/2 { r8 <bes g'> <des' bes'> } \once \omit TupletNumber \tuplet 3/2 { <g' bes'> <des'' bes''> <g' bes'> } |
  << { <aes'' f'''>4 } \\ { <f'' c'''>4 } >> \tuplet 3/2 { r8 <c' aes'> <ees' c''> } \once \omit TupletNumber \tuplet 3/2 { <aes' c''> <ees'' c'''> <f'' c'''> } |
  <ees'' c'''>4 \tuplet 3/2 { r8 <c' aes'> <ees' c''> } \tuplet 3/2 { r8 <aes' c''> <ees'' c'''> } |
  <c'' aes''>2. \bar "|."
}

lower = {
  \clef bass \key aes \major \time 3/4
  aes,4 <ees aes c'> <c ees aes> | f,4 <f aes c'> <c f aes> |
  des4 <f aes des'> <f aes> | ees4 <g bes des'> <g bes> |
  ees4 <g bes des'> <g bes> | f,4 <f aes c'> <aes c'> |
  aes,4 <ees aes c'> <c ees aes> | aes,2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 120 }
}
