\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Sparse Later Meters"
  subtitle = "eight staves; the second system's new meter printed on three of them"
  composer = "test page"
  tagline = ##f
}

% The meter change opening the second system is left out on five staves,
% as a worn print or a noisy scan leaves it readable on a few only.
hide = { \once \omit Staff.TimeSignature }

part = #(define-music-function (pitch shown) (ly:pitch? boolean?)
  #{
    \relative $pitch {
      \time 4/4
      c4 d e f | g f e d | c e g e | c1 | \break
      $(if shown #{ #} hide) \time 3/4
      e4 d c | d e f | e d c | c2. \bar "|."
    }
  #})

\score {
  \new StaffGroup <<
    \new Staff { \clef treble \part c'' ##t }
    \new Staff { \clef treble \part a' ##f }
    \new Staff { \clef treble \part f' ##f }
    \new Staff { \clef treble \part c' ##t }
    \new Staff { \clef bass \part c ##f }
    \new Staff { \clef bass \part a, ##f }
    \new Staff { \clef bass \part f, ##t }
    \new Staff { \clef bass \part c, ##f }
  >>
  \layout { indent = 0 }
  \midi { \tempo 4 = 96 }
}
