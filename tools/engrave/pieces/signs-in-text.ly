\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Signs in Text"
  subtitle = "dynamics, accents, pedal marks, fermatas and trills between the staves"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 4/4
  \tempo "Andante"
  g4\pp-> a-> b2\fermata |
  c4\p-^ b-^ a2\trill |
  d4\mf-> c b-> a |
  g2\f\fermata d'2\sfz-> | \break
  e4\p-- d-- c2\trill |
  b4\ff-^ a-^ g2\fermata |
  a4\mp-> b-> c-> d-> |
  g,1\pp\fermata |
  \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 4/4
  g2\sustainOn d'\sustainOff |
  e2\sustainOn c\sustainOff |
  b2\sustainOn d\sustainOff |
  g,2\sustainOn g'\sustainOff |
  c2\sustainOn e\sustainOff |
  d2\sustainOn b\sustainOff |
  c2\sustainOn d\sustainOff |
  g,1\sustainOn\fermata |
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
