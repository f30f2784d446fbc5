\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Rests After Keys"
  subtitle = "systems whose upper staff opens with a rest right after the key, in 9/8"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key bes \major \time 9/8
  d4. c8 bes a bes4. | f'4. es8 d c d4. | c4. bes8 a g f4. | r4 r8 r4 r8 bes4. | \break
  r4 r8 d8 c bes a4. | bes4. c8 d es f4. | r4 r8 g,8 a bes c4. | d4. c8 bes a bes4. | \break
  r4 r8 f'8 es d c4. | bes4. a8 g f g4. | a4. bes8 c d es4. | d2. r4. \bar "|."
}

lower = \relative c {
  \clef bass \key bes \major \time 9/8
  bes8 f' d bes f' d bes f' d | bes8 f' d bes f' d bes f' d | f,8 c' a f c' a f c' a | bes8 f' d bes f' d bes4. |
  bes8 d f f4. f4. | bes,8 f' d bes f' d bes f' d | r4 r8 es4. es4. | f4. f,4. bes4. |
  f8 a c a4. a4. | g4. g4. g4. | f4. f4. f4. | bes,2. r4. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4. = 60 }
}
