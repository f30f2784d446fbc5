\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Scanned Line Halves"
  subtitle = "half notes and dotted halves on the staff and ledger lines of both hands, beside quarters and eighths"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key es \major \time 3/4
  es2 g,4 | d'2. | bes2 f'4 | g,2 r4 | \break
  f'2 d4 | es8 g bes2 | g2 es4 | d2. | \break
  bes2 d4 | f,2 bes4 | es2 g4 | es2. | \break
  c,2 es4 | c2. | a''2 c4 | c2 r4 | c,,2 es4 | c2. \bar "|."
}

lower = \relative c {
  \clef bass \key es \major \time 3/4
  f,2 a4 | bes2 d4 | f2. | b,2 d4 |
  d2 f4 | g2 a4 | bes2. | f2 r4 |
  a,2 c4 | d2 f4 | g2 b,4 | es,2. |
  c''2 as4 | c2. | e,,2 g4 | e2 r4 | c''2 g4 | c2. \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
