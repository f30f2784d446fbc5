\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Cross-Staff Groups"
  subtitle = "eighth and sixteenth groups beamed between the staves of a piano staff, stems both ways"
  composer = "test page"
  tagline = ##f
}

up = \change Staff = "up"
down = \change Staff = "down"

upper = \relative c'' {
  \clef treble \key g \major \time 2/4
  s2 | s2 | s2 | s2 |
  g8 b d b | s2 | s2 | c2 \bar "|."
}

lower = \relative c {
  \clef bass \key g \major \time 2/4
  g8[ \up d'' \down b, \up g''] | c,,8[ \up e' \down g, \up c'] |
  d,,16[ \up fis' a \down d,,] g,16[ \up b' d \down g,,] |
  c16[ e \up g' c] \down d,,16[ fis \up a' d] |
  \down g,4 d |
  \up <g' b>8[ \down g,, \up <a'' c> \down d,,] |
  \up b''16[ d \down g,,, d] \up c''16[ e \down c,, e] |
  g,2 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
