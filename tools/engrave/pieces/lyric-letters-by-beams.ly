\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Night Song"
  subtitle = "lyric letters beside beamed groups, fingerings over beams"
  composer = "test page"
  tagline = ##f
}

global = { \key d \major \time 3/4 }

voice = \relative c' {
  \global \autoBeamOff
  fis4 g fis8 e | fis4 r r8 g |
  fis8[ b d] cis b[ a] | g4 g r |
  a8[ b cis] d cis[ b] | a4 fis r | \break
  fis8[ a d] cis b[ a] | g4 \tuplet 3/2 { g8[ fis e] } d4 |
  e8[ fis g] a g[ fis] | e4 e r |
  d8[ fis a] d cis[ b] | a2. \bar "|."
}

words = \lyricmode {
  Lei -- se Tö -- ne der Brust,
  weckt stets nicht Nacht -- wind euch,
  Ton dort hin -- aus,
  schlägt nachts stets sacht, ich ruf nichts
  trägt nicht, was es sagt,
  hört stets nicht das Licht,
  fern.
}

upper = \relative c' {
  \global
  <d fis>2 <d fis>4 | <d fis>2. |
  \stemUp <d fis>8[ <d fis> <d fis> <d fis> <cis e> <cis e>] | <b d>2 \stemNeutral r4 |
  \stemUp <cis e>8[ <cis e> <cis e> <d fis> <cis e> <d fis>] | <cis e>2 \stemNeutral r4 |
  \stemUp fis'8[ a^\markup \finger "3" d] cis b[ a] | \tuplet 3/2 { g8[ fis e] } d4 d |
  e8[ fis^\markup \finger "5" g] a g[ fis] | e2 \stemNeutral r4 |
  \stemUp <d, fis>8[ <d fis> <d fis> <d fis> <e g> <e g>] | <d fis>2. \bar "|."
}

lower = \relative c {
  \global \clef bass
  d2 a4 | d2. | b2 g4 | g2 r4 |
  a2 a4 | a2 r4 | b2 g4 | e2 fis4 |
  a2 a4 | a2 r4 | b2 a4 | d2. \bar "|."
}

\score {
  <<
    \new Staff = "voice" { \new Voice = "v" \voice }
    \new Lyrics \lyricsto "v" \words
    \new PianoStaff <<
      \new Staff = "upper" \upper
      \new Staff = "lower" \lower
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
