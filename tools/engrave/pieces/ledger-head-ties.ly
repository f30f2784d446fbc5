\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Ledger Head Ties"
  subtitle = "tied chords with heads on ledger lines, on staves with thick lines and wide spacing"
  composer = "test page"
  tagline = ##f
}

global = { \key c \major \time 6/8 }

upper = \relative c' {
  \global
  c16( d e f g a b c b a g f) | e16( f g a b c d e d c b a) |
  <g, c>8( <a d> <b e>) <a c fis>4. | g16( a b c d e f g f e d c) | \break
  <b d>8( a) r <c e a>4 ~ <c e a>8 | a16( b c d e f g a g f e d) |
  c16( d e f g a b c b a g f) | <g, c e>2. \bar "|."
}

lower = \relative c {
  \clef bass \global \autoBeamOff
  r8 <ees bes' ees>8-> ~ <ees bes' ees> r r r | r8 <d a' d>8-> ~ <d a' d> r <e b' e>8 ~ <e b' e> |
  a,16( e) r8 r <c' g' c>8 ~ <c g' c> r | r8 <f c' f>8-> ~ <f c' f> r r r | \break
  r8 <d a' e'>8 ~ <d a' e'> r <ees bes' ees>8-> ~ <ees bes' ees> |
  r8 <e b' e>8-> ~ <e b' e> r r r | r8 <d a' d>8-> ~ <d a' d> r <c g' c>8 ~ <c g' c> | <c g' c>2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout {
    \context { \Staff \override StaffSymbol.thickness = #1.5 }
    \context { \Score \override SpacingSpanner.base-shortest-duration = #(ly:make-moment 1/64) }
  }
  \midi { \tempo 4 = 96 }
}
