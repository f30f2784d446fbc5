\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Violin Double Stops"
  subtitle = "octaves and triple stops, fingerings at stem ends, sharps inside stops, seconds, stems both ways"
  composer = "test page"
  tagline = ##f
}

violin = {
  \clef treble \key g \major \time 4/4
  \set fingeringOrientations = #'(up down)
  <e'-1 e''-3>2\f <fis'-1 fis''-3>4 <g'-1 g''-3> |
  << { b'2.\trill } \\ { b2. } >> r4 |
  <g'-1 g''-3>2 <a'-1 a''-3>4 <b'-1 b''-3> |
  <c''-1 c'''-3>4 <b'-1 b''-3> <a'-1 a''-3> <g'-1 g''-3> | \break
  <dis''-1 dis'''-3>2 <c''-1 c'''-3> |
  <b'-1 b''-3>4 <ais'-1 ais''-3> <b'-1 b''-3>2 |
  <eis'-1 cis''-3>2 <fis'-1 dis''-3> |
  << { d''2.\trill } \\ { d'2. } >> r4 | \break
  <g d' b'>4 <a e' c''> <b fis' d''> <c' g' e''> |
  <d' a' fis''>2 <g d' b'> |
  <a' b'>4 <g' a'> <fis' g'> <e' fis'> |
  <d' e'>4 b''8\f r <g d' b'>4 r | \break
  <d' d''>8 <e' e''> <fis' fis''> <g' g''> <a' a''>2 |
  <g' g''>8 <fis' fis''> <e' e''> <d' d''> <b b'>2 |
  << { e''2 dis'' } \\ { e'2 b } >> |
  <g d' b'>1 \bar "|."
}

\score {
  \new Staff \violin
  \layout { }
  \midi { \tempo 4 = 96 }
}
