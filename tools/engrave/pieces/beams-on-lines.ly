\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Beams on Lines"
  subtitle = "sixteenth and thirty-second beams on and across the staff lines"
  composer = "test page"
  tagline = ##f
}

\layout {
  \context {
    \Voice
    % beams at the full slope of their notes
    \override Beam.damping = #0
  }
}

upper = \fixed c' {
  \clef treble \key c \major \time 2/4
  \stemDown g'16 a' b' c'' d'' c'' b' a' | \stemUp c16 d e f g f e d |
  \stemNeutral c16 e g c' e' g' c'' g' | \stemDown a'32 b' c'' d'' e'' d'' c'' b' a' g' f' e' d' e' f' g' | \break
  \stemUp d8. e16 f g a8 | c32 d e f g a b c' b a g f e d c b, |
  \stemDown c''16 a' f' d' b g e c | \stemNeutral c'4 r | \break
  \stemDown e'16 g' b' g' f'32 a' c'' a' g' b' d'' b' | \stemUp e16 c a, c f32 d b, d g e c e |
  \stemDown b'8 g'16 e' \stemUp f16 a c' a | \stemNeutral d16 f a d' f' d' a f | \break
  \stemDown f''32 e'' d'' c'' b' a' g' f' \stemUp e d c b, a, b, c d |
  \stemDown a'16 c'' e'' c'' \stemUp a,16 c e c | \stemNeutral g8 b d' g' | c'2 \bar "|."
}

lower = \fixed c {
  \clef bass \key c \major \time 2/4
  \stemDown b16 c' d' e' d' c' b a | \stemUp c,16 d, e, f, g, f, e, d, |
  \stemNeutral g,,16 b,, d, g, b, d g d | \stemDown c'32 d' e' f' e' d' c' b a b c' d' c' b a g |
  \stemUp f,8. g,16 a, b, c8 | e,32 f, g, a, b, c d e d c b, a, g, f, e, d, |
  \stemDown e'16 c' a f d b, g, e, | \stemNeutral c4 r | \break
  \stemDown g16 b d' b a32 c' e' c' b d' f' d' | \stemUp g,16 e, c, e, a,32 f, d, f, b, g, e, g, |
  \stemDown d'8 b16 g \stemUp a,16 c e c | \stemNeutral f,16 a, c f a f c a, |
  \stemDown a'32 g' f' e' d' c' b a \stemUp g, f, e, d, c, d, e, f, |
  \stemDown c'16 e' g' e' \stemUp c,16 e, g, e, | \stemNeutral g,8 b, d g | c2 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
