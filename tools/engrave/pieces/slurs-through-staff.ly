\version "2.24.0"
#(set-default-paper-size "letter")
#(set-global-staff-size 16)

\header {
  title = "Slurs Through The Staff"
  subtitle = "long slurs rising from under the staff across its lines over groups of three sixteenths after a rest"
  composer = "test page"
  tagline = ##f
}

upper = {
  \clef treble \key c \major \time 6/8
  \stemDown
  r16 c'16[( a' c'] r16 c'[ b' c'] r16 e'[ c'' e'] r16 e'[ e'' e'] r16 g'[ b'' g'] r16 b'[ e''' b']) |
  r16 d'16[( a' d'] r16 d'[ g' d'] r16 f'[ d'' f'] r16 f'[ f'' f'] r16 a'[ c''' a'] r16 b'[ f''' b']) |
  r16 c'16[( g' c'] r16 c'[ a' c'] r16 e'[ b' e'] r16 g'[ e'' g'] r16 b'[ g'' b'] r16 c''[ e''' c'']) | \break
  r16 c'16[( a' c'] r16 c'[ b' c'] r16 e'[ c'' e'] r16 g'[ e'' g'] r16 b'[ g'' b'] r16 c''[ d''' c'']) |
  r16 c'16[( b' c'] r16 c'[ a' c'] r16 f'[ c'' f'] r16 a'[ f'' a'] r16 c''[ a'' c''] r16 e''[ c''' e'']) |
  r16 d'16[( b' d'] r16 d'[ a' d'] r16 f'[ d'' f'] | r16 a'[ f'' a'] e''2) \bar "|."
}

lower = {
  \clef bass \key c \major \time 6/8
  e4. b,4. | f4. a,4. | b,4. e,4. | e4. d4. | c4. b,4. | e4. e,4. |
  a,4. b,4. | e4. g,4. | a,4. b,4. | c4. f,4. | b,4. b,4. | e2. \bar "|."
}

\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { \tempo 4 = 60 }
}
