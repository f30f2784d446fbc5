\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Dynamics by Stems"
  subtitle = "p, pp, f, mf, sf and sfz pressed against stem ends, heads and beams, above and below the staff"
  composer = "test page"
  tagline = ##f
}

% Pull a dynamic onto the stem end or head beside it.
near = #(define-music-function (dy) (number?)
  #{ \once \override DynamicText.extra-offset = #(cons 0.2 dy) #})

upper = \relative c'' {
  \clef treble \key d \major \time 4/4
  \near #-1.2 a4^\pp a8 a \near #-1.2 a4^\p b |
  \near #-1.2 g4^\f a \near #-1.2 fis4^\mf e |
  \near #1.2 <d fis a d>8_\pp q q q \near #1.2 <e g b e>8_\p q q q |
  \near #1.2 <d' fis a>4_\sf q \near #1.2 <cis e a>4_\sfz q | \break
  \near #-1.2 b,4^\sfz b8 a \near #-1.2 g4^\sf fis |
  \near #1.2 d'4_\f cis \near #1.2 b4_\mf a |
  \near #0.6 fis4_\pp \near #0.6 g_\p \near #0.6 a_\f \near #0.6 b_\mf |
  \near #-0.8 d,4^\pp \near #-0.8 e^\p \near #-0.8 fis^\f \near #-0.8 g^\sfz |
  \bar "|."
}

lower = \relative c {
  \clef bass \key d \major \time 4/4
  \near #-1.2 d4^\pp a' \near #-1.2 d,4^\p a' |
  \near #1.2 <fis' a d>8_\f q q q \near #1.2 <g b d>8_\mf q q q |
  \near #-1.2 d,2^\pp \near #-1.2 cis^\p |
  \near #1.2 a'4_\sf g \near #1.2 fis4_\sfz e |
  \near #-1.2 g,4^\f a8 b \near #-1.2 c4^\sfz d |
  \near #1.2 <e g b>4_\pp q \near #1.2 <fis a d>4_\p q |
  d1 |
  d,1 |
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
