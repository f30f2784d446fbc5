\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Scanned Menuet Rests"
  subtitle = "quarter rests in both hands, a change to five flats inside a line, whole chords stacked in thirds"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key g \major \time 3/4
  d4 r b | c r a | b8 a g4 r | r d' d | \break
  e4 r c | d r b | a8 g fis4 r | g r r \bar "||"
  \key des \major
  f4 r as | ges r es | f8 es des4 r | r as' as | \break
  bes4 r ges | as r f | es8 des c4 r | des r r \bar "||"
  \time 4/4
  <des f as>1 | <c es ges>1 | <bes des f>1 | <c es as>1 | <des f as>1 \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 3/4
  g4 r g' | fis r d | g, r r | r b' b |
  c4 r a | b r g | d r d' | g, r r \bar "||"
  \key des \major
  des4 r des' | c r as | des, r r | r f' f |
  ges4 r es | f r des | as r as' | des, r r \bar "||"
  \time 4/4
  <des, as'>1 | <as' es'>1 | <bes f'>1 | <as es'>1 | <des, as'>1 \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
