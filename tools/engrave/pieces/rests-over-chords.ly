\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Rests Over Chords"
  subtitle = "an upper voice's rest raised over the top of a lower voice's chord, above the staff and high in it"
  composer = "test page"
  tagline = ##f
}

right = {
  \clef treble \key d \major \time 3/4
  << { r8 a''8 fis''8 d''8 e''4 | r8 g''8 e''8 cis''8 d''4 | r4 b''8 a''8 g''8 fis''8 | r8 d''8 e''8 fis''8 a''4 | \break
       r8 e''8 fis''8 g''8 a''4 | r4 a''8 g''8 fis''8 e''8 | r8 fis''8 e''8 d''8 cis''4 | r8 d''8 fis''8 a''8 d'''4 } \\
     { <fis' a' d'' fis''>4-- a'4 a'4 | <e' a' cis'' e''>4 g'4 a'4 | <d' g' b' d''>4 g'4 g'4 | <d' fis' a' d''>4-- fis'4 fis'4 |
       <cis' e' a' cis''>4 e'4 e'4 | <d' fis' a' fis''>4 d'4 cis'4 | <d' fis' a' d''>4-- fis'4 e'4 | <d' fis'>2. } >>
  \bar "|."
}

left = {
  \clef bass \key d \major \time 3/4
  d4 a,4 fis,4 | a,4 e,4 a,4 | g,4 d4 b,4 | d4 a,4 d4 |
  a,4 cis4 e4 | d4 fis4 a4 | b,4 a,4 a,4 | d2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \right
    \new Staff = "down" \left
  >>
  \layout { }
  \midi { \tempo 4 = 84 }
}
