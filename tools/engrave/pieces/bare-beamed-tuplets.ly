\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Bare Beamed Tuplets"
  subtitle = "fives, threes, sixes and sevens of short notes under one beam, the number without a bracket"
  composer = "test page"
  tagline = ##f
}

melody = \fixed c' {
  \clef treble \key f \major \time 4/4
  \override TupletBracket.bracket-visibility = ##f
  \tuplet 5/4 { f16 g a bes c' } \tuplet 5/4 { d' c' bes a g } f4 a |
  \tuplet 3/2 { g16 a bes } c'8 \tuplet 3/2 { d'16 c' bes } a8 g2 |
  \tuplet 6/4 { f16 a c' f' c' a } \tuplet 6/4 { g bes d' g' d' bes } a2 |
  \tuplet 7/8 { c'32 d' e' f' g' a' bes' } c''4 \tuplet 5/4 { a'16 g' f' e' d' } c'4 | \break
  \tuplet 5/4 { c''16 d'' e'' f'' g'' } f''4 \tuplet 5/4 { e''16 d'' c'' bes' a' } g'4 |
  \tuplet 3/2 { a''16 g'' f'' } e''8 \tuplet 3/2 { d''16 e'' f'' } g''8 a''4 f'' |
  \tuplet 6/4 { c''16 a' f' c'' f'' a'' } \tuplet 6/4 { bes'' g'' e'' c'' e'' g'' } f''2 |
  d''4 \tuplet 7/8 { a''32 g'' f'' e'' d'' c'' bes' } a'4 \tuplet 5/4 { d''16 e'' f'' g'' a'' } | \break
  \tuplet 5/4 { bes'16 a' g' f' e' } f'4 \tuplet 3/2 { g'16 a' bes' } c''8 \tuplet 3/2 { d''16 c'' bes' } a'8 |
  \tuplet 6/4 { g'16 f' e' d' e' f' } g'4 \tuplet 5/4 { a'16 bes' c'' d'' e'' } f''4 |
  f'1 \bar "|."
}

\score {
  \new Staff \melody
  \layout { }
  \midi { \tempo 4 = 72 }
}
