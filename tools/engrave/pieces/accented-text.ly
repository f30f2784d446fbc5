\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 22)

\header {
  title = "Gymnopédie"
  subtitle = "Très lent et grave"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key d \major \time 3/4
  fis2. | e4 d cis | b2 cis4 | d2. | \break
  a2 b4 | cis2 d4 | e2 fis4 | d2. \bar "|."
}

verse = \lyricmode {
  Là où l'é -- té pâ -- lit, mè -- ne
  nos pas vers la mer bleue.
}

\score {
  <<
    \new Staff { \new Voice = "tune" \melody }
    \new Lyrics \lyricsto "tune" \verse
  >>
  \layout {
    \context { \Lyrics \override LyricSpace.minimum-distance = #2.0 }
  }
  \midi { \tempo 4 = 60 }
}
