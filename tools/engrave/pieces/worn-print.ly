\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Worn Print"
  subtitle = "narrow steep heads, heavy slanted beams, thick stems, clef changes inside measures"
  composer = "test page"
  tagline = ##f
}

% The head of an old cut: a narrow oval turned steeply, as tall as a space
% and its lines; its box is the oval's own, so stems meet its sides.
#(define (steep-oval-points a b turn)
   (let ((c (cos turn)) (s (sin turn)))
     (map (lambda (k)
            (let ((t (* k (/ 6.283185307 48))))
              (cons (- (* a (cos t) c) (* b (sin t) s))
                    (+ (* a (cos t) s) (* b (sin t) c)))))
          (iota 48))))

#(define (steep-head grob)
   (let* ((turn (* 50 (/ 3.14159265 180)))
          (a 0.66) (b 0.36)
          (hw (sqrt (+ (* a a (cos turn) (cos turn)) (* b b (sin turn) (sin turn)))))
          (hh (sqrt (+ (* a a (sin turn) (sin turn)) (* b b (cos turn) (cos turn)))))
          (pts (map (lambda (p) (cons (+ (car p) hw) (cdr p))) (steep-oval-points a b turn)))
          (hollow (< (ly:grob-property grob 'duration-log 2) 2)))
     (if hollow
         (ly:make-stencil
          (ly:stencil-expr (make-connected-path-stencil
                            (map (lambda (p) (list (car p) (cdr p))) (cdr pts))
                            0.2 1 1 #t #f))
          (cons 0 (* 2 hw)) (cons (- hh) hh))
         (ly:make-stencil
          (list 'polygon (append-map (lambda (p) (list (car p) (cdr p))) pts) 0 #t)
          (cons 0 (* 2 hw)) (cons (- hh) hh)))))

\layout {
  \context {
    \Staff
    \override StaffSymbol.thickness = #1.8
  }
  \context {
    \Voice
    \override NoteHead.stencil = #steep-head
    \override Stem.thickness = #2.0
    \override Beam.beam-thickness = #0.68
    \override Beam.damping = #0
  }
}

upper = \fixed c'' {
  \clef treble \key g \major \time 3/4
  g,16 a, b, c d e fis g a g fis e | d8 b, g, b, d g | fis16 e d c b, a, g, fis, e, d, c, b,, |
  c,4 r8 d, fis, a, | \break
  g,16 fis, e, d, g, a, b, c d8 fis | g16 fis e d e8 c a,4 | c16 b, a, g, a, b, c d e8 c |
  b,8 d16 c b,8 a, g, fis, | \break
  e,16 fis, g, a, b, c d e fis8 d | g4 r8 d b, g, | c8 e16 d c8 b, a, g, |
  fis,16 g, a, b, c d e fis g8 d | \break
  b16 a g fis e d c b, a,8 c | d16 e fis g a b c' a fis8 d | g8 b, d g, b, d | \break
  e16 d c b, a, g, fis, e, d,8 fis, | g,16 a, b, g, d8 b, g, d, | g,2. \bar "|."
}

lower = \fixed c {
  \clef bass \key g \major \time 3/4
  g,8 d b, d g, d | g,4 r8 b, d g | \clef treble a16 b c' d' e' fis' g' a' \clef bass d8 c |
  d4 r8 fis a c' |
  b,4 g, r8 d | g,8 d b, d g,4 | a,8 e c e a, c |
  b,4 d16 e fis g \clef treble a b c' d' |
  c'8 e' g' e' c' a | \clef bass b,4 r8 g, b, d | e2 r8 fis, |
  d8 c b, a, g, fis, |
  g,4 r8 b, c d | c4 a, d | \clef treble b16 c' d' e' d'8 b g b |
  \clef bass c8 e a c' d d, | g,8 b, d b, g, d, | g,,2. \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
