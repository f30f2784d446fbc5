\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Thin Lines"
  subtitle = "a small piano staff with thin lines and ledger lines"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \time 4/4
  c8 e g c e g c e | d, f a d f a d f | c,, g' c e g c e g | <c,, e g c>1 |
  a'8 c e a c e a c | g,, b d g b d g b | c,,1 | <c e g c>1 \bar "|."
}

lower = \relative c, {
  \clef bass \time 4/4
  c8 g' c e c g c, g' | d a' d f d a d, a' | e b' e g e b e, b' | c,1 |
  a8 e' a c a e a, e' | g, d' g b g d g, d' | c,1 | <c c'>1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \with { \override StaffSymbol.thickness = #0.5 } \upper
    \new Staff \with { \override StaffSymbol.thickness = #0.5 } \lower
  >>
  \layout { }
  \midi { \tempo 4 = 100 }
}
