\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Lyrics Under Clefs"
  subtitle = "long first words of each line start under the clef; eighth pairs beamed wide apart"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 3/4
  g8[ a] b[ c] d4 | e8[ d] c[ b] a4 | b8[ c] d[ e] fis4 | g2. | \break
  d8[ e] fis[ g] a4 | g8[ fis] e[ d] c4 | b8[ a] g[ fis] a4 | g2. \bar "|."
}

words = \lyricmode {
  Wonderfully sorrowfully glittering whispering shining |
  Everlasting thundering memorable wandering glory |
  Melancholy shimmering beautiful tenderly longing |
  Night |
  Faithfully gathering everything murmuring gently |
  Marvelously trembling remembering wonderful evening |
  Lingering wearily softening silently sleeping |
  Rest |
}

\score {
  <<
    \new Staff \new Voice = "v" \melody
    \new Lyrics \lyricsto "v" \words
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
