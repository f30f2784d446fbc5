\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Cross-Staff Beams"
  subtitle = "sixteenth groups that open with a note of the lower staff, under the right hand's beam; pairs"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \key a \major \time 6/8
  \change Staff = "down" \stemUp a,16[ \change Staff = "up" \stemDown cis' e cis] a'16[ cis,] \change Staff = "down" \stemUp e,,16[ \change Staff = "up" \stemDown cis'' e cis] a'16[ cis,] |
  \change Staff = "down" \stemUp fis,,16[ \change Staff = "up" \stemDown d'' fis d] a'16[ d,] \change Staff = "down" \stemUp e,,16[ \change Staff = "up" \stemDown cis'' e cis] a'16[ cis,] |
  \change Staff = "down" \stemUp d,,16[ \change Staff = "up" \stemDown b'' d b] gis'16[ b,] \change Staff = "down" \stemUp e,,16[ \change Staff = "up" \stemDown b'' d b] gis'16[ b,] |
  \resetRelativeOctave c'' \repeat unfold 6 { \change Staff = "down" \stemUp a,16[ \change Staff = "up" \stemDown cis'] } |
  \resetRelativeOctave c'' \change Staff = "down" \stemUp a,16[ \change Staff = "up" \stemDown cis' e cis] a'16[ cis,] a4. \bar "|."
}

lower = \relative c {
  \clef bass \key a \major \time 6/8
  \stemDown a4. a | d4. cis | b4. e, | a4. a | a4. a, \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
