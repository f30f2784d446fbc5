\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Dotted Voices"
  subtitle = "dotted and double-dotted chords, seconds among dotted heads, dots of lower voices on lines"
  composer = "test page"
  tagline = ##f
}

upper = \fixed c' {
  \clef treble \key f \major \time 4/4
  <f a c'>4.. <e g>16 <d f a>2 | <c e g>2.. f8 | <a, c f>4. <bes, c>8 <a, c>2 |
  <g bes c' e'>2.. <f a>8 | \break
  << { c'4. bes8 a4.. g16 | f2.. e8 | d'4. c'8 bes4. a8 | g2. r4 | \break
       a4.. bes16 c'4. d'8 | e'2.. d'8 | c'4. bes8 a4.. g16 | f1 | \break
       g8. a16 bes8.. c'32 d'4.. c'16 | c'8. bes16 a4. r8 g4 |
       c'8.. bes32 a4.. g16 f8. e16 | f2. r4 } \\
     { f4. g8 f4. e8 | d2.. c8 | f4.. e16 d4. c8 | <c e>2. r4 |
       f4. e8 <f a>4.. g16 | <c g>2.. f8 | e4. d8 c4.. bes,16 | <a, c>1 |
       <c e>4. <bes, d>8 <a, c>4.. bes,16 | f4.. e16 d4 c8. bes,16 |
       <a, c>4.. <g, bes,>16 <f, a,>4. <e, g,>8 | <f, a,>2. r4 } >>
  \bar "|."
}

lower = \fixed c {
  \clef bass \key f \major \time 4/4
  f,4.. g,16 <f, c>2 | <c, c>2.. d,8 | f,4. g,8 a,2 | <c, c>2.. f,8 |
  << { f4. g8 a4.. g16 | f2.. a8 | g4. f8 e4. d8 | c2. r4 |
       d4. e8 f4.. e16 | e2.. d8 | c4. d8 e4.. c16 | c1 |
       c4.. d16 e8. f16 g4 | f4.. e16 d4. c8 | a8.. g32 f4. e8 d4 | c2. r4 } \\
     { f,2.. g,8 | d,2. e,4 | g,2.. f,8 | c,2.. c,8 |
       d,4.. e,16 f,4. e,8 | c,2.. d,8 | c,4.. d,16 e,4. e,8 | f,1 |
       <e, g,>2.. <f, a,>8 | <d, f,>4. <e, g,>8 <f, a,>2 | <f, c>4.. <e, c>16 <f, c>2 | <f, a,>2. r4 } >>
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
