\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Clef Lines"
  subtitle = "C, G and F clefs on every line they take, the tenor's octave G clef, clef changes inside measures"
  composer = "test page"
  tagline = ##f
}

voice = {
  \set Staff.explicitClefVisibility = #end-of-line-invisible
  \set Staff.explicitKeySignatureVisibility = #end-of-line-invisible
  \clef soprano \key d \major \time 4/4
  d'4 e' fis' g' | a' b' cis'' d'' | e''2 d''4 cis'' | d''1 | \break
  \clef mezzosoprano \key g \major
  a4 b c' d' | e' fis' g' a' | b'2 a'4 fis' | g'1 | \break
  \clef baritone \key bes \major
  bes,4 c d es | f g a bes | c'2 \clef soprano bes'4 a' | bes'1 | \break
  \clef varbaritone \key g \major
  c4 d e fis | g a b c' | d'4 c' b a | g1 | \break
  \clef french \key d \major
  g'4 a' b' cis'' | d'' e'' fis'' g'' | a''2 g''4 fis'' | d''1 | \break
  \clef subbass \key f \major
  f,4 g, a, bes, | c d e f | g2 f4 e | f1 | \break
  \clef "treble_8" \key g \major
  c4 d e fis | g a b c' | d' e' fis' d' | g1 | \break
  \clef bass \key bes \major
  c4 es \clef treble g' c'' | es''4 c'' \clef bass g c | es4 g \clef soprano c'' es'' | g''2 \clef bass c2 \bar "|."
}

\score {
  \new Staff \voice
  \layout { }
  \midi { \tempo 4 = 96 }
}
