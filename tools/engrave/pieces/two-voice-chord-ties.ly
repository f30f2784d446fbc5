\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Two-Voice Chord Ties"
  subtitle = "dotted chords of a lower voice tied over barlines and line breaks under a tied upper voice"
  composer = "test page"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble \time 6/8
  << { gis'8 e8. dis16 gis4. ~ | gis4 e8 dis8 b a } \\
     { <gis b>4. <gis b>4. ~ | <gis b>4. r4 r8 } >> |
  << { dis'4. ~ dis4 b8 } \\ { <dis, e g>4. ~ <dis e g>4. } >> |
  << { cis'4. ~ cis4 a8 } \\ { <cis, d fis>4. ~ <cis d fis>4. } >> |
  << { gis'8 e8. dis16 gis4. ~ } \\ { <gis, b>4. <e gis b>4. ~ } >> | \break
  << { gis'4 e8 dis8 b a } \\ { <e gis b>4. r4 r8 } >> |
  << { f'4. ~ f4 d8 } \\ { <f, g bes>4. ~ <f g bes>4. } >> |
  << { bes'4. ~ bes4 g8 } \\ { <bes, c ees>4. ~ <bes c ees>4. } >> |
  << { fis'4. ~ fis4. ~ } \\ { <fis, a cis>4. ~ <fis a cis>4. ~ } >> | \break
  << { fis'4. r4 r8 } \\ { <fis, a cis>4. r4 r8 } >> |
  << { e'4. ~ e4 cis8 } \\ { <e, fis ais>4. ~ <e fis ais>4. } >> |
  << { gis'2. } \\ { <gis, b dis>2. } >> \bar "|."
}

lower = \relative c {
  \clef bass \time 6/8
  <e b'>4. <e b'>4. ~ | <e b'>4. r4 r8 | <b fis'>4. ~ <b fis'>4. | <a e'>4. ~ <a e'>4. |
  <e' b'>4. <e b'>4. ~ | <e b'>4. r4 r8 | <bes f'>4. ~ <bes f'>4. | <aes ees'>4. ~ <aes ees'>4. |
  <fis cis'>4. ~ <fis cis'>4. ~ | <fis cis'>4. r4 r8 | <cis gis'>4. ~ <cis gis'>4. | <e b'>2. |
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4. = 60 }
}
