\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ties Over Lower Voice"
  subtitle = "eighths tied over the other voice's sixteenths a second or third away"
  composer = "test page"
  tagline = ##f
}

global = { \key a \major \time 6/8 }

upper = {
  \global
  << { \voiceOne cis''4 e''8 ~ e''8[ d'' cis''] | b'4 d''8 ~ d''8[ cis'' b'] |
       a'4 cis''8 ~ cis''8[ b' a'] | gis'4 b'8 ~ b'8[ a' gis'] | \break }
     \\ { \voiceTwo a'16[ e' a' e' b' cis''] a'16[ e' b' e' a' e'] |
          gis'16[ e' gis' e' a' b'] gis'16[ e' a' e' gis' e'] |
          fis'16[ d' fis' d' gis' a'] fis'16[ d' gis' d' fis' d'] |
          e'16[ b e' b fis' a'] e'16[ b fis' b e' b] } >>
  << { \voiceOne e''16[ a'' e'' a'' e'' d''] e''16[ a'' e'' a'' e'' a''] |
       d''16[ gis'' d'' gis'' d'' b'] d''16[ gis'' d'' gis'' d'' gis''] |
       cis''16[ fis'' cis'' fis'' cis'' b'] cis''16[ fis'' cis'' fis'' cis'' fis''] |
       a'2. }
     \\ { \voiceTwo a'4 b'8 ~ b'8[ cis'' a'] | gis'4 a'8 ~ a'8[ b' gis'] |
          fis'4 gis'8 ~ gis'8[ a' fis'] | e'2. } >> \bar "|."
}

lower = {
  \clef bass \global
  a,4. e,4. | e,4. e,4. | d,4. d,4. | e,4. e,4. |
  cis4. cis4. | e,4. e,4. | d,4. d,4. | a,,2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff { \upper }
    \new Staff { \lower }
  >>
  \layout { }
  \midi { \tempo 4 = 80 }
}
