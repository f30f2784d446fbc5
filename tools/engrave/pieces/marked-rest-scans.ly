\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Marked Rest Scans"
  subtitle = "rests of many measures between barlines under rehearsal marks, tied notes over and under the staff"
  composer = "test page"
  tagline = ##f
}

part = \relative c'' {
  \clef treble \key f \major \time 6/8
  \set Score.rehearsalMarkFormatter = #format-mark-circle-letters
  \compressMMRests { R2.*4 } \mark \default |
  \compressMMRests { R2.*15 } |
  f8 e d c4. |
  \compressMMRests { R2.*16 } \mark \default |
  \compressMMRests { R2.*15 } |
  a'4. g | \break
  \set Score.rehearsalMarkFormatter = #format-mark-box-letters
  \compressMMRests { R2.*9 } \mark \default |
  \compressMMRests { R2.*16 } |
  c,8 d e f4. |
  \compressMMRests { R2.*19 } \mark \default |
  \compressMMRests { R2.*6 } |
  c,4.~ c~ | c c~ | c c | a''4.~ a~ | a2. | f4. c \bar "|."
}

\score {
  \new Staff \part
  \layout { }
  \midi { \tempo 4 = 120 }
}
