\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Rests Beside Long Notes"
  subtitle = "two voices on a staff, one resting beside the other's whole or half note"
  composer = "test page"
  tagline = ##f
}

music = {
  \clef treble \key c \major \time 4/4
  << { r4 e'' f'' g'' | r2 e''4 d'' | g''1 | a''2 g'' |
       r8 e'' f''4 g''2 | c''1 | \break
       r4 d'' e'' c'' | f''2 e'' | r2 d''4 e'' | c''1 } \\
     { c'1 | c'2 e' | r4 e' f' g' | r2 f'4 e' |
       d'1 | r4 g' a'8 g' f'4 |
       e'1 | r2 g'4 a' | f'2 g' | r4 e' d' c' } >> \break
  \clef bass \key es \major
  << { r4. des'8 c'4 r8 g | r2 g4 bes | es'1 | d'2 c' |
       s4. des'8 c'4 r8 g | r4 bes c' d' } \\
     { e1 | c2 es | r4 g, as, bes, | r2 as,4 g, |
       e1 | bes,1 } >>
  \bar "|."
}

\score {
  \new Staff \music
  \layout { }
  \midi { \tempo 4 = 96 }
}
