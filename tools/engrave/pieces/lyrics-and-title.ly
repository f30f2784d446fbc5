\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 22)

\header {
  title = "Morning Song"
  composer = "test page"
  tagline = ##f
}

melody = \relative c' {
  \clef treble \key c \major \time 4/4
  \tempo "Allegro"
  c4 d e f | g a g f | e d e c | \break
  d2 d2 | e4 f g a | g f e d | \break
  c d e f | g1 | a4 g f e | \break
  d e f g | e d c d | c1 \bar "|."
}

verseOne = \lyricmode {
  Sing a -- long the hap -- py way, o -- ver hills we go,
  Wal -- king in the sum -- mer light, sing -- ing as we go,
  Ev -- ery bird is sing -- ing now, mor -- ning song.
}

verseTwo = \lyricmode {
  Lift your voice and come with me, down the val -- ley road,
  Car -- ry all the song we know, far a -- way from home,
  Ev -- ery heart is light -- er now, see the sun.
}

\score {
  <<
    \new Staff { \new Voice = "tune" \melody }
    \new Lyrics \lyricsto "tune" \verseOne
    \new Lyrics \lyricsto "tune" \verseTwo
  >>
  \layout {
    \context { \Lyrics \override LyricSpace.minimum-distance = #2.0 }
  }
  \midi { \tempo 4 = 120 }
}
