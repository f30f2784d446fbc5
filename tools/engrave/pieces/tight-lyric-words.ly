\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 20)

\header {
  title = "Tight Lyric Words"
  composer = "test page"
  tagline = ##f
}

melody = \relative c'' {
  \clef treble \key g \major \time 3/4
  \partial 8 d,16. e32 |
  g8 fis g a b( a) | g4 e8 d d16. e32 g8 |
  b8 a b c d( c) | \break
  b4. r8 d,16. e32 a8 |
  b8. c16 d8 b a( g) | e4 d8 e g a | \break
  b8( a) g e d16. e32 fis8 | g2 r8 d16. e32 |
  g8 fis g a b c | \break
  d4( b8) a g e |
  d8 e g a b( a) | g2. \bar "|."
}

verseOne = \lyricmode {
  'Tis the last rose of sum -- mer, __ left bloom -- ing a -- lone; all her
  love -- ly com -- pan -- ions are fad -- ed and gone. No flow -- er of
  kin -- dred, no rose -- bud is nigh, to re -- flect back her blush -- es,
  or give sigh for sigh. So soon may I fol -- low when friend -- ships
}

verseTwo = \lyricmode {
  I'll not leave thee, thou lone one, to pine on the stem; Oh! the
  love -- ly are sleep -- ing, go sleep thou with them. Thus kind -- ly I
  scat -- ter thy leaves o'er the bed, where thy mates of the gar -- den
  lie scent -- less and dead. Who would in -- hab -- it this bleak world a -- lone?
}

\score {
  <<
    \new Staff { \new Voice = "tune" \melody }
    \new Lyrics \lyricsto "tune" \verseOne
    \new Lyrics \lyricsto "tune" \verseTwo
  >>
  \layout {
    % The words take no part in the spacing: it is the notes' alone, so
    % close syllables stand a letter's gap apart, as in a tight print.
    \context { \Lyrics \override LyricText.extra-spacing-width = #'(+inf.0 . -inf.0) }
    \context {
      \Score
      \override SpacingSpanner.common-shortest-duration = #(ly:make-moment 1/8)
      \override NonMusicalPaperColumn.line-break-permission = ##f
    }
  }
  \midi { \tempo 4 = 90 }
}
