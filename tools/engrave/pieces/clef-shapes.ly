\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 17)

\header {
  title = "Clef Shapes"
  subtitle = "square C clefs, G, F and C clefs on their other lines, octave G clefs, changed inside each line"
  composer = "test page"
  tagline = ##f
}

voice = {
  \set Staff.explicitClefVisibility = #end-of-line-invisible
  \clef varC \key f \major \time 4/4
  f4 g a bes | c' d' e' f' | g'2 \clef tenorvarC f'4 e' | d'1 | \break
  c4 d e f | g a bes c' | d'2 \clef french d'''4 c''' | bes''1 | \break
  a''4 g'' f'' e'' | d'' e'' f'' g'' | a''2 \clef "treble_8" a4 g | f1 | \break
  g4 a bes c' | d' c' bes a | g2 \clef subbass g,4 a, | bes,1 | \break
  c4 bes, a, g, | f, g, a, bes, | c2 \clef varbaritone c4 d | e1 | \break
  f4 g a bes | c' bes a g | f2 \clef baritonevarC f4 g | a1 | \break
  bes4 a g f | e f g a | bes2 \clef "treble^8" c'''4 d''' | e'''1 | \break
  f'''4 e''' d''' c''' | bes'' c''' d''' e''' | f'''2 \clef soprano f''4 e'' | d''1 | \break
  c''4 bes' a' g' | f' g' a' bes' | c''2 \clef mezzosoprano c''4 bes' | a'1 | \break
  g'4 f' e' d' | c' d' e' f' | g'2 \clef altovarC g'4 f' | e'1 | \break
  d'4 c' bes a | g a bes c' | d'2 \clef tenor d'4 c' | bes1 | \break
  a4 g f e | d e f g | a2 \clef baritone a4 g | f1 | \break
  e4 d c bes, | a, bes, c d | e2 \clef bass e4 d | c1 | \break
  c4 d e f | g2 \clef "treble_8" g4 a | bes4 c' \clef treble d''4 e'' | f''1 \bar "|."
}

\score {
  \new Staff \voice
  \layout { }
  \midi { \tempo 4 = 96 }
}
