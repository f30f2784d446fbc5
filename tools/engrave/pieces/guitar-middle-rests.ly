\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Guitar Middle Rests"
  subtitle = "a middle voice whose rests stand in the staff, between the upper voice's rests and the bass"
  composer = "test page"
  tagline = ##f
}

% Written as printed: the octave clef sounds them an octave lower.
upper = {
  \voiceOne
  \tuplet 6/4 { r16 d'' b' f' d'' b' } \omit TupletNumber \omit TupletBracket
  \tuplet 6/4 { r16 d'' b' f' d'' b' } |
  \tuplet 6/4 { r16 e'' c'' f' e'' c'' r16 e'' c'' f' e'' c'' } |
  \tuplet 6/4 { r16 g'' d'' b' g'' d'' r16 a'' f'' c'' a'' f'' } |
  \tuplet 6/4 { r16 b'' f'' d'' b'' f'' r16 f'' d'' b' f'' d'' } | \break
  \tuplet 6/4 { r16 c''' a'' f'' c''' a'' r16 c''' a'' f'' c''' a'' } |
  \tuplet 6/4 { r16 d'' b' f' d'' b' r16 e'' c'' f' e'' c'' } |
  \tuplet 6/4 { r16 g'' e'' b' g'' e'' r16 a'' f'' c'' a'' f'' } |
  \tuplet 6/4 { r16 b'' f'' d'' b'' f'' r16 d'' b' f' d'' b' } |
  \set fingeringOrientations = #'(left)
  r8 <e'' g''-4>8[ <d'' f''-3> <c'' e''-2>] | r8 <e'' g''-4>8[ <f'' a''-3> <e'' g''-2>] \bar "|."
}

middle = {
  \voiceTwo \override Rest.staff-position = #-2
  r8 f'4 f'8 | r8 f'8 r8 f'8 | r8 b'4 c''8 | r8 d''8 r8 b'8 |
  r8 f''4 f''8 | r8 f'8 r8 f'8 | r8 b'8 r8 c''8 | r8 d''8 r8 f'8 | s2 | s2 |
}

bass = {
  \voiceFour
  b4 b | a4 a | g4 f | b4 b |
  a4 a | b4 a | e'4 f | b4 b | c'8 g4. | c'8 b4. |
}

\score {
  \new Staff {
    \clef "treble_8" \time 2/4
    \transpose c c, << \new Voice \upper \new Voice \middle \new Voice \bass >>
  }
  \layout { }
  \midi { \tempo 4 = 60 }
}
