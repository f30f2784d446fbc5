\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Repeat Split Rests"
  subtitle = "measures split by repeat signs, the next section opening with rests after the dots"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key ees \major \time 3/4
  \partial 4 bes8 g |
  ees4 g bes | c2 bes4 | aes g f | ees4 r8 \bar ":|.|:" g8 bes ees |
  d4 c bes | aes2 g4 | f4 ees d | ees4 r8 \bar ":|.|:" bes8 d f |
  g4 f ees | d2 c4 | bes4 c d | ees4 r8 \bar ":|.|:" r8 g4 |
  f4 ees d | c2 bes4 | aes'4 g f | ees4 r8 \bar ":|.|:" \key ees \minor
  r8 bes'8( ges) | f4( ees) f | ges4 r8 \bar ":|.|:" des'8( bes ges) |
  f4( ges) bes8( des) | ees,4 r8 \bar ":|."
}

lower = \relative c {
  \clef bass \key ees \major \time 3/4
  \partial 4 r4 |
  ees4 bes' g | aes2 g4 | f4 bes bes, | ees4 ees,8 \bar ":|.|:" r8 r4 |
  bes''4 aes g | f2 ees4 | bes4 c bes | ees,4 r8 \bar ":|.|:" r8 r4 |
  ees'4 aes bes | bes2 aes4 | g4 aes bes | ees,4 r8 \bar ":|.|:" r4. |
  bes'4 c bes | aes2 g4 | f4 bes bes, | ees4 r8 \bar ":|.|:" \key ees \minor
  r4. | <bes' ges>4 r r | <bes ges>4 ges,8 \bar ":|.|:" r8 r4 |
  r8 <des' aes f>8( <des aes>4) r | <ges, bes>4 r8 \bar ":|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 120 }
}
