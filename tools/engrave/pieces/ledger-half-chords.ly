\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ledger Half Chords"
  subtitle = "half-note chords whose outer heads hang on ledger lines; the worn page thickens the ink"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  <c f a>2 <c a' c> | <c f bes>2 <c e g> | <a c f>2 <a d f> | <c f a>1 | \break
  <f a c>2 <e g c> | <c' f a>2 <c e a c> | <d f bes d>2 <c f a c> | <c, f a>1 | \break
  <c f>2 <c a'> | <a c e>2 <bes d f> | <c e g>2 <c f a> | <f a c>1 \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  <f a c>2 <f c' e> | <d f bes>2 <c e g c> | <f a c>2 <bes d f> | <f c' f>1 |
  <a c f>2 <c e g> | <f, a c f>2 <a c e a> | <bes d f bes>2 <a c f a> | <f a c>1 |
  <e, e'>2 <f f'> | <a, a'>2 <bes bes'> | <c c'>2 <c c'> | <f, f'>1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
