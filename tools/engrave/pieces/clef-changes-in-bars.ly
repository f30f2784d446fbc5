\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Clef Changes In Bars"
  subtitle = "small treble clefs inside the left hand's bars and back to bass, chords under them"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key bes \major \time 3/4
  d''4 c'' bes' | a'2 g'4 | f'4 g' a' | bes'2. | \break
  c''4 d'' es'' | f''2 d''4 | c''4 bes' a' | bes'2. | \break
  g'4 a' bes' | c''2 a'4 | bes'4 c'' d'' | es''2. | \bar "|."
}

lower = {
  \clef bass \key bes \major \time 3/4
  bes,4 \clef treble <d' f'>4 <fis' a'> | <g' bes'>4 \clef bass d4 g, | c4 \clef treble <e' g'>8 <f' a'> <e' c''>4 | \clef bass bes,2. |
  f,4 \clef treble <c' es' a'>4 <d' f' bes'> | <es' g' c''>4 \clef bass f4 bes, | es4 \clef treble <g' bes'>4 <f' a'> | \clef bass bes,2. |
  es4 \clef treble <g' bes'>8 <a' c''> <bes' d''>4 | <a' c''>4 \clef bass f4 c | d4 \clef treble <f' a'>4 <fis' a'> | \clef bass <g, g>2. |
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
