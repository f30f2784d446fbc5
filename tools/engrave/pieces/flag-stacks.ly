\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Flag Stacks"
  subtitle = "unbeamed eighths, sixteenths and thirty-seconds on every line and space"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key c \major \time 2/4 \autoBeamOff
  d'8 e' f' g' | a' b' c'' d'' | e'' f'' g'' f'' | \break
  d'16 e' f' g' a' b' c'' d'' | e'' f'' g'' f'' e'' d'' c'' b' | \break
  d'32 e' f' g' a' b' c'' d'' d''4 | e''32 f'' g'' f'' e'' d'' c'' b' b'4 | \break
  d'8. e'16 f'8. g'16 | a'8. b'16 c''8. d''16 | e''8. f''16 g''8. f''16 | \break
  e'8 f'16[ g'] a'8 b'16[ c''] | d''8[ c''] b' a' | g'16[ f' e' d'] e'8 f' | g'4 r4 \bar "|."
}

lower = {
  \clef bass \key c \major \time 2/4 \autoBeamOff
  f,8 g, a, b, | c d e f | g a b a | \break
  f,16 g, a, b, c d e f | g a b a g f e d | \break
  f,32 g, a, b, c d e f f4 | g32 a b a g f e d d4 | \break
  f,8. g,16 a,8. b,16 | c8. d16 e8. f16 | g8. a16 b8. a16 | \break
  g,8 a,16[ b,] c8 d16[ e] | f8[ e] d c | b,16[ a, g, f,] g,8 a, | b,4 r4 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
