\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Words Under Beams"
  subtitle = "groups of seven sixteenths stem down over words set above the lower staff"
  composer = "test page"
  tagline = ##f
}

upper = \relative c''' {
  \clef treble \key bes \major \time 4/4
  g16[ d fis bes, e, b' fis] r16 e'16[ bes d bes f d' bes d,]~ |
  d4 r16 g'16[ d fis bes, e, b' fis] d4 |
  f'16[ c es a, d, a' es] r16 d'16[ a c a es c' a c,]~ |
  c4 r16 f'16[ c es a, d, a' es] c4 \bar "|."
}

lower = \relative c' {
  \clef bass \key bes \major \time 4/4
  \once \override TextScript.extra-offset = #'(0 . -0.6)
  b8^\markup { \dynamic pp \italic subito } cis8. d16 c4 g8 d'4 |
  g,1 |
  \once \override TextScript.extra-offset = #'(0 . -0.6)
  a8^\markup { \dynamic pp \italic subito } b8. c16 bes4 f8 c'4 |
  f,1 \bar "|."
}

\score {
  \new PianoStaff \with {
    \override StaffGrouper.staff-staff-spacing =
      #'((basic-distance . 12) (minimum-distance . 12) (padding . 1) (stretchability . 0))
  } <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
