\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Cross-Staff Arpeggios"
  subtitle = "arpeggios through both staves of a piano system, after barlines and inside measures"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key e \major \time 2/4
  <gis b e>4\arpeggio <gis b e>\arpeggio | <a cis fis>4 <a cis e>8 <gis b e> |
  <fis a dis>4\arpeggio <e gis b e>\arpeggio | <e gis cis>2\arpeggio |
  <gis b e>8 <a cis fis> <b dis gis>4\arpeggio | <cis e a>4\arpeggio <b dis fis>\arpeggio |
  <a cis e>4 <gis b e>\arpeggio | <gis b e>2\arpeggio |
  <e gis b>4\arpeggio <fis a dis>4\arpeggio | <gis b e>8 r <a cis fis>4\arpeggio |
  <b dis fis b>4\arpeggio <b e gis b>\arpeggio | <gis b e>2 \bar "|."
}

lower = \relative c {
  \clef bass \key e \major \time 2/4
  <e, b' e>4\arpeggio <e b' gis'>\arpeggio | <fis cis' a'>4 <a e'>8 <gis e'> |
  <b fis' b>4\arpeggio <e, b' e>\arpeggio | <a e' a>2\arpeggio |
  e'8 fis <gis b>4\arpeggio | <a, e' a>4\arpeggio <b fis' b>\arpeggio |
  <cis e a>4 <e, b' e>\arpeggio | <e b' e>2\arpeggio |
  <e b' e>4\arpeggio <b fis' b>\arpeggio | e8 r <fis cis' a'>4\arpeggio |
  <b, fis' b>4\arpeggio <e b' e>\arpeggio | <e b' e>2 \bar "|."
}

\score {
  \new PianoStaff \with { connectArpeggios = ##t } << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
