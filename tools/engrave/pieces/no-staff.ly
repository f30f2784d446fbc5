\version "2.24.0"
#(set-default-paper-size "letter")

\header { tagline = ##f }

\markup \column {
  \fontsize #6 "Preface"
  \vspace #2
  \wordwrap { These pages hold no music: only words, set in lines long enough to cross the middle of the page, so that a search for staff lines meets text and nothing else. }
  \vspace #1
  \wordwrap { A rule under this paragraph is one line, not five. }
  \vspace #1
  \draw-hline
}
