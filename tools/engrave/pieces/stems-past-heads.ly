\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Stems Past Heads"
  subtitle = "ties, slurs, dynamics and words pressed against the head end of rising and falling stems"
  composer = "test page"
  tagline = ##f
}

% Push the next tie, slur, dynamic or word against the head end of the stem.
tieAt = #(define-music-function (dx dy) (number? number?)
  #{ \once \override Tie.extra-offset = #(cons dx dy) #})
slurAt = #(define-music-function (dx dy) (number? number?)
  #{ \once \override Slur.extra-offset = #(cons dx dy) #})
dynAt = #(define-music-function (dx dy) (number? number?)
  #{ \once \override DynamicText.extra-offset = #(cons dx dy) #})
wordAt = #(define-music-function (dx dy) (number? number?)
  #{ \once \override TextScript.extra-offset = #(cons dx dy) #})

upper = \relative c' {
  \clef treble \key f \major \time 4/4
  \stemUp \tieDown \slurDown
  \tieAt #0 #0.3 f4 ~ f \tieAt #0 #0.3 a ~ a |
  \slurAt #0 #0.3 g4 ( a bes c ) |
  \dynAt #1.0 #1.2 e,4_\p \dynAt #1.3 #1.2 f_\p \dynAt #0.7 #1.4 g_\f \dynAt #1.0 #1.4 a_\f |
  \wordAt #0.4 #1.3 bes4_\markup { \italic dolce } \wordAt #0.7 #1.3 a_\markup { \italic lento } \wordAt #0.5 #1.3 g_\markup { \italic tr } \wordAt #0.8 #1.3 f_\markup { \italic ten. } | \break
  \stemDown \tieUp \slurUp
  \tieAt #0 #-0.3 d''4 ~ d \tieAt #0 #-0.3 c ~ c |
  \slurAt #0 #-0.3 e4 ( d c bes ) |
  \dynAt #-0.4 #-1.2 c4^\p \dynAt #-0.7 #-1.2 d^\p \dynAt #-0.4 #-1.3 e^\f \dynAt #-0.7 #-1.3 f^\f |
  \wordAt #-0.3 #-1.2 d4^\markup { \italic lento } \wordAt #-0.6 #-1.2 c^\markup { \italic dolce } \wordAt #-0.3 #-1.2 bes^\markup { \italic ten. } \wordAt #-0.6 #-1.2 a^\markup { \italic tr } |
  \bar "|."
}

lower = \relative c {
  \clef bass \key f \major \time 4/4
  \stemDown \tieUp \slurUp
  \tieAt #0 #-0.3 c'4 ~ c \tieAt #0 #-0.3 a ~ a |
  \slurAt #0 #-0.3 bes4 ( a g f ) |
  \dynAt #-0.4 #-1.2 c'4^\p \dynAt #-0.7 #-1.3 bes^\f \dynAt #-0.4 #-1.2 a^\sf \dynAt #-0.7 #-1.2 g^\mf |
  \wordAt #-0.3 #-1.2 f4^\markup { \italic legato } \wordAt #-0.6 #-1.2 g^\markup { \italic dolce } \wordAt #-0.3 #-1.2 a^\markup { \italic tr } \wordAt #-0.6 #-1.2 bes^\markup { \italic ten. } |
  \stemUp \tieDown \slurDown
  \tieAt #0 #0.3 f,4 ~ f \tieAt #0 #0.3 d ~ d |
  \slurAt #0 #0.3 e4 ( f g a ) |
  \dynAt #1.0 #1.2 c,4_\p \dynAt #1.3 #1.2 d_\mp \dynAt #0.7 #1.4 e_\f \dynAt #1.0 #1.4 f_\sf |
  \wordAt #0.4 #1.3 g4_\markup { \italic dolce } \wordAt #0.7 #1.3 f_\markup { \italic lento } \wordAt #0.5 #1.3 e_\markup { \italic tr } \wordAt #0.8 #1.3 f_\markup { \italic ten. } |
  \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff \upper
    \new Staff \lower
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
