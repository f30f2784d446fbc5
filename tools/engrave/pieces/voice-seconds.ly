\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Voice Seconds"
  subtitle = "two voices a second apart: stems in one column, chords of both voices, shared heads"
  composer = "test page"
  tagline = ##f
}

music = \relative c'' {
  \clef treble \key c \major \time 4/4
  << { e4 d c b | d4 e f e | c8 d e f g4 f | e1 | \break
       <e g>4 <f a> <e g> <d f> | <e g>4 <d f> <c e>2 | g'8 f e d <e g>4 <d f> | <c e>1 | \break
       c4 c d d | e8 f g e c2 | <c e>4 <c e> <d f> <d f> | e2 c | \break
       f4 e d2 | e4 f g e | d4 c b c | c1 } \\
     { d4 c b a | c4 d e d | b8 c d e f4 e | d1 |
       <c d>4 <d e> <c d> <b c> | <c d>4 <b c> <a b>2 | f'8 e d c <c d>4 <b c> | <a b>1 |
       c4 c d d | e8 f g e c2 | <c e>4 <c e> <d f> <d f> | e2 c |
       e4 d c2 | d4 e f d | c4 b a b | b1 } >>
  \bar "|."
}

\score {
  \new Staff \music
  \layout { }
  \midi { \tempo 4 = 96 }
}
