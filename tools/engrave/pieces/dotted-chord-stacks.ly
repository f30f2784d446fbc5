\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Dotted Chord Stacks"
  subtitle = "dotted chords stem up, their heads in neighbouring spaces, at the start of measures and systems"
  composer = "test page"
  tagline = ##f
}

upper = \relative c' {
  \clef treble \key aes \major \time 3/4
  <ees aes c>4. <c aes'>8 <c aes'> <ees c'> | <aes c f>4. <aes c>8 <aes c> ees' |
  <f, aes c>4. <f aes>8 <f aes> <aes c> | <f aes>4. g8 aes bes | \break
  <ees, aes c ees>4. aes8 aes <c ees> | <c ees g>4. <c ees>8 <c ees> g' |
  <ees, g bes>4. <ees g>8 <ees g> bes' | <aes c f>4. <aes c>8 <aes c> f' | \break
  <ees, aes c>4. <c aes'>8 <c aes'> <ees c'> | <des f bes>4. <des f>8 <des f> bes' |
  <f aes c>4. <f aes>8 <f aes> <aes c> | <ees aes c>2. \bar "|."
}

lower = \relative c {
  \clef bass \key aes \major \time 3/4
  aes4 <ees' aes c> <c ees aes> | f,4 <f' aes c> <aes c> |
  des,4 <f aes des> <f aes> | des4 <f aes des> <f aes> |
  aes,4 <ees' aes c> <c ees aes> | ees,4 <ees' g bes> <g bes> |
  ees,4 <ees' g des'> <g des'> | f,4 <f' aes c> <aes c> |
  aes,4 <ees' aes c> <c ees aes> | bes,4 <f' bes des> <bes des> |
  des,4 <f aes des> <f aes> | aes,2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 120 }
}
