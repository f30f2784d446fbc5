\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Three Voice Columns"
  subtitle = "a half note and a quarter stem down side by side under an upper voice"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  << \new Voice { \voiceOne <c f c'>2 a'4. g8 | f2 a4 c | bes4. a8 g2 | f1 | \break
                  <c f c'>2 a'4. g8 | g2 bes4. a8 | a4 g f e | f1 \bar "|." }
     \new Voice { \voiceTwo s2 c4 b | s1 | s2 c4 bes | s1 |
                  s2 c4 b | s2 d4 c | s1 | s1 }
     \new Voice { \voiceFour s2 f2 | s1 | s2 e2 | s1 |
                  s2 f2 | s2 g2 | s1 | s1 } >>
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  <f a>2 <d f> | <f a c>2 <a c> | <c, g'>2 <c e> | <f, f'>1 |
  <f' a>2 <d f> | <bes d>2 <c e> | <c e>2 <c g'> | <f, c' f>1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
