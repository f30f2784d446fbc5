% Included before every piece by engrave.py (-dinclude-settings). It changes
% nothing on the page: it only labels the grobs the ground truth is built
% from, so that the SVG back end wraps each one in <g class="..." data-...>.

#(define (kv-staff grob)
   (if (grob::has-interface grob 'staff-symbol-interface)
       grob
       (let ((staff (ly:grob-object grob 'staff-symbol #f)))
         (and (ly:grob? staff) staff))))

#(define (kv-attrs grob name . extra)
   (let ((staff (kv-staff grob)))
     (append
      (list (cons 'class name)
            (cons 'data-sys (number->string (object-address (ly:grob-system grob)))))
      (if staff
          (list (cons 'data-staff (number->string (object-address staff))))
          '())
      extra)))

#(define (kv-tag name)
   (lambda (grob) (kv-attrs grob name)))

#(define (kv-glyph-tag name)
   (lambda (grob)
     (kv-attrs grob name (cons 'data-glyph (ly:grob-property grob 'glyph-name "")))))

#(define (kv-clef-tag grob)
   (kv-attrs grob "Clef"
             (cons 'data-glyph (ly:grob-property grob 'glyph-name ""))
             (cons 'data-pos (number->string (ly:grob-property grob 'staff-position 0)))
             (cons 'data-id (number->string (object-address grob)))))

% The octave mark of a clef (the 8 of treble_8): drawn as text, so it is
% tied to its clef by the clef's address rather than by its ink.
#(define (kv-clef-modifier-tag grob)
   (let ((text (ly:grob-property grob 'text ""))
         (parent (ly:grob-parent grob X)))
     (kv-attrs grob "ClefModifier"
               (cons 'data-text (if (markup? text) (markup->string text) ""))
               (cons 'data-dir (number->string (ly:grob-property grob 'direction 0)))
               (cons 'data-parent (number->string (if (ly:grob? parent) (object-address parent) 0))))))

% Alterations as step:alter pairs in LilyPond's order: step 0 = C .. 6 = B,
% alter in half steps (1 sharp, -1 flat, 0 natural).
#(define (kv-alterations alts)
   (string-join
    (map (lambda (a)
           (let ((step (if (pair? (car a)) (cdar a) (car a))))
             (format #f "~a:~a" step (inexact->exact (* 2 (cdr a))))))
         alts)
    ","))

#(define (kv-key-tag grob)
   (let ((alts (ly:grob-property grob 'alteration-alist '())))
     (kv-attrs grob "KeySignature"
               (cons 'data-key
                     (number->string
                      (apply + (map (lambda (a) (if (> (cdr a) 0) 1 -1)) alts))))
               (cons 'data-alts (kv-alterations alts)))))

#(define (kv-cancel-tag grob)
   (kv-attrs grob "KeyCancellation"
             (cons 'data-alts (kv-alterations (ly:grob-property grob 'alteration-alist '())))))

#(define (kv-time-tag grob)
   (let ((f (ly:grob-property grob 'fraction '(0 . 0)))
         (style (ly:grob-property grob 'style 'default)))
     (kv-attrs grob "TimeSignature"
               (cons 'data-time (format #f "~a/~a" (car f) (cdr f)))
               (cons 'data-style (if (symbol? style) (symbol->string style) "default")))))

#(define (kv-head-tag grob)
   (kv-attrs grob "NoteHead"
             (cons 'data-pos (number->string (ly:grob-property grob 'staff-position 0)))
             (cons 'data-log (number->string (ly:grob-property grob 'duration-log 2)))))

% A rest: its duration log and the number of its dots (a separate grob).
#(define (kv-rest-tag grob)
   (let ((dots (ly:grob-object grob 'dot #f)))
     (kv-attrs grob "Rest"
               (cons 'data-log (number->string (ly:grob-property grob 'duration-log 2)))
               (cons 'data-dots (number->string
                                 (if (ly:grob? dots) (ly:grob-property dots 'dot-count 0) 0))))))

#(define (kv-volta-tag grob)
   (let ((text (ly:grob-property grob 'text "")))
     (kv-attrs grob "VoltaBracket"
               (cons 'data-text (if (markup? text) (markup->string text) "")))))

#(define (kv-curve-tag name)
   (lambda (grob)
     (kv-attrs grob name
               (cons 'data-dir (number->string (ly:grob-property grob 'direction 0))))))

% Hairpins: data-grow 1 for a crescendo (opening to the right), -1 for a
% decrescendo.
#(define (kv-hairpin-tag grob)
   (kv-attrs grob "Hairpin"
             (cons 'data-grow (number->string (ly:grob-property grob 'grow-direction 0)))))

\layout {
  \context {
    \Score
    \override StaffSymbol.output-attributes = #(kv-tag "StaffSymbol")
    \override BarLine.output-attributes = #(kv-glyph-tag "BarLine")
    \override SpanBar.output-attributes = #(kv-glyph-tag "SpanBar")
    \override SystemStartBar.output-attributes = #(kv-tag "SystemStartBar")
    \override SystemStartBrace.output-attributes = #(kv-tag "SystemStartBrace")
    \override SystemStartBracket.output-attributes = #(kv-tag "SystemStartBracket")
    \override SystemStartSquare.output-attributes = #(kv-tag "SystemStartSquare")
    \override VoltaBracket.output-attributes = #kv-volta-tag
    \override Clef.output-attributes = #kv-clef-tag
    \override ClefModifier.output-attributes = #kv-clef-modifier-tag
    \override KeySignature.output-attributes = #kv-key-tag
    \override KeyCancellation.output-attributes = #kv-cancel-tag
    \override TimeSignature.output-attributes = #kv-time-tag
    \override NoteHead.output-attributes = #kv-head-tag
    \override Tie.output-attributes = #(kv-curve-tag "Tie")
    \override Slur.output-attributes = #(kv-curve-tag "Slur")
    \override Hairpin.output-attributes = #kv-hairpin-tag
    \override Rest.output-attributes = #kv-rest-tag
  }
}

% The PostScript back end ignores grob groups; give it markers so that the
% positions of the PDF's own layout can be read back from the PostScript.
#(let* ((m (resolve-module '(lily output-ps)))
        (table (module-ref m 'stencil-dispatch-alist)))
   (define (begin-group attrs)
     (string-append
      "% kv-begin"
      (apply string-append
             (map (lambda (a) (format #f " ~a=~a" (car a) (cdr a))) attrs))
      "\n"))
   (define (end-group) "% kv-end\n")
   (if (not (assq 'start-group-node table))
       (module-set! m 'stencil-dispatch-alist
                    (append (list (cons 'start-group-node begin-group)
                                  (cons 'end-group-node end-group))
                            table))))
