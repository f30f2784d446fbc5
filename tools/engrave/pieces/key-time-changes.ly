\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Changing Fields"
  subtitle = "key and time changes"
  composer = "test page"
  tagline = ##f
}

\score {
  \new Staff \with { instrumentName = "Clarinet" } \relative c'' {
    \clef treble \key g \major \time 4/4
    g4 a b c | d2 b | c4 b a g | fis2 d \bar "||"
    \key f \major \time 3/4
    f4 g a | bes2 a4 | g f e | f2. | c'4 bes a | g2 c4 | a g f | f2. \bar "||"
    \key d \major \time 6/8
    d8 e fis g fis e | d4. a | b8 cis d e d cis | d4. r | fis8 e d cis b a | b4. e, | a8 b cis d e fis | d4. r \bar "||"
    \key bes \major \time 2/4
    bes8 c d bes | es d c bes | f'4 d | bes2 | \time 3/8 g8 a bes | c bes a | bes4. \bar "||"
    \key e \major \time 5/4
    e,4 fis gis a b | cis b a gis fis | e2 gis b4 | e1 r4 \bar "||"
    \key as \major \time 4/4
    as4 bes c des | es2 c | des4 c bes g | as1 \bar "|."
  }
  \layout { }
  \midi { \tempo 4 = 96 }
}
