\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Ties Off Lines"
  subtitle = "two voices: dotted notes on staff lines tied to the next note, the tie ending off the line"
  composer = "test page"
  tagline = ##f
}

global = { \key f \major \time 6/8 }

upper = {
  \global
  << \fixed c'' { \voiceOne a,4. ~ a,8 r8 c8 | bes,4. ~ bes,8 r8 a,8 | g,4. ~ g,8 r8 f,8 | a,4. ~ a,8 r8 r8 | \break
                  f4. ~ f8 r8 d8 | c4. ~ c8 r8 bes,8 | a,4. ~ a,8 r8 g,8 | f,2. }
     \\ \fixed c' { \voiceTwo e4. ~ e8 s4 | g4. ~ g8 s4 | d4. ~ d8 s4 | f4. ~ f8 s4 |
                    d'4. ~ d'8 s4 | g4. ~ g8 s4 | f4. ~ f8 s4 | c2. } >> \bar "|."
}

lower = {
  \clef bass \global
  << \fixed c { \voiceOne g4. ~ g8 r8 a8 | d4. ~ d8 r8 f8 | b,4. ~ b,8 r8 c8 | f4. ~ f8 r8 r8 |
                a4. ~ a8 r8 f8 | e4. ~ e8 r8 g8 | c4. ~ c8 r8 bes,8 | a,2. }
     \\ \fixed c, { \voiceTwo c'4. ~ c'8 s4 | bes4. ~ bes8 s4 | g4. ~ g8 s4 | f4. ~ f8 s4 |
                    d'4. ~ d'8 s4 | c'4. ~ c'8 s4 | f4. ~ f8 s4 | f2. } >> \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff { \upper }
    \new Staff { \lower }
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
