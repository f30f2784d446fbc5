\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Morning Hymn"
  subtitle = "verses between the staves"
  composer = "test page"
  tagline = ##f
}

global = { \key f \major \time 4/4 }

soprano = \relative c'' {
  \global
  a4 a g f | bes2 a | g4 a bes c | a2 g |
  f4 g a bes | c2 a | bes4 a g g | f1 | \break
  c'4 c d c | bes2 a | g4 g a bes | c2 c |
  d4 c bes a | g2 f4( e) | f g a g | f1 \bar "|."
}

alto = \relative c' {
  \global
  f4 f e f | f2 f | e4 f g g | f2 e |
  d4 e f f | f2 f | f4 f e e | c1 |
  f4 f f f | f2 f | e4 e f g | a2 a |
  bes4 a g f | e2 d4( c) | d e f e | c1 \bar "|."
}

tenor = \relative c' {
  \global
  c4 c c a | d2 c | c4 c d e | c2 c |
  a4 c c d | c2 c | d4 c c bes | a1 |
  a4 a bes a | d2 c | c4 c c d | e2 f |
  f4 f d c | c2 a4( g) | a c c bes | a1 \bar "|."
}

bass = \relative c {
  \global
  f4 f c d | bes2 f' | c4 f e c | f2 c |
  d4 c f bes, | a2 f' | bes,4 c c c | f1 |
  f4 f bes, f' | bes,2 f' | c4 c f e | a2 f |
  bes,4 f' g a | c2 d,4( c) | d c f c | f1 \bar "|."
}

verseOne = \lyricmode {
  Now the morn -- ing light is break -- ing,
  all the hills are bright and new,
  and the birds in song a -- wak -- ing
  call the fields to wake with dew.
}

verseTwo = \lyricmode {
  Let the val -- leys ring with sing -- ing,
  let the riv -- ers run with praise,
  ev -- ery bell its greet -- ing ring -- ing
  through the length of all our days.
}

\score {
  \new ChoirStaff <<
    \new Staff = "women" <<
      \new Voice = "soprano" { \voiceOne \soprano }
      \new Voice = "alto" { \voiceTwo \alto }
    >>
    \new Lyrics \lyricsto "soprano" { \set stanza = "1." \verseOne }
    \new Lyrics \lyricsto "soprano" { \set stanza = "2." \verseTwo }
    \new Staff = "men" <<
      \clef bass
      \new Voice = "tenor" { \voiceOne \tenor }
      \new Voice = "bass" { \voiceTwo \bass }
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
