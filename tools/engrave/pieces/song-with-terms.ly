\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 22)

\header {
  title = "Last Rose"
  poet = "J. Stevenson"
  tagline = ##f
}

melody = \relative c' {
  \clef treble \key c \major \time 4/4
  c4^\markup \italic "dolce" d e f | g a g f | e d e c | a4\< b c d\! | \break
  \once \override TextScript.self-alignment-X = #RIGHT
  \once \override TextScript.extra-offset = #'(-4 . 0)
  b4\>^\markup "Refrain" a b c\! | g a b c | e d^\markup \italic "a tempo" c d | \break
  c d e f | g1_\markup \italic "poco a poco dim." | a4 g f e | \break
  d e f g | e d c d | c1_\markup \italic "D.C. al Fine" \bar "|."
}

verseOne = \lyricmode {
  'Tis the last rose of sum -- mer, left bloo -- ming a -- lone,
  And from all her love -- ly com -- pa -- nions are fa -- ded and gone,
  No flower of her kin -- dred, no rose -- bud is nigh,
  To re -- flect back her blush -- es.
}

\score {
  <<
    \new Staff { \new Voice = "tune" \melody }
    \new Lyrics \lyricsto "tune" \verseOne
  >>
  \layout {
    \context { \Lyrics \override LyricSpace.minimum-distance = #2.0 }
  }
  \midi { \tempo 4 = 100 }
}
