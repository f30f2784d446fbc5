\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Round Dance"
  subtitle = "repeats and endings"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key f \major \time 2/4
  \repeat volta 2 {
    c8 a f a | bes g e g | a f c f | g4 c, |
    c'8 a f a | bes g e g | a c bes g |
  }
  \alternative {
    { f4 c | }
    { f4 r | }
  }
  \repeat volta 2 {
    a8 bes c a | bes c d bes | c d e c | f4 c |
    d8 c bes a | g a bes g |
  }
  \alternative {
    { a4 c | }
    { f,4 r | }
  }
  \repeat volta 2 { e8 f g a | bes a g f | e g c e | f2 | }
  \repeat volta 2 { a,8 g f e | d f a d | c bes a g | f2 | }
  c'8 a f a | bes g e g | a f c e | f2 \bar "|."
}

\score {
  \new Staff \with { instrumentName = "Oboe" } \melody
  \layout { }
  \midi { \tempo 4 = 100 }
}
