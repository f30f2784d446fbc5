\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ledger Thirds"
  subtitle = "chords of thirds, filled and hollow, whose heads meet on ledger lines above and below the staves"
  composer = "test page"
  tagline = ##f
}

upper = \fixed c'' {
  \clef treble \key d \major \time 3/4
  <g b>4 <a c'> <b d'> | <fis a>8 <g b> <a cis'> <b d'> <a cis'>4 |
  <e g>4 <g b> <fis a> | <b d'>2. | \break
  <g b>8 <e g> <a cis'> <fis a> <b d'> <g b> | <a cis'>4. <g b>8 <fis a>4 |
  <e g b>4 <g b d'> <a cis' e'> | <fis a d'>2. | \break
  <cis, e,>2 <a,, cis,>4 | <cis, e,>2. | <b,, d,>2 <cis, e,>4 | <d, fis,>2. \bar "|."
}

lower = \fixed c {
  \clef bass \key d \major \time 3/4
  <e, g,>4 <c, e,> <d, fis,> | <b,, d,>8 <c, e,> <d, fis,> <e, g,> <c, e,>4 |
  <g,, b,,>4 <a,, cis,> <b,, d,> | <d, fis,>2. |
  <e, g,>8 <c, e,> <a,, cis,> <b,, d,> <g,, b,,> <a,, cis,> | <b,, d,>4. <c, e,>8 <d, fis,>4 |
  <e, g,>4 <c, e,> <a,, cis,> | <d, fis,>2. |
  <e, g,>2 <cis, e,>4 | <e, g,>2. | <d, fis,>2 <e, g,>4 | <d, fis,>2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
