\version "2.24.0"
#(set-default-paper-size "letter")

\header {
  title = "Old Print Scan"
  subtitle = "narrow slanted oval heads, heavy steep beams, thin lines the scan thickens and bows"
  composer = "test page"
  tagline = ##f
}

% The head of a nineteenth-century cut: a narrow oval turned forward, a
% little taller than a space; hollow heads are its outline with heavy sides.
#(define (slant-oval-points a b turn)
   (let ((c (cos turn)) (s (sin turn)))
     (map (lambda (k)
            (let ((t (* k (/ 6.283185307 48))))
              (cons (- (* a (cos t) c) (* b (sin t) s))
                    (+ (* a (cos t) s) (* b (sin t) c)))))
          (iota 48))))

#(define (slant-head grob)
   (let* ((turn (* 38 (/ 3.14159265 180)))
          (a 0.62) (b 0.38)
          (hw (sqrt (+ (* a a (cos turn) (cos turn)) (* b b (sin turn) (sin turn)))))
          (hh (sqrt (+ (* a a (sin turn) (sin turn)) (* b b (cos turn) (cos turn)))))
          (pts (map (lambda (p) (cons (+ (car p) hw) (cdr p))) (slant-oval-points a b turn)))
          (hollow (< (ly:grob-property grob 'duration-log 2) 2)))
     (if hollow
         (ly:make-stencil
          (ly:stencil-expr (make-connected-path-stencil
                            (map (lambda (p) (list (car p) (cdr p))) (cdr pts))
                            0.24 1 1 #t #f))
          (cons 0 (* 2 hw)) (cons (- hh) hh))
         (ly:make-stencil
          (list 'polygon (append-map (lambda (p) (list (car p) (cdr p))) pts) 0 #t)
          (cons 0 (* 2 hw)) (cons (- hh) hh)))))

\layout {
  \context {
    \Staff
    % thin lines: the worn page adds ink to them in stretches
    \override StaffSymbol.thickness = #1.0
  }
  \context {
    \Voice
    \override NoteHead.stencil = #slant-head
    \override Stem.thickness = #1.8
    % heavy beams, set a little further apart than thin ones
    \override Beam.beam-thickness = #0.68
    \override Beam.length-fraction = #1.15
    \override Beam.damping = #0
  }
}

upper = \fixed c'' {
  \clef treble \key f \major \time 4/4
  f,16 a, c f  a f c a,  bes,8 d g, bes, | a,4 c2 f,4 | g,16 c e g  e c g, e,  f,8 a, c f |
  e2 d8 c bes, g, | \break
  f,16 c a, f,  c f a f  d8 bes, g, d, | c2. r4 | a,16 f, c, f,  a, c f a  e8 c g, e, |
  d4 bes, g,2 | \break
  c,16 e, g, c  e g e c  f8 c a, f, | bes,4 d2 bes,4 | a,16 c f a  f c a, f,  g,8 bes, e g |
  f2 r4 c | \break
  a8 f c a,  bes g e c | f,16 a, c f  a f c a,  g,8 c e g | f2. r4 | f,1 \bar "|."
}

lower = \fixed c {
  \clef bass \key f \major \time 4/4
  f,8 c a c  g,8 d bes d | f,4 <a, c f>2 a,4 | c,8 g, e g,  f,8 c a c |
  c,2 <c e g> | \break
  f,8 c a c  bes,,8 f, d f, | <f, a, c>2. r4 | f,8 c a c  c,8 g, e g, |
  bes,,2 <d, f, bes,> | \break
  c,8 g, e g,  f,8 c a c | bes,,4 <d, f, bes,>2 d,4 | c,8 a, f a,  c,8 g, e g, |
  f,2 r4 c | \break
  f,8 a, c f  c,8 e, g, c | f,4 <a, c>2 c,4 | <f, a, c>2. r4 | f,,1 \bar "|."
}

\score {
  \new PianoStaff <<
    \new Staff = "up" \upper
    \new Staff = "down" \lower
  >>
  \layout { }
  \midi { \tempo 4 = 72 }
}
