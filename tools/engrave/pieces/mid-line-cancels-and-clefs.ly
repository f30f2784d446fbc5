\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Mid-line Cancels and Clefs"
  subtitle = "keys cancelled by naturals after single barlines; full-size and variant clef changes"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key aes \major \time 4/4
  aes4 bes c des | ees2 c |
  \key c \major
  b4 a e' d | e2 b |
  \key des \major
  f4 ees des c | bes2 aes |
  \key c \major
  a4 b d e | b2 a | \break
  \key ees \major
  g4 aes bes c | d2 bes |
  \key c \major
  e4 d b a | e'2 b |
  \once \override Staff.Clef.full-size-change = ##t
  \clef varC
  e,4 d c b | a2 e' |
  \once \override Staff.Clef.full-size-change = ##t
  \clef treble
  b'4 a e e | d1 \bar "|."
}

lower = \relative c {
  \clef bass \key aes \major \time 4/4
  aes2 ees | aes,1 |
  \key c \major
  e'2 a, | e'1 |
  \key des \major
  des2 aes | des,1 |
  \key c \major
  e'2 a, | b1 |
  \key ees \major
  ees2 bes | ees,1 |
  \key c \major
  a2 e' | b1 |
  \once \override Staff.Clef.full-size-change = ##t
  \clef tenorvarC
  e2 a | b1 |
  \once \override Staff.Clef.full-size-change = ##t
  \clef bass
  e,2 a, | d1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
