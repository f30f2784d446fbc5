\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Shared Head Ties"
  subtitle = "a head struck by a sixteenth stem up and a flagged eighth stem down, the eighth tied over to the next"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key a \major \time 6/8
  << { d''16[ a'' fis'' a''] fis''[ a''] fis''16[ b'' a'' b''] fis''[ b''] } \\
     { \tieUp d''8~ d''[ b' a'] b'4 } >> |
  << { b'16[ gis'' e'' gis''] e''[ gis''] e''16[ a'' cis''' a''] e''[ a''] } \\
     { \tieUp b'8~ b'[ gis' fis'] gis'4 } >> |
  << { gis'16[ e'' b' e''] cis''[ e''] b'16[ e'' gis' e''] b'[ e''] } \\
     { \tieUp gis'8~ gis'[ e' fis'] e'4 } >> |
  << { d''16[ a'' fis'' a''] fis''[ a''] cis''4. } \\
     { \tieUp d''8~ d''[ b'] a'4. } >> \bar "|."
}

lower = {
  \clef bass \key a \major \time 6/8
  d,4. e, | e,4. e, | d,4. a,, | d,4. a,, \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
