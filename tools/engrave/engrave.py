#!/usr/bin/env python3
"""Engraves the test pages in tests/fixtures/pages and writes their ground truth.

LilyPond makes a PDF (for the pixels), its PostScript and an SVG (for the
positions) and the MIDI file of every piece; Ghostscript turns the PDF into
one-bit CCITT G4 TIFF pages; ImageMagick makes the rotated and noisy variants.
The ground truth comes from LilyPond's output only: truth-tags.ly labels the
grobs, so every staff symbol, barline, span bar, system start delimiter, volta
bracket, clef, key and time signature and note head arrives in the SVG as a
<g class="..."> group with its own primitives, and is marked in the PostScript
too, which gives the positions of the PDF's own layout.

Standard library only. See README.md for the layout of the truth files.
"""

import argparse
import io
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import note_truth  # noqa: E402
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PIECES_DIR = os.path.join(HERE, "pieces")
OUT_DIR = os.path.join(ROOT, "tests", "fixtures", "pages")
TAGS = os.path.join(HERE, "truth-tags.ly")
CONVERT = "/usr/bin/convert"  # the real ImageMagick; /usr/local/bin may hold a stand-in

# Variants per piece. Every piece gets 300 dpi; the rest is chosen to cover
# each case on a few pieces while keeping the fixture folder small.
#   dpi: extra resolutions rendered straight from the PDF
#   rotate: angles in degrees (positive = clockwise on screen), made from 300 dpi
#   noise: salt-and-pepper variant of the 300 dpi page
#   minisblack: the 300 dpi page stored with 0 = black (PhotometricInterpretation 1)
#   degrade: a worn-print variant of the 300 dpi page (see degrade()), with
#     dpi: the clean pages it is made from, when not only 300 dpi
#     thicken: ImageMagick kernel that spreads the ink (e.g. "Disk:1")
#     line_breaks: mean gap between breaks of a staff line, in staff spaces
#     stem_cuts: a white row or two across every stem, halfway along it
#     slur_gaps: each slur cut across its middle by a white gap of 1, 2, ..
#       up to this many columns in turn
#     stem_gaps: white rows (about this many) across the stems on both sides
#       of every head, halfway along them: a rising stem at the head's right
#       edge, a falling one at its left edge (two voices on a staff)
#     tilt: an angle in degrees the page is turned by, as a scanner turns it
#     thin: the ink thinned (blurred and cut at a dark level)
#     uneven: the ink's edges made ragged (blurred, shaken by noise, cut again)
#     noise: salt-and-pepper noise on top
#     line_weights: each staff line given a weight of its own and thicker
#       stretches along it (rows of ink added above or below)
#     bow: the page bowed by this many pixels at the middle of its width, as
#       a page that does not lie flat on the glass
#     scan: a flatbed scan of the worn page on top (as for scan below)
#   scan: flatbed scans of a print made from the 300 dpi page (see scan()),
#     <piece>.300dpi.scan-<tag>.tif, each {"tag", "tilt" (degrees), "blur"
#     (sigma in pixels), "threshold" (percent of white at the top of the page),
#     "uneven" (percent the threshold falls by at the foot of the page)}
PIECES = {
    "single-staff-scales": {"dpi": [150, 400, 600], "rotate": [0.5, -1.0], "noise": True,
                            "scan": [{"tag": "light", "tilt": -0.8, "blur": 1.2, "threshold": 47, "uneven": 6}]},
    "piano-arpeggios": {"dpi": [150, 400, 600], "rotate": [0.5, -1.0], "noise": True, "minisblack": True,
                        "scan": [{"tag": "dark", "tilt": 0.9, "blur": 1.1, "threshold": 62, "uneven": 8}]},
    "satb-chorale": {"dpi": [150, 400], "rotate": [0.5, -1.0], "noise": False},
    "string-quartet": {"dpi": [150, 400, 600], "rotate": [-1.0], "noise": True},
    "repeats-and-endings": {"dpi": [150, 400], "rotate": [0.5], "noise": False},
    "key-time-changes": {"dpi": [150, 400], "rotate": [], "noise": True},
    "dense-etude": {"dpi": [150, 400], "rotate": [-1.0], "noise": False,
                    "scan": [{"tag": "uneven", "tilt": 0.6, "blur": 1.0, "threshold": 60, "uneven": 12}]},
    "sparse-hymn": {"dpi": [150, 400], "rotate": [], "noise": False},
    "multipage-suite": {"dpi": [150], "rotate": [0.5], "noise": False},
    # Failure classes of page structure, 300 dpi only.
    "voices-over-piano": {"dpi": [], "rotate": [], "noise": False},
    "two-bar-systems": {"dpi": [], "rotate": [], "noise": False},
    "stacked-beams": {"dpi": [], "rotate": [], "noise": False},
    "narrow-staff": {"dpi": [], "rotate": [], "noise": False},
    "short-last-system": {"dpi": [], "rotate": [], "noise": False},
    "no-staff": {"dpi": [], "rotate": [], "noise": False, "music": False},  # text only: no staves, no MIDI
    "clefs-and-strokes": {"dpi": [], "rotate": [], "noise": False},
    "thin-piano-lines": {"dpi": [], "rotate": [], "noise": False},
    # Two voices on a staff, ties, slurs and hairpins.
    "voices-and-ties": {"dpi": [], "rotate": [], "noise": False},
    "rest-values": {"dpi": [400], "rotate": [], "noise": False},
    # Guitar fret diagrams between the staves: ruled grids that are no notes.
    "chord-diagrams": {"dpi": [], "rotate": [], "noise": False},
    # Slurs over several chords, ties and hairpins across system breaks.
    "slurs-and-breaks": {"dpi": [150, 400], "rotate": [], "noise": False},
    # A tie across the page turn and one across a system break.
    "tie-across-pages": {"dpi": [], "rotate": [], "noise": False},
    # Rests in two voices; tuplet numbers and grace notes.
    "voices-and-rests": {"dpi": [], "rotate": [], "noise": False},
    # A rest of one voice beside the other's whole or half note.
    "rests-beside-long-notes": {"dpi": [], "rotate": [], "noise": False},
    "tuplets-and-graces": {"dpi": [], "rotate": [], "noise": False},
    # Measure lengths: an upbeat, a measure split by a repeat, double dots,
    # triplets whose number is printed on the first groups only.
    "measure-lengths": {"dpi": [], "rotate": [], "noise": True},
    # Later systems that open with rests right after the key: no meter there.
    "rests-after-keys": {"dpi": [], "rotate": [], "noise": False},
    # A title, a tempo word and two verses of lyrics under the notes.
    "lyrics-and-title": {"dpi": [], "rotate": [], "noise": False},
    # Two verses set tight under eighths and sixteenths: short gaps between
    # words, hyphens shortened between close syllables, punctuation, words
    # against barlines, extenders under slurs.
    "tight-lyric-words": {"dpi": [400], "rotate": [], "noise": False,
                          "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # A song with low notes on ledger lines and hairpins under the staff,
    # italic musical terms above and below it, a word over the first bar and
    # a composer with initials.
    "song-with-terms": {"dpi": [], "rotate": [], "noise": False},
    # Dynamics, accents, pedal marks, fermatas and trills between the staves,
    # which a text reader takes for words.
    "signs-in-text": {"dpi": [], "rotate": [], "noise": False},
    # Two pages of a piano waltz whose left hand holds dotted-half chords.
    "waltz-dotted-chords": {"dpi": [], "rotate": [], "noise": False},
    # Half and quarter rests of an upper voice beside chords of the lower one.
    "rests-beside-chords": {"dpi": [], "rotate": [], "noise": False},
    # Accented letters in the title, subtitle and lyrics.
    "accented-text": {"dpi": [], "rotate": [], "noise": False},
    # Beamed and slashed grace notes before staccato notes and chords.
    "grace-groups": {"dpi": [], "rotate": [], "noise": True},
    # Dotted half notes stem down on and below the bottom line; flagged
    # eighths stem down whose flags lie on the staff lines.
    "low-hollow-heads": {"dpi": [], "rotate": [], "noise": False},
    # Half notes and octaves on ledger lines above and below the staves; the
    # spread ink of the worn 400 dpi page leaves a narrow slot in each ring.
    "ledger-line-halves": {"dpi": [400], "rotate": [], "noise": False,
                           "degrade": {"dpi": [400], "thicken": "Disk:1"}},
    # Sharps, flats and naturals right after barlines, and ties across them,
    # on tilted pages: a tilted barline falls apart into column runs of an
    # accidental's length.
    "tilted-accidentals": {"dpi": [], "rotate": [-1.0, 1.0], "noise": True},
    # Chords with seconds on ledger lines below and above the staves, and
    # accidentals inside them in two and three columns.
    "ledger-chord-accidentals": {"dpi": [], "rotate": [], "noise": True},
    # Naturals on the upper heads of chords over heads without a sign: the
    # natural's right stroke beside the lower head is no flat.
    "chord-naturals": {"dpi": [], "rotate": [], "noise": True},
    # Runs under dashed octave lines above and below the staves, one
    # line going on over a system break.
    "octave-lines": {"dpi": [], "rotate": [], "noise": True},
    # Two voices sharing a head: a dotted quarter under beamed eighths.
    "shared-heads": {"dpi": [400], "rotate": [], "noise": False},
    # Sixteenth runs stem down under eighths stem up that share their
    # heads, the next run note's stem right under the shared head's; worn,
    # the thin stems drift a column on the tilt and meet ragged beam edges.
    "shared-head-runs": {"dpi": [], "rotate": [], "noise": False, "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Dotted chords stem up whose heads sit in neighbouring spaces, at the
    # start of measures and systems.
    "dotted-chord-stacks": {"dpi": [], "rotate": [], "noise": True},
    # Two voices crossing in one chord column, the heads between a stem
    # down on their left and one up on their right; bracketed triplets
    # opened by a rest after them.
    "crossed-voice-triplets": {"dpi": [], "rotate": [], "noise": False},
    # A long note stem up over an eighth rest and tied chords stem down,
    # the chords low on ledger lines.
    "melody-over-chords": {"dpi": [], "rotate": [], "noise": False},
    # Stem-down eighths whose flag tips reach the next chord's low head
    # (a real natural among them); double-dotted notes and chords before
    # thirty-seconds, in two voices.
    "flag-tips-and-double-dots": {"dpi": [], "rotate": [], "noise": True},
    # Dotted and double-dotted chords, seconds among dotted heads, and the
    # dots of lower voices below their line heads, at 300 and 400 dpi.
    "dotted-voices": {"dpi": [400], "rotate": [], "noise": False},
    # Dotted notes and rests on the middle spaces close before repeat
    # signs that split measures between a section's end and the next
    # section's upbeat.
    # First and second endings over one narrow measure each.
    "short-endings": {"dpi": [], "rotate": [], "noise": False},
    "dots-before-repeats": {"dpi": [], "rotate": [], "noise": False, "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Chords of thirds whose heads meet on ledger lines, clean at 400 dpi
    # and thinned and turned at 300.
    "ledger-thirds": {"dpi": [400], "rotate": [], "noise": False, "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Dynamics pressed against stem ends, heads and beams, above and below
    # the staff, under chords.
    "dynamics-by-stems": {"dpi": [], "rotate": [], "noise": True},
    # Ties, slurs, dynamics and words pressed against the head end of rising
    # and falling stems: the stroke runs on past the end head into them.
    "stems-past-heads": {"dpi": [], "rotate": [], "noise": True},
    # Heads struck by a sixteenth stem up and an eighth stem down, the
    # eighth tied to the next eighth.
    "shared-head-ties": {"dpi": [], "rotate": [], "noise": True},
    # Sixteenth groups that open with a note of the lower staff.
    "cross-staff-beams": {"dpi": [], "rotate": [], "noise": False},
    # A treble clef with an 8 above it, and rests of several measures marked
    # by their count.
    "octave-clefs-and-long-rests": {"dpi": [], "rotate": [], "noise": False},
    # Rests of several measures drawn as blocks before a clef change at the
    # measure's end, under boxed rehearsal marks over their closing
    # barlines, with counts of one and two digits; on the light scan the
    # bold numerals break at their hairlines.
    "long-rests-and-marks": {"dpi": [400], "rotate": [], "noise": True,
                             "scan": [{"tag": "light", "tilt": -1.0, "blur": 1.25, "threshold": 46, "uneven": 4}]},
    # Rests of many measures in six-eight whose barlines stand under
    # circled and boxed rehearsal marks, then notes on ledger lines tied
    # over barlines; on the scan the marks' feet and the ties reach the
    # barlines' sides and the numerals' hairlines break.
    "marked-rest-scans": {"dpi": [], "rotate": [], "noise": False,
                          "scan": [{"tag": "dark", "tilt": 0.6, "blur": 1.1, "threshold": 60, "uneven": 4}]},
    # Whole notes with sharps, flats and naturals alone in their measures
    # under bold player marks (I., II., a2), between rests of several
    # measures counted 7, 11 and 15; worn, the marks and the numerals
    # break at their hairlines.
    "divided-part-marks": {"dpi": [], "rotate": [], "noise": False,
                           "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Three-four measures split by repeat signs between sections, the next
    # section opening with eighth and quarter rests close after the dots.
    "repeat-split-rests": {"dpi": [], "rotate": [], "noise": True},
    # Arpeggios joined through both staves of a piano system, right after
    # barlines and before a measure's later chords.
    "cross-staff-arpeggios": {"dpi": [], "rotate": [], "noise": True},
    # A lower voice's dotted halves on ledger lines under a bass staff, their
    # stems turned up and their dots below, beside an upper voice of rests
    # and quarters.
    "low-dotted-voice": {"dpi": [], "rotate": [], "noise": True},
    # Naturals on the first notes of measures and systems, beside rests.
    "naturals-after-barlines": {"dpi": [], "rotate": [], "noise": False},
    # Systems whose first note carries a sign where a key signature's first
    # sign would stand, with and without a key before it.
    "accidentals-after-clefs": {"dpi": [], "rotate": [], "noise": True},
    # Double sharps and double flats before heads on lines, in spaces and
    # inside chords, in keys that call for them.
    "double-sharps": {"dpi": [400], "rotate": [], "noise": True,
                      "scan": [{"tag": "dark", "tilt": 0.8, "blur": 1.1, "threshold": 62, "uneven": 4}]},
    # Meter changes at line breaks with their courtesy signs at the line's end.
    "courtesy-times": {"dpi": [], "rotate": [], "noise": False},
    # Groups of seven sixteenths stem down in 4/4 over a dynamic and an
    # italic word set above the lower staff, low enough that only a tall
    # letter stands whole in the rows searched for tuplet numbers.
    "words-under-beams": {"dpi": [], "rotate": [], "noise": True},
    # Keys cancelled to C major by naturals after a double barline.
    "key-cancellations": {"dpi": [], "rotate": [], "noise": False},
    # Piano systems whose keys of flats are cancelled to C major after single
    # barlines inside a line; clef changes drawn full size, in variant C clefs.
    "mid-line-cancels-and-clefs": {"dpi": [], "rotate": [], "noise": True},
    # Keys changed at line breaks, after double and single barlines: the
    # naturals cancelling a key, or the new key, at the end of the line before.
    "line-end-keys": {"dpi": [], "rotate": [], "noise": True},
    # Ties across line breaks into the first notes after a key of four
    # sharps: the second halves start well after the key.
    "ties-after-keys": {"dpi": [], "rotate": [], "noise": False},
    # Triplets numbered on the first groups only, tied into, opened by a
    # rest; bare sextuplets and quintuplets.
    "unmarked-tuplets": {"dpi": [], "rotate": [], "noise": False},
    # A dotted eighth and three thirty-seconds under one beam, the
    # thirty-seconds a triplet under their own beams, numbered in the first
    # measure only; unnumbered triplets in pairs of measures with no barline
    # between them.
    "sub-beamed-triplets": {"dpi": [], "rotate": [], "noise": True},
    # Sections whose last measure is cut short at a closing repeat, the
    # next section's upbeat after the repeat sign making up the measure.
    "repeat-upbeats": {"dpi": [], "rotate": [], "noise": False},
    # An unmetered cadenza ending in a rest, then a repeat sign whose
    # upbeat shares the next measure (no barline of its own).
    "cadenza-upbeat": {"dpi": [], "rotate": [], "noise": False},
    # Sections closing with a short measure at a double barline, the next
    # section's upbeat making up the measure; first endings as long as
    # their section's upbeat leaves of the measure.
    "short-section-bars": {"dpi": [], "rotate": [], "noise": False},
    # Chords whose flats, sharps and naturals stand in two or three columns.
    "chord-accidental-columns": {"dpi": [400], "rotate": [], "noise": True},
    # Slashed and plain eighth graces close to their notes at every height,
    # sixteenth pairs on long stems.
    "grace-stems": {"dpi": [], "rotate": [], "noise": True},
    # Beamed sixteenth graces in octaves, on ledger lines below the staff,
    # leaping up to their chords: their stems run through the octave.
    "octave-grace-chords": {"dpi": [], "rotate": [], "noise": True},
    # Bracketed triplets that open with or hold rests; four in the time of
    # three.
    "bracketed-tuplets": {"dpi": [], "rotate": [], "noise": False},
    # Unbeamed eighths, sixteenths and thirty-seconds on every line and
    # space, stems both ways (falling stems' flags on the staff lines),
    # dotted, and beside beamed groups; at 400 dpi and worn too.
    "flag-stacks": {"dpi": [400], "rotate": [], "noise": False,
                    "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Triplets of flagged eighths in a song, a bare number and no bracket.
    "bare-triplets": {"dpi": [], "rotate": [], "noise": False},
    # Lyric words whose letters stand beside beamed groups of three and six
    # (under a voice, over a piano staff), fingerings over the beams of
    # groups of three that fill their measures; beamed triplets among them.
    "lyric-letters-by-beams": {"dpi": [], "rotate": [], "noise": False},
    # Six-eight beats under fingering digits that are no tuplet numbers,
    # beside sixteenth triplets and a nine under a beam.
    "compound-fingerings": {"dpi": [], "rotate": [], "noise": False},
    # Six-eight: quintuplets and quadruplets of eighths in a dotted beat,
    # numbered on the first groups only; one over a chord and a second voice.
    "compound-tuplets": {"dpi": [], "rotate": [], "noise": False},
    # Fives, threes, sixes and sevens of sixteenths and thirty-seconds under
    # one beam, each with its bare number, stems up and down; at 400 dpi,
    # worn at both and scanned.
    "bare-beamed-tuplets": {"dpi": [400], "rotate": [], "noise": False,
                            "degrade": {"dpi": [300, 400], "thicken": "Disk:1", "line_breaks": 3,
                                        "tilt": 0.4, "noise": True},
                            "scan": [{"tag": "dark", "tilt": 0.6, "blur": 1.1, "threshold": 60, "uneven": 5}]},
    # Four-four, then three-eight after a start repeat inside the line:
    # six sixteenths under a fingering digit fill the measure, no sextuplet.
    "meter-change-fingerings": {"dpi": [], "rotate": [], "noise": False},
    # Ties carrying accidentals over barlines, ties on chords with seconds,
    # long ties from half and whole chords.
    "ties-in-chords": {"dpi": [], "rotate": [], "noise": False},
    # Meters with two-digit numerators and sixteenth denominators (24/16,
    # 12/16, 12/8, 15/8, 9/16), opening lines and after double barlines.
    "long-meters": {"dpi": [], "rotate": [], "noise": True},
    # Sixteenth triplets beamed from a chord on the upper staff down to
    # two on the lower, their numbers under the lower staff.
    "cross-staff-triplets": {"dpi": [], "rotate": [], "noise": True},
    # Eighth and sixteenth groups beamed from one staff of a piano staff
    # to the other, the beam between the staves or beside one, stems both
    # ways; no tuplets.
    "cross-staff-groups": {"dpi": [], "rotate": [], "noise": True},
    # Dotted chords of a lower voice, with seconds, tied over barlines and
    # line breaks under a tied upper voice; the accidentals carry over.
    "two-voice-chord-ties": {"dpi": [], "rotate": [], "noise": False},
    # Quarters, halves and rests of an upper voice over eighth triplets
    # numbered in the first measure only.
    "quarters-over-triplets": {"dpi": [], "rotate": [], "noise": False},
    # Three-four over six-eight on a piano staff: a meter per staff.
    "staff-meters": {"dpi": [], "rotate": [], "noise": False},
    # A two-four staff under a six-eight piano, measures of equal length: it
    # joins on the second system, printing its meter there alone, and leaves
    # before the last.
    "joining-meters": {"dpi": [], "rotate": [], "noise": False},
    # Beamed grace groups whose middle note leaps away: the beam lengthens
    # the outer stems past a single grace stem's length.
    "leaping-grace-groups": {"dpi": [], "rotate": [], "noise": True},
    # A staff without a key over a piano staff in B-flat on every system.
    "transposing-keys": {"dpi": [], "rotate": [], "noise": False},
    # Keys of seven flats and seven sharps in treble, alto and bass clefs.
    "remote-keys": {"dpi": [], "rotate": [], "noise": False},
    # Tenor and alto clefs opening a lone staff, with no system line before them.
    "lone-c-clefs": {"dpi": [], "rotate": [], "noise": False},
    # Sharps in chords and naturals beside rests right after barlines (their
    # strokes are no cut-time sign), then a real change to cut time.
    "accidentals-after-barlines": {"dpi": [], "rotate": [], "noise": True},
    # Repeats that open right after the key at the start of a system.
    "system-start-repeats": {"dpi": [], "rotate": [], "noise": False},
    # Two voices on one staff: a tied upper voice over held lower notes,
    # melody over chords with a rest in each voice, double stops whose
    # stems go both ways.
    "two-voice-stems": {"dpi": [], "rotate": [], "noise": True},
    # Close chords of three and four notes tied to the next chord: the ties of
    # the inner notes nest between the outer ones.
    "nested-chord-ties": {"dpi": [], "rotate": [], "noise": False},
    # Tied chords of flagged eighths with heads on ledger lines, on staves
    # with thick lines and wide spacing: the ties of the low heads and the
    # curve ends beside the high heads.
    "ledger-head-ties": {"dpi": [], "rotate": [], "noise": True},
    # A flagged eighth tied to the first eighth of the beamed group after
    # it: the flag stands beside the tie's start.
    "flagged-eighth-ties": {"dpi": [], "rotate": [], "noise": False},
    # An upper voice's flagged eighth tied to its next note over the lower
    # voice's sixteenths a second or third below it, and a lower voice's
    # tie under the upper voice's sixteenths.
    "ties-over-lower-voice": {"dpi": [], "rotate": [], "noise": True},
    # Fingerings over a double-dotted eighth, its thirty-second and an
    # eighth under one beam: no digit there is a tuplet's number.
    "dotted-rhythm-fingerings": {"dpi": [], "rotate": [], "noise": True},
    # Fingerings over an upper voice's beamed eighths whose stems stand
    # between the lower voice's beamed sixteenths: the two voices' beams
    # side by side are no group for a tuplet's number.
    "fingered-voice-beams": {"dpi": [], "rotate": [], "noise": True},
    # Slurs from a note or a chord to a lone note of the same pitch (they
    # run under or over both heads), beside true ties between such notes.
    "same-pitch-slurs": {"dpi": [], "rotate": [], "noise": True},
    # Slurs whose ends stand at stem ends, not at heads: over stem-up
    # notes and over a beam, under stem-down notes, and from a rest.
    "stem-end-slurs": {"dpi": [], "rotate": [], "noise": True},
    # Phrase slurs over more than sixteen beamed notes and over four bars
    # of quarters and halves.
    "long-slurs": {"dpi": [], "rotate": [], "noise": True},
    # Slurs over high notes and under low ones; on the worn page each is
    # cut by a white gap of one to four columns.
    "broken-slurs": {"dpi": [], "rotate": [], "noise": False, "degrade": {"slur_gaps": 4}},
    # Eight staves whose second system opens with a new meter printed on
    # three of them only.
    "sparse-later-meters": {"dpi": [], "rotate": [], "noise": False},
    # A piano page whose later meter changes are printed on one staff of two.
    # Later systems' new meters printed as another fraction on the lower
    # staff (3/4 over 3/8, 2/4 over 6/8), as a misread digit gives them.
    "piano-conflicting-meters": {"dpi": [], "rotate": [], "noise": True},
    "piano-one-staff-meters": {"dpi": [], "rotate": [], "noise": True},
    # Two voices whose dotted notes on staff lines are tied to the next
    # note: the tie ends off the line, a little short of the next head.
    "ties-off-lines": {"dpi": [], "rotate": [], "noise": True},
    # Two voices a second or a third apart, signs before the upper voice's
    # heads only: the lower voice's head below reads none of them.
    "voice-signs": {"dpi": [], "rotate": [], "noise": True},
    # A tie between two beamed sixteenth chords that ends short of the next
    # chord's head above it, and ties under a slur that starts on the same
    # note.
    "close-chord-ties": {"dpi": [], "rotate": [], "noise": True},
    # C, G and F clefs on their other lines, the octave G clef, and clef
    # changes inside measures.
    "clef-lines": {"dpi": [], "rotate": [], "noise": True},
    # Square C clefs on the middle, fourth and top lines, the G clef on the
    # bottom line, F clefs on the middle and top lines, G clefs with an 8
    # under and over them, each opening a line and changed to inside the
    # next; worn at 300 and 400 dpi.
    "clef-shapes": {"dpi": [400], "rotate": [], "noise": False,
                    "degrade": {"dpi": [300, 400], "tilt": 0.5, "thin": True, "noise": True}},
    # Start repeats inside a line with a new key and meter after their dots.
    "repeat-key-meter": {"dpi": [], "rotate": [], "noise": True},
    # A choir system with two verses between its staves: a bracket and the
    # start line cross the gap, the barlines stop at each staff.
    "choir-lyrics": {"dpi": [], "rotate": [], "noise": True},
    # Sixteenths beamed high over a lower staff, close under the staff above:
    # their heads and stems are no notes of the upper staff.
    "neighbour-staff-beams": {"dpi": [], "rotate": [], "noise": True},
    # Violin octaves and triple stops on one stem with fingering digits
    # beside the stem's end, sharps inside half-note stops, seconds, and
    # stops whose two voices take stems both ways.
    "violin-double-stops": {"dpi": [], "rotate": [], "noise": True},
    # An old print: narrow slanted heads, thick stems and lines, heavy
    # slanted beams; worn, the ink spreads and the staff lines break.
    "old-print": {"dpi": [], "rotate": [], "noise": False,
                  "degrade": {"thicken": "Disk:1", "line_breaks": 3, "noise": True}},
    # A scanned old print: narrow heads turned forward, filled and hollow,
    # heavy steep beams over wide leaps, thin staff lines; worn, each line
    # gets a weight of its own and heavier stretches, breaks, a slight bow,
    # and a scan's turn, blur and uneven threshold over all of it.
    "old-print-scan": {"dpi": [], "rotate": [], "noise": False,
                       "degrade": {"line_weights": True, "line_breaks": 4, "bow": 2,
                                   "scan": {"tilt": 0.5, "blur": 0.9, "threshold": 55, "uneven": 5}}},
    # A worn old print in two resolutions: narrow heads turned steeply and
    # touching the lines, heavy slanted double beams, thick stems, clef
    # changes inside measures; worn, the ink spreads unevenly, the staff
    # lines break often and the page is turned a little.
    "worn-print": {"dpi": [400], "rotate": [], "noise": False,
                   "degrade": {"dpi": [300, 400], "thicken": "Disk:1", "line_breaks": 2, "uneven": True,
                               "tilt": 0.4, "noise": True}},
    # Small treble clefs inside the left hand's bars and back to bass, chords
    # under them; on the worn page the ink is thinned and the page turned.
    "clef-changes-in-bars": {"dpi": [], "rotate": [], "noise": False,
                             "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Half-note thirds of an upper voice, stems up, right after the key at
    # the start of each line, over a lower voice of offbeat quarters.
    "half-chords-after-keys": {"dpi": [], "rotate": [], "noise": True},
    # Long words under every note: each line's first word starts under the
    # clef, where an octave's 8 would hang; eighth pairs beamed wide apart.
    "lyrics-under-clefs": {"dpi": [], "rotate": [], "noise": True},
    # Reminder accidentals in parentheses on single notes and chord heads,
    # sharps, flats and naturals in both clefs.
    "cautionary-accidentals": {"dpi": [], "rotate": [], "noise": True},
    # Three-four printed as one digit, on a clean and a noisy page.
    "lone-digit-meter": {"dpi": [], "rotate": [], "noise": True},
    # Lines of two sparse measures: beamed pairs of eighths and sixteenths
    # far apart, and unbeamed eighths as far apart between them.
    "wide-beamed-pairs": {"dpi": [], "rotate": [], "noise": True},
    # Half-note chords of an upper voice whose low head stands a second over
    # the lower voice's tied eighth: the two stems meet through the heads.
    "half-chords-over-seconds": {"dpi": [], "rotate": [], "noise": True},
    # Stems cut halfway by a white row or two on the worn page.
    "broken-stems": {"dpi": [], "rotate": [], "noise": False, "degrade": {"stem_cuts": True}},
    # A measure of one quarter rest before the first bar.
    "upbeat-rest": {"dpi": [], "rotate": [], "noise": False},
    # Meter changes inside every line, on pages tilted both ways.
    "tilted-meters": {"dpi": [], "rotate": [-1.0, 1.0], "noise": False},
    # Sixteenth runs under double beams crossing the staff lines, on a
    # degraded page: thin stems fall apart on the tilt, and the white
    # between two beams beside a stem is no half note's ring.
    # Naturals on the key's own line or space after a measure's opening rest
    # and a low note of the second voice on ledger lines: the note's naturals,
    # not a cancelled key.
    "naturals-after-rests": {"dpi": [400], "rotate": [], "noise": False,
                             "degrade": {"dpi": [300, 400], "tilt": 0.5, "thin": True, "noise": True}},
    "song-chord-eighths": {"dpi": [400], "rotate": [], "noise": False,
                           "degrade": {"dpi": [300, 400], "tilt": 0.5, "thin": True, "noise": True}},
    "beam-gaps": {"dpi": [], "rotate": [], "noise": False, "degrade": {"tilt": 0.6, "thin": True, "noise": True}},
    # Left-hand eighth chords beamed stem up, the beams rising close under
    # the right hand's staff; on the turned pages the gap between the staves
    # is narrower at one end than the other.
    "tilted-gap-beams": {"dpi": [], "rotate": [0.5, -1.0], "noise": False,
                         "degrade": {"tilt": 0.6, "noise": True}},
    # Half-note chords whose outer heads hang on ledger lines above and below
    # both staves; on the worn page the ink spreads a row down, into the
    # rings and over the ledger lines through them.
    "ledger-half-chords": {"dpi": [], "rotate": [], "noise": False,
                           "degrade": {"thicken": "Rectangle:1x2", "tilt": 0.3, "noise": True}},
    # Three voices on a staff: a half note and a quarter stem down side by
    # side under an upper voice's dotted quarter.
    "three-voice-columns": {"dpi": [], "rotate": [], "noise": False},
    # A guitar's three voices on one staff: sixteenth sextuplets numbered on
    # the first group only over a middle voice and a bass whose stems both
    # fall, rests raised and lowered for their voices, under the octave
    # clef; fingerings between an upper voice's heads and its beam.
    "guitar-three-voices": {"dpi": [], "rotate": [], "noise": False},
    # The same with the middle voice's rests on the fourth line, in the
    # column of the upper voice's rests over the bass.
    "guitar-middle-rests": {"dpi": [], "rotate": [], "noise": False,
                            "scan": [{"tag": "dark", "tilt": 0.6, "blur": 1.1, "threshold": 60, "uneven": 4}]},
    # A guitar's three voices: dotted basses under the ledger lines whose
    # dots stand in the column of the upper voice's dots, past its flag; a
    # middle voice opening after a rest under the upper voice's held note;
    # a middle voice's half note stem down, shifted beside the bass.
    "guitar-voice-columns": {"dpi": [], "rotate": [], "noise": True},
    # Sections that close short at a repeat sign, each next one opening
    # with an upbeat that does not make up the meter with that measure.
    "section-upbeats": {"dpi": [], "rotate": [], "noise": False},
    # Naturals and sharps on the middle heads of close chords in thirds: the
    # sign's long right stroke runs down beside the head below.
    "signs-in-third-chords": {"dpi": [], "rotate": [], "noise": True},
    # Whole-note chords in close thirds: down a stack the rings' sides run on
    # through the heads above and below, past the middle head's hole.
    "whole-chord-stacks": {"dpi": [400], "rotate": [], "noise": True},
    # An upper voice's eighth and quarter rests raised over the top heads
    # of the lower voice's chords, above the staff and high in it.
    "rests-over-chords": {"dpi": [], "rotate": [], "noise": True},
    # A chord stem down under an eighth rest, beamed over to a chord stem
    # up on the lower staff: the beam runs down and away, no flag.
    "cross-staff-chords": {"dpi": [], "rotate": [], "noise": True},
    # Two voices a second apart whose stems meet in one column (the lower
    # voice's head shifted right), chords of both voices on one stroke and
    # shared heads with stems both ways; on the worn page every stem is cut
    # halfway by a few white rows.
    "voice-seconds": {"dpi": [], "rotate": [], "noise": False, "degrade": {"stem_gaps": 4}},
    # Sixteenth and thirty-second beams lying on and crossing the staff
    # lines: stems turned against the register put the beams inside the
    # staff, some steep; worn, the ink spreads (heavier beams) and the staff
    # lines break.
    "beams-on-lines": {"dpi": [], "rotate": [], "noise": False,
                       "degrade": {"thicken": "Rectangle:1x2", "line_breaks": 2, "noise": True}},
    # Slurs that leave the end of a rising stem over dotted quarters and
    # flagged eighths; on the scan the blur joins a slur's end to the stem
    # and the staff line beside it, and no flag stands there.
    "slurs-from-stems": {"dpi": [], "rotate": [], "noise": False,
                         "scan": [{"tag": "blur", "tilt": 0.9, "blur": 0.95, "threshold": 55, "uneven": 4}]},
    # Fingering digits under the ends of falling stems; on the scan the blur
    # joins a digit's corner to the stem above its end, where no flag is.
    # Eighth rests opening the beats of a piano accompaniment; on the scan
    # the staff lines come out thicker than the line taken out of a rest,
    # and the stubs left in it are no second hook.
    "scanned-eighth-rests": {"dpi": [], "rotate": [], "noise": False,
                             "scan": [{"tag": "dark", "tilt": -0.9, "blur": 1.07, "threshold": 61, "uneven": 4}]},
    "fingered-stem-ends": {"dpi": [], "rotate": [], "noise": False,
                           "scan": [{"tag": "blur", "tilt": -0.8, "blur": 1.1, "threshold": 63, "uneven": 4}]},
    # A flute line whose barlines stand close to stems and heads; on the
    # dark scan the staff lines come out a pixel thicker beside some
    # barlines than along the rest of the stave.
    # A flute line of short measures whose barlines stand close to stems
    # and heads; on the scans the staff lines come out a pixel thicker at
    # places along the stave, beside some barlines and not others.
    # Small clef changes inside the bars of both hands, a bass clef just
    # after an eighth rest; on the scan the blur thickens a bass clef's
    # bulge and fills the crossing of a treble clef's spine and loop.
    # Half notes and dotted halves on the staff and ledger lines; on the
    # dark scan the thickened line fills the ring's middle rows but for an
    # edge row or two.
    "scanned-line-halves": {"dpi": [], "rotate": [], "noise": False,
                            "scan": [{"tag": "dark", "tilt": 0.8, "blur": 1.15, "threshold": 63, "uneven": 4}]},
    # Chords of thirds and stacked triads, beamed and on quarters, inside
    # the staves and across ledger lines; on the dark scan the spread rims
    # fill the line between two heads of a third as fully as the heads.
    "scanned-third-chords": {"dpi": [], "rotate": [], "noise": False,
                             "scan": [{"tag": "dark", "tilt": 0.7, "blur": 1.15, "threshold": 63, "uneven": 4}]},
    "scanned-clef-changes": {"dpi": [], "rotate": [], "noise": False,
                             "scan": [{"tag": "dark", "tilt": -0.9, "blur": 1.26, "threshold": 60, "uneven": 4}]},
    # Three sixteenths in the time of two under a bracket, each opening or
    # closing a beat of twelve-sixteen: the group fills a dotted beat as
    # written, yet the bracket makes it a triplet, not a fingering.
    "compound-bracket-triplets": {"dpi": [], "rotate": [], "noise": False,
                                  "scan": [{"tag": "light", "tilt": 0.8, "blur": 0.95, "threshold": 52, "uneven": 4}]},
    # Long slurs that rise from a low sixteenth under the staff across its
    # lines, over groups of three sixteenths after a rest in six-eight: the
    # piece of a slur between two lines is no tuplet number.
    "slurs-through-staff": {"dpi": [], "rotate": [], "noise": False,
                            "scan": [{"tag": "blur", "tilt": 0.7, "blur": 1.2, "threshold": 52, "uneven": 4}]},
    "ragged-barlines": {"dpi": [], "rotate": [], "noise": False,
                        "scan": [{"tag": "dark", "tilt": -0.64, "blur": 0.96, "threshold": 62, "uneven": 4},
                                 {"tag": "turned", "tilt": -1.2, "blur": 0.95, "threshold": 60, "uneven": 4}]},
    # A violin line of short measures at a smaller staff size; on the
    # scans, turned either way, the barlines' edges are blurred over a
    # column or two and the staff lines beside them come out thicker.
    "turned-scan-barlines": {"dpi": [], "rotate": [], "noise": False,
                             "scan": [{"tag": "dark", "tilt": -1.0, "blur": 1.0, "threshold": 62, "uneven": 4},
                                      {"tag": "turned", "tilt": 1.0, "blur": 0.9, "threshold": 60, "uneven": 4}]},
    # Sharps, flats and naturals on a flute line beside beamed stems, under
    # slurs and beams, and between staff lines; on the scans the blur joins
    # a sign's strokes to a slur, a stem, a beam or the lines at its ends.
    "blurred-accidentals": {"dpi": [], "rotate": [], "noise": False,
                            "scan": [{"tag": "dark", "tilt": 0.7, "blur": 0.8, "threshold": 55, "uneven": 4},
                                     {"tag": "light", "tilt": -0.7, "blur": 1.0, "threshold": 49, "uneven": 4}]},
    # Half and whole chords of a piano in thirds and seconds, on lines,
    # spaces and ledger lines, sharps, flats and naturals close before
    # whole notes; on the scans the blur closes the heads' holes, joins
    # the heads of a chord and joins a sign to its whole note.
    "blurred-hollow-chords": {"dpi": [], "rotate": [], "noise": False,
                              "scan": [{"tag": "dark", "tilt": 0.8, "blur": 1.1, "threshold": 60, "uneven": 4},
                                       {"tag": "soft", "tilt": -0.6, "blur": 1.3, "threshold": 56, "uneven": 4}]},
    # Sixteenth runs and eighths on hairline stems under heavy beams, as an
    # old print draws them; worn, the ink is thinned and the stems come out
    # a pixel or two wide and broken; scanned, blurred and turned.
    "thin-stem-sixteenths": {"dpi": [], "rotate": [], "noise": False,
                             "degrade": {"tilt": 0.4, "thin": True, "noise": True},
                             "scan": [{"tag": "light", "tilt": -0.5, "blur": 0.8, "threshold": 45, "uneven": 4}]},
    # Sixteenth runs, dotted pairs and eighths mixed with sixteenths in one
    # group on hairline stems under thin beams (0.3 space), as an old print
    # draws them; at 150 dpi the two beams nearly merge; scanned dark, the
    # blur joins them.
    "thin-double-beams": {"dpi": [150], "rotate": [], "noise": False,
                          "scan": [{"tag": "dark", "tilt": 0.6, "blur": 1.1, "threshold": 60, "uneven": 4}]},
    # Quarter rests in both hands of a menuet, a change to five flats inside
    # a line and whole chords stacked in thirds; on the scan the blur fills
    # the rests' bends into one upright stroke and closes the flats' bowls
    # and stems into rings with the staff lines.
    "scanned-menuet-rests": {"dpi": [], "rotate": [], "noise": False,
                             "scan": [{"tag": "dark", "tilt": 0.9, "blur": 1.2, "threshold": 60, "uneven": 4}]},
    # Half rests on the middle line and quarters whose stems end on a staff
    # line, on the small staves of a choir; on the scan the lines come out
    # thicker, leaving specks on the rests' edges and a thick run at the
    # stems' ends.
    "choir-scan-rests": {"dpi": [], "rotate": [], "noise": False,
                         "scan": [{"tag": "dark", "tilt": 0.5, "blur": 1.1, "threshold": 62, "uneven": 4}]},
    "choir-scan-halves": {"dpi": [], "rotate": [], "noise": False,
                          "scan": [{"tag": "dark", "tilt": 0.5, "blur": 1.1, "threshold": 62, "uneven": 4}]},
}

NOISE_SEED = 5
NOISE_ATTENUATE = "0.02"
DEGRADE_SEED = 11
DEGRADE_BLUR = "0.8"
DEGRADE_THRESHOLD = "30%"
UNEVEN_ATTENUATE = "1"
SCAN_SEED = 17
SCAN_ATTENUATE = "0.6"


# --------------------------------------------------------------------------
# SVG reading


def mat_mul(a, b):
    """Affine matrices as (a, b, c, d, e, f): x' = a x + c y + e, y' = b x + d y + f."""
    return (
        a[0] * b[0] + a[2] * b[1],
        a[1] * b[0] + a[3] * b[1],
        a[0] * b[2] + a[2] * b[3],
        a[1] * b[2] + a[3] * b[3],
        a[0] * b[4] + a[2] * b[5] + a[4],
        a[1] * b[4] + a[3] * b[5] + a[5],
    )


IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def parse_transform(text):
    m = IDENTITY
    for name, args in re.findall(r"(\w+)\s*\(([^)]*)\)", text or ""):
        v = [float(t) for t in re.split(r"[\s,]+", args.strip()) if t]
        if name == "translate":
            t = (1.0, 0.0, 0.0, 1.0, v[0], v[1] if len(v) > 1 else 0.0)
        elif name == "scale":
            t = (v[0], 0.0, 0.0, v[1] if len(v) > 1 else v[0], 0.0, 0.0)
        elif name == "matrix":
            t = tuple(v)
        elif name == "rotate":
            r = math.radians(v[0])
            t = (math.cos(r), math.sin(r), -math.sin(r), math.cos(r), 0.0, 0.0)
            if len(v) == 3:
                t = mat_mul(mat_mul((1, 0, 0, 1, v[1], v[2]), t), (1, 0, 0, 1, -v[1], -v[2]))
        else:
            raise ValueError("unknown transform " + name)
        m = mat_mul(m, t)
    return m


def apply(m, x, y):
    return (m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5])


def path_points(d):
    """Every end and control point of an SVG path (its hull bounds the outline)."""
    tokens = re.findall(r"[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    pts = []
    cx = cy = sx = sy = 0.0
    cmd = None
    i = 0
    arity = {"M": 2, "L": 2, "T": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "A": 7, "Z": 0}
    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                cx, cy = sx, sy
                continue
        n = arity[cmd.upper()]
        vals = [float(t) for t in tokens[i:i + n]]
        i += n
        rel = cmd.islower()
        up = cmd.upper()
        if up == "H":
            cx = cx + vals[0] if rel else vals[0]
        elif up == "V":
            cy = cy + vals[0] if rel else vals[0]
        elif up == "A":
            cx = cx + vals[5] if rel else vals[5]
            cy = cy + vals[6] if rel else vals[6]
        else:
            for k in range(0, n, 2):
                px = vals[k] + (cx if rel else 0.0)
                py = vals[k + 1] + (cy if rel else 0.0)
                pts.append((px, py))
            cx, cy = pts[-1]
        pts.append((cx, cy))
        if up == "M":
            sx, sy = cx, cy
            cmd = "l" if rel else "L"
    return pts


class Prim:
    """One drawn primitive in SVG user units: kind, bounding box, and for lines the centre line."""

    def __init__(self, kind, pts, width=0.0, origin=(0.0, 0.0)):
        self.kind = kind
        self.origin = origin
        self.pts = pts
        self.width = width
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.x0, self.x1, self.y0, self.y1 = min(xs), max(xs), min(ys), max(ys)


def read_svg(path):
    """Returns (page width in mm, page height in mm, view box, tagged groups).

    A tagged group is a dict of its attributes plus 'prims', a list of Prim."""
    tree = ET.parse(path)
    root = tree.getroot()
    ns = "{http://www.w3.org/2000/svg}"
    width_mm = float(root.get("width").replace("mm", ""))
    height_mm = float(root.get("height").replace("mm", ""))
    vb = [float(v) for v in root.get("viewBox").split()]
    groups = []

    def walk(elem, m, current):
        tag = elem.tag.replace(ns, "")
        m = mat_mul(m, parse_transform(elem.get("transform")))
        if tag == "g" and elem.get("class"):
            current = {k: v for k, v in elem.attrib.items()}
            current["prims"] = []
            groups.append(current)
        if current is not None:
            if tag == "rect":
                x, y = float(elem.get("x", 0)), float(elem.get("y", 0))
                w, h = float(elem.get("width")), float(elem.get("height"))
                pts = [apply(m, x, y), apply(m, x + w, y), apply(m, x, y + h), apply(m, x + w, y + h)]
                current["prims"].append(Prim("rect", pts, 0.0, (m[4], m[5])))
            elif tag == "line":
                sw = float(elem.get("stroke-width", 0))
                p1 = apply(m, float(elem.get("x1", 0)), float(elem.get("y1", 0)))
                p2 = apply(m, float(elem.get("x2", 0)), float(elem.get("y2", 0)))
                current["prims"].append(Prim("line", [p1, p2], sw, (m[4], m[5])))
            elif tag == "path":
                pts = [apply(m, x, y) for x, y in path_points(elem.get("d", ""))]
                if pts:
                    current["prims"].append(Prim("path", pts, float(elem.get("stroke-width", 0)), (m[4], m[5])))
            elif tag in ("polygon", "polyline"):
                v = [float(t) for t in re.split(r"[\s,]+", elem.get("points", "").strip()) if t]
                pts = [apply(m, v[k], v[k + 1]) for k in range(0, len(v) - 1, 2)]
                if pts:
                    current["prims"].append(Prim("path", pts, float(elem.get("stroke-width", 0)), (m[4], m[5])))
        for child in elem:
            walk(child, m, current)

    walk(root, IDENTITY, None)
    return width_mm, height_mm, vb, groups


# --------------------------------------------------------------------------
# PostScript reading
#
# The SVG back end measures text differently from the PostScript back end, so
# a page with titles is laid out a little differently in the SVG than in the
# PDF. The PostScript of the PDF run carries kv-begin/kv-end markers around
# the same grobs (truth-tags.ly); every SVG group is moved to where the
# PostScript put it, and its boxes and lines are taken from the PostScript.


def read_ps(path):
    """Tagged groups per page: a list (pages) of lists of dicts with the
    marker's attributes and 'leaves', a list of (x, y, op, args), y downwards."""
    pages = []
    group = None
    x = y = 0.0
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1").rstrip("\n")
            if line.startswith("%%Page:"):
                pages.append([])
            elif line.startswith("% kv-begin"):
                attrs = dict(re.findall(r" (\S+?)=(.*?)(?= \S+?=|$)", line[len("% kv-begin"):]))
                group = dict(attrs)
                group["leaves"] = []
                pages[-1].append(group)
            elif line.startswith("% kv-end"):
                group = None
            elif group is not None:
                t = line.split()
                if len(t) == 3 and t[2] == "moveto":
                    x, y = float(t[0]), -float(t[1])
                    group.setdefault("first", (x, y))
                elif t and t[-1] in ("draw_round_box", "draw_line"):
                    group["leaves"].append((x, y, t[-1], [float(v) for v in t[:-1]]))
    return pages


def place_groups(svg_groups, ps_groups, where):
    """Moves every SVG group to its place in the PostScript layout."""
    def key(g):
        return (g["class"], tuple(sorted((k, v) for k, v in g.items()
                                         if k in ("data-glyph", "data-key", "data-time", "data-pos", "data-log",
                                                  "data-dots"))))
    if [key(g) for g in svg_groups] != [key(g) for g in ps_groups]:
        raise SystemExit(where + ": the SVG and PostScript grobs differ")
    for g, q in zip(svg_groups, ps_groups):
        prims = g["prims"]
        if not prims or "first" not in q:
            continue
        ox, oy = prims[0].origin
        px, py = q["first"]
        dx, dy = px - ox, py - oy
        moved = []
        for pr in prims:
            moved.append(Prim(pr.kind, [(a + dx, b + dy) for a, b in pr.pts], pr.width,
                              (pr.origin[0] + dx, pr.origin[1] + dy)))
        # boxes and lines straight from the PostScript: span bars and system
        # start bars stretch with the layout
        boxes = [lf for lf in q["leaves"] if lf[2] == "draw_round_box"]
        lines = [lf for lf in q["leaves"] if lf[2] == "draw_line"]
        svg_boxes = [i for i, pr in enumerate(moved) if pr.kind == "rect"]
        svg_lines = [i for i, pr in enumerate(moved) if pr.kind == "line"]
        if len(boxes) != len(svg_boxes) or len(lines) != len(svg_lines):
            print("  note: %s: a %s keeps the SVG's boxes and lines" % (where, g["class"]))
        if len(boxes) == len(svg_boxes):
            for i, (x, y, _, a) in zip(svg_boxes, boxes):
                w, h, bx, by, blot = a
                x0, x1 = x + bx - blot / 2, x + bx + w + blot / 2
                y0, y1 = y - (by + h + blot / 2), y - (by - blot / 2)
                moved[i] = Prim("rect", [(x0, y0), (x1, y1)], 0.0, (x, y))
        if len(lines) == len(svg_lines):
            for i, (x, y, _, a) in zip(svg_lines, lines):
                ddx, ddy, x1, y1, thick = a
                moved[i] = Prim("line", [(x + x1, y - y1), (x + x1 + ddx, y - y1 - ddy)], thick, (x, y))
        g["prims"] = moved


# --------------------------------------------------------------------------
# Ground truth of one page in SVG units


def bbox(prims):
    return (min(p.x0 for p in prims), max(p.x1 for p in prims),
            min(p.y0 for p in prims), max(p.y1 for p in prims))


def page_truth(groups):
    """Staves, systems and barlines of one SVG page, still in SVG units."""
    staves = []
    for g in groups:
        if g["class"] != "StaffSymbol":
            continue
        lines = sorted((p for p in g["prims"] if p.kind == "line"), key=lambda p: p.y0)
        if len(lines) != 5:
            raise SystemExit("a staff with %d lines; only five-line staves are described" % len(lines))
        staves.append({
            "sys": g["data-sys"],
            "staff": g.get("data-staff"),
            # round caps reach half the line width beyond the end points
            "lines": [(p.x0 - p.width / 2, p.y0, p.x1 + p.width / 2, p.y1) for p in lines],
            "thickness": lines[0].width,
        })
    # systems in page order, staves top to bottom
    order = {}
    for s in staves:
        order.setdefault(s["sys"], []).append(s)
    systems = sorted(order.values(), key=lambda ss: min(s["lines"][0][1] for s in ss))
    staves = []
    for si, ss in enumerate(systems):
        for s in sorted(ss, key=lambda s: s["lines"][0][1]):
            s["system"] = si
            s["barlines"], s["clefs"], s["keys"], s["times"], s["heads"] = [], [], [], [], []
            s["rests"] = []
            s["key_cancels"] = []
            s["curves"] = {"Tie": [], "Slur": [], "Hairpin": []}
            staves.append(s)

    def staff_of(g, y):
        if g.get("data-staff"):
            own = [s for s in staves if s["staff"] == g["data-staff"]]
            if own:
                return own[0]
        cands = [s for s in staves if s["sys"] == g.get("data-sys")]
        best = None
        for s in cands:
            top, bot = s["lines"][0][1], s["lines"][4][1]
            dist = 0.0 if top - 0.6 <= y <= bot + 0.6 else min(abs(y - top), abs(y - bot))
            if best is None or dist < best[0]:
                best = (dist, s)
        return best[1] if best and best[0] < 8.0 else None

    span_rects = [p for g in groups if g["class"] == "SpanBar" for p in g["prims"] if p.kind == "rect"]
    # octave marks by the address of their clef: (text, direction)
    clef_marks = {g.get("data-parent"): (g.get("data-text", ""), int(g.get("data-dir", "0")))
                  for g in groups if g["class"] == "ClefModifier"}
    delimiters = []
    voltas = []
    for g in groups:
        cls = g["class"]
        if not g["prims"]:
            continue
        x0, x1, y0, y1 = bbox(g["prims"])
        if cls == "BarLine":
            s = staff_of(g, (y0 + y1) / 2)
            if s is None:
                continue
            rects = sorted((p for p in g["prims"] if p.kind == "rect"), key=lambda p: p.x0)
            dots = [p for p in g["prims"] if p.kind == "path"]
            if not rects:
                continue
            sx0, sx1 = rects[0].x0, rects[-1].x1
            left = any(d.x1 <= sx0 for d in dots)
            right = any(d.x0 >= sx1 for d in dots)
            s["barlines"].append({
                "glyph": g.get("data-glyph", ""),
                "strokes": [(p.x0, p.x1, p.y0, p.y1) for p in rects],
                "dots": "both" if left and right else "left" if left else "right" if right else "none",
            })
        elif cls == "SpanBar":
            pass
        elif cls.startswith("SystemStart"):
            delimiters.append({"cls": cls, "sys": g["data-sys"], "box": (x0, x1, y0, y1)})
        elif cls == "VoltaBracket":
            voltas.append({"sys": g["data-sys"], "box": (x0, x1, y0, y1), "text": g.get("data-text", "")})
        elif cls in ("Tie", "Slur", "Hairpin"):
            s = staff_of(g, (y0 + y1) / 2)
            if s is None:
                continue
            s["curves"][cls].append({"box": (x0, x1, y0, y1),
                                     "dir": int(g.get("data-dir", g.get("data-grow", "0")))})
        elif cls in ("Clef", "KeySignature", "KeyCancellation", "TimeSignature", "NoteHead", "Rest"):
            s = staff_of(g, (y0 + y1) / 2)
            if s is None:
                continue
            glyphs = sorted((bbox([p]) for p in g["prims"]), key=lambda b: b[0])
            if cls == "Clef":
                text, direction = clef_marks.get(g.get("data-id"), ("", 0))
                steps = {"8": 1, "15": 2}.get(text.strip(), 0)
                s["clefs"].append({"box": (x0, x1, y0, y1), "glyph": g.get("data-glyph", ""),
                                   "pos": int(g.get("data-pos", "0")), "octave": steps if direction > 0 else -steps})
            elif cls == "KeySignature":
                s["keys"].append({"box": (x0, x1, y0, y1), "key": int(g.get("data-key", "0")),
                                  "alts": parse_alterations(g.get("data-alts", "")), "glyphs": glyphs})
            elif cls == "KeyCancellation":
                s["key_cancels"].append({"box": (x0, x1, y0, y1),
                                         "alts": parse_alterations(g.get("data-alts", "")), "glyphs": glyphs})
            elif cls == "TimeSignature":
                s["times"].append({"box": (x0, x1, y0, y1), "time": g.get("data-time", ""),
                                   "style": g.get("data-style", "default")})
            elif cls == "Rest":
                s["rests"].append({"box": (x0, x1, y0, y1), "log": int(g.get("data-log", "2")),
                                   "dots": int(g.get("data-dots", "0"))})
            else:
                s["heads"].append({"box": (x0, x1, y0, y1), "pos": int(g.get("data-pos", "0")),
                                   "log": int(g.get("data-log", "2"))})

    # a barline joins the next staff when a span bar stroke covers the gap below it
    for i, s in enumerate(staves):
        nxt = staves[i + 1] if i + 1 < len(staves) and staves[i + 1]["system"] == s["system"] else None
        s["barlines"].sort(key=lambda b: b["strokes"][0][0])
        for b in s["barlines"]:
            b["to_next"] = False
            if nxt is None:
                continue
            gap_top, gap_bot = s["lines"][4][1], nxt["lines"][0][1]
            bx0, bx1 = b["strokes"][0][0], b["strokes"][-1][1]
            for r in span_rects:
                if r.x1 > bx0 and r.x0 < bx1 and r.y0 <= gap_top + 0.3 and r.y1 >= gap_bot - 0.3:
                    b["to_next"] = True
                    break
    return staves, len(systems), delimiters, voltas


# --------------------------------------------------------------------------
# Conversion to pixels


class PixelMap:
    """SVG user units to pixel coordinates of the final image.

    Coordinates are pixel-centre based: pixel (i, j) is centred on (i, j) and
    covers [i - 0.5, i + 0.5). Rotation turns about the image centre, positive
    angles clockwise on screen (y grows downwards), as ImageMagick's SRT does."""

    def __init__(self, vb, width_mm, dpi, width_px, height_px, angle):
        self.k = dpi / 25.4 * width_mm / vb[2]
        self.vx, self.vy = vb[0], vb[1]
        self.cx, self.cy = width_px / 2.0 - 0.5, height_px / 2.0 - 0.5
        r = math.radians(angle)
        self.c, self.s = math.cos(r), math.sin(r)

    def scale(self, v):
        return v * self.k

    def pt(self, x, y):
        px = (x - self.vx) * self.k - 0.5
        py = (y - self.vy) * self.k - 0.5
        dx, dy = px - self.cx, py - self.cy
        return (self.cx + dx * self.c - dy * self.s, self.cy + dx * self.s + dy * self.c)


def r2(v):
    return round(v, 2)


def parse_alterations(text):
    """'6:-1,2:-1' -> [[6, -1], [2, -1]]: step (0 = C .. 6 = B), alter in half steps."""
    return [[int(a), int(b)] for a, b in (item.split(":") for item in text.split(",") if item)]


CLEF_KINDS = {"G": "G", "F": "F", "C": "C", "varC": "C", "percussion": "percussion", "tab": "tab"}


def clef_record(pm, c, last_bar):
    """A clef of the truth: its glyph and what it means for the notes."""
    glyph = c["glyph"]
    base = glyph.split(".", 1)[-1].split("_", 1)[0]
    cx0, cx1, _, _ = c["box"]
    return {
        "box": pbox(pm, c["box"]),
        "glyph": glyph,
        "kind": CLEF_KINDS.get(base, "other"),
        "staff_position": c["pos"],
        "octave": c["octave"],
        "change": glyph.endswith("_change"),
        "courtesy": last_bar is not None and (cx0 + cx1) / 2 > last_bar,
    }


def key_record(pm, k, last_bar, cancel=False):
    x0, x1, _, _ = k["box"]
    rec = {"box": pbox(pm, k["box"])}
    if not cancel:
        rec["key"] = k["key"]
    rec["alterations"] = k["alts"]
    rec["glyphs"] = [pbox(pm, b) for b in k["glyphs"]]
    rec["courtesy"] = last_bar is not None and (x0 + x1) / 2 > last_bar
    return rec


def time_record(pm, t, last_bar):
    x0, x1, _, _ = t["box"]
    num, _, den = t["time"].partition("/")
    symbol = None
    if t["style"] in ("default", "C"):
        symbol = {"4/4": "C", "2/2": "C|"}.get(t["time"])
    return {
        "box": pbox(pm, t["box"]),
        "time": t["time"],
        "numerator": int(num) if num.isdigit() else 0,
        "denominator": int(den) if den.isdigit() else 0,
        "symbol": symbol,
        "courtesy": last_bar is not None and (x0 + x1) / 2 > last_bar,
    }


def pbox(pm, box):
    """A box as its centre point and size in pixels: [x, y, w, h]."""
    x0, x1, y0, y1 = box
    cx, cy = pm.pt((x0 + x1) / 2, (y0 + y1) / 2)
    return [r2(cx), r2(cy), r2(pm.scale(x1 - x0)), r2(pm.scale(y1 - y0))]


def barline_kind(strokes, dots, thick_limit):
    widths = ["thick" if (x1 - x0) > thick_limit else "thin" for x0, x1, _, _ in strokes]
    if dots == "left":
        return "repeat-end"
    if dots == "right":
        return "repeat-start"
    if dots == "both":
        return "repeat-both"
    return {
        ("thin",): "single",
        ("thin", "thin"): "double",
        ("thin", "thick"): "final",
        ("thick", "thin"): "thick-thin",
        ("thick",): "thick",
        ("thick", "thick"): "thick-thick",
    }.get(tuple(widths), "other")


def truth_page(svg_groups, pm, page_number):
    staves, nsys, delimiters, voltas = page_truth(svg_groups)
    out_staves = []
    for idx, s in enumerate(staves):
        lines = []
        for x0, y0, x1, y1 in s["lines"]:
            a = pm.pt(x0, y0)
            b = pm.pt(x1, y1)
            lines.append([r2(a[0]), r2(a[1]), r2(b[0]), r2(b[1])])
        space_svg = (s["lines"][4][1] - s["lines"][0][1]) / 4.0
        # Signatures right of the staff's last barline are courtesy ones at the end of a line.
        last_bar = max((b["strokes"][-1][1] for b in s["barlines"]), default=None)
        mid_y = s["lines"][2][1]
        top_y, bot_y = s["lines"][0][1], s["lines"][4][1]
        bars = []
        for b in s["barlines"]:
            st = b["strokes"]
            sx0, sx1 = st[0][0], st[-1][1]
            cx, cy = pm.pt((sx0 + sx1) / 2, mid_y)
            y0, y1 = min(t[2] for t in st), max(t[3] for t in st)
            strokes = []
            for x0, x1, _, _ in st:
                a = pm.pt(x0, mid_y)
                strokes.append([r2(a[0]), r2(pm.scale(x1 - x0))])
            top = pm.pt((sx0 + sx1) / 2, y0)
            bot = pm.pt((sx0 + sx1) / 2, y1)
            bars.append({
                "x": r2(cx),
                "y": r2(cy),
                "kind": barline_kind(st, b["dots"], 0.35 * space_svg),
                "glyph": b["glyph"],
                "strokes": strokes,
                "top": [r2(top[0]), r2(top[1])],
                "bottom": [r2(bot[0]), r2(bot[1])],
                "to_next": b["to_next"],
            })
        rec = {
            "index": idx,
            "system": s["system"],
            "lines": lines,
            "space": r2(pm.scale(space_svg)),
            "line_thickness": r2(pm.scale(s["thickness"])),
            "barlines": bars,
            "clefs": [clef_record(pm, c, last_bar)
                      for c in sorted(s["clefs"], key=lambda c: c["box"][0])],
            "keys": [key_record(pm, k, last_bar) for k in sorted(s["keys"], key=lambda k: k["box"][0])],
            "key_cancels": [key_record(pm, k, last_bar, cancel=True)
                            for k in sorted(s["key_cancels"], key=lambda k: k["box"][0])],
            "times": [time_record(pm, c, last_bar) for c in sorted(s["times"], key=lambda c: c["box"][0])],
            "heads": [pbox(pm, h["box"]) + [h["pos"], h["log"]]
                      for h in sorted(s["heads"], key=lambda h: (h["box"][0], h["box"][2]))],
            "rests": [pbox(pm, r["box"]) + [r["log"], r["dots"]]
                      for r in sorted(s["rests"], key=lambda r: (r["box"][0], r["box"][2]))],
        }
        # Ties, slurs and hairpins only where the piece has them, so that
        # older truth files stay as they were: [x, y, w, h, direction], the
        # centre and size, direction 1 above and -1 below for curves, 1
        # crescendo and -1 decrescendo for hairpins.
        for cls, key in (("Tie", "ties"), ("Slur", "slurs"), ("Hairpin", "hairpins")):
            if s["curves"][cls]:
                rec[key] = [pbox(pm, c["box"]) + [c["dir"]]
                            for c in sorted(s["curves"][cls], key=lambda c: c["box"][0])]
        rec["_top"], rec["_bot"], rec["_sys"] = top_y, bot_y, s["sys"]
        out_staves.append(rec)

    systems = []
    sys_ids = []
    for si in range(nsys):
        members = [s for s in out_staves if s["system"] == si]
        sid = members[0]["_sys"]
        sys_ids.append(sid)
        dl = []
        for d in delimiters:
            if d["sys"] != sid:
                continue
            x0, x1, y0, y1 = d["box"]
            covered = [s["index"] for s in members
                       if (s["_top"] + s["_bot"]) / 2 > y0 and (s["_top"] + s["_bot"]) / 2 < y1]
            if not covered:
                continue
            dl.append({
                "type": {"SystemStartBar": "bar", "SystemStartBrace": "brace",
                         "SystemStartBracket": "bracket", "SystemStartSquare": "square"}[d["cls"]],
                "staves": [covered[0], covered[-1]],
                "box": pbox(pm, d["box"]),
            })
        dl.sort(key=lambda d: (d["box"][0], d["staves"][0]))
        vl = [{"box": pbox(pm, v["box"]), "text": v["text"]} for v in voltas if v["sys"] == sid]
        vl.sort(key=lambda v: v["box"][0])
        systems.append({"staves": [s["index"] for s in members], "delimiters": dl, "voltas": vl})
    for s in out_staves:
        del s["_top"], s["_bot"], s["_sys"]
    return {"page": page_number, "systems": systems, "staves": out_staves}


def svg_pages(work, name):
    single = os.path.join(work, name + ".svg")
    if os.path.exists(single):
        return [single]
    pages = []
    n = 1
    while os.path.exists(os.path.join(work, "%s-%d.svg" % (name, n))):
        pages.append(os.path.join(work, "%s-%d.svg" % (name, n)))
        n += 1
    return pages


def make_truth(svgs, ps_pages, dpi, width_px, height_px, angle, image_name, source, noise):
    pages = []
    for n, svg in enumerate(svgs, 1):
        wmm, hmm, vb, groups = read_svg(svg)
        place_groups(groups, ps_pages[n - 1], "%s page %d" % (image_name, n))
        pm = PixelMap(vb, wmm, dpi, width_px, height_px, angle)
        expect_h = round(hmm / 25.4 * dpi)
        if abs(expect_h - height_px) > 1:
            raise SystemExit("%s: page height %d px, SVG says %d" % (image_name, height_px, expect_h))
        pages.append(truth_page(groups, pm, n))
    return {
        "image": image_name,
        "source": source,
        "dpi": dpi,
        "width": width_px,
        "height": height_px,
        "rotation_deg": angle,
        "noise": noise,
        "pages": pages,
    }


# --------------------------------------------------------------------------
# TIFF reading (headers only), for checks


TIFF_TYPES = {1: ("B", 1), 2: ("c", 1), 3: ("H", 2), 4: ("I", 4), 5: ("II", 8), 7: ("B", 1),
              8: ("h", 2), 9: ("i", 4), 10: ("ii", 8), 11: ("f", 4), 12: ("d", 8)}


def tiff_pages(path):
    """The tag dictionaries of every page (IFD) of a classic TIFF file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"II":
        e = "<"
    elif data[:2] == b"MM":
        e = ">"
    else:
        raise ValueError(path + ": not a TIFF file")
    if struct.unpack(e + "H", data[2:4])[0] != 42:
        raise ValueError(path + ": not a classic TIFF file")
    off = struct.unpack(e + "I", data[4:8])[0]
    pages = []
    seen = set()
    while off and off not in seen and off + 2 <= len(data):
        seen.add(off)
        count = struct.unpack(e + "H", data[off:off + 2])[0]
        tags = {}
        for i in range(count):
            at = off + 2 + 12 * i
            tag, typ, n = struct.unpack(e + "HHI", data[at:at + 8])
            if typ not in TIFF_TYPES:
                continue
            fmt, size = TIFF_TYPES[typ]
            total = size * n
            where = at + 8 if total <= 4 else struct.unpack(e + "I", data[at + 8:at + 12])[0]
            raw = data[where:where + total]
            if typ == 2:
                tags[tag] = raw.rstrip(b"\0").decode("latin-1")
            elif typ in (5, 10):
                vals = struct.unpack(e + fmt[0] * (2 * n), raw)
                tags[tag] = [vals[k] / vals[k + 1] if vals[k + 1] else 0.0 for k in range(0, 2 * n, 2)]
            else:
                tags[tag] = list(struct.unpack(e + fmt * n, raw))
        pages.append(tags)
        nxt = off + 2 + 12 * count
        off = struct.unpack(e + "I", data[nxt:nxt + 4])[0] if nxt + 4 <= len(data) else 0
    return pages


def set_min_is_black(path):
    """Marks every page of a one-bit TIFF as 0 = black. ImageMagick writes G4
    pages as 0 = white only, so the caller hands in the negated page."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        e = "<" if data[:2] == b"II" else ">"
        off = struct.unpack(e + "I", data[4:8])[0]
        while off:
            count = struct.unpack(e + "H", data[off:off + 2])[0]
            for i in range(count):
                at = off + 2 + 12 * i
                tag, typ = struct.unpack(e + "HH", data[at:at + 4])
                if tag == 262 and typ == 3:
                    data[at + 8:at + 10] = struct.pack(e + "H", 1)
            nxt = off + 2 + 12 * count
            off = struct.unpack(e + "I", data[nxt:nxt + 4])[0]
        f.seek(0)
        f.write(data)


def tiff_summary(path):
    out = []
    for t in tiff_pages(path):
        unit = t.get(296, [2])[0]
        xres = t.get(282, [0.0])[0]
        out.append({
            "width": t[256][0], "height": t[257][0], "bits": t.get(258, [1])[0],
            "compression": t.get(259, [1])[0], "photometric": t.get(262, [0])[0],
            "dpi": xres * 2.54 if unit == 3 else xres,
        })
    return out


# --------------------------------------------------------------------------
# Running the tools


def run(cmd, cwd=None):
    res = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if res.returncode != 0:
        sys.stderr.write(res.stdout)
        raise SystemExit("failed: " + " ".join(cmd))
    return res.stdout


def engrave(name, work):
    src = os.path.join(PIECES_DIR, name + ".ly")
    common = ["lilypond", "-dno-point-and-click", "-dinclude-settings=" + TAGS, "-o", os.path.join(work, name)]
    log = run(common + ["-fps", "-fpdf", src])
    for line in log.splitlines():
        if "warning" in line or "error" in line:
            print("  lilypond: " + line)
    run(["lilypond", "-dbackend=svg", "-dno-point-and-click", "-dinclude-settings=" + TAGS,
         "-o", os.path.join(work, name), src])
    return os.path.join(work, name + ".pdf"), read_ps(os.path.join(work, name + ".ps")), svg_pages(work, name)


def ghostscript(pdf, dpi, out):
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffg4", "-dTIFFDateTime=false", "-r%d" % dpi,
         "-sOutputFile=" + out, pdf])


def magick(src, out, dpi, ops):
    run([CONVERT, src] + ops + ["-threshold", "50%", "-type", "bilevel", "-density", str(dpi),
                                "-units", "PixelsPerInch", "-compress", "Group4", out])


def degrade(base, out, truth, opts, dpi=300):
    """A worn print of a clean page at dpi: the ink spread by a kernel, staff
    lines broken into pieces, stems cut by white rows and noise on top.
    Breaks and cuts are placed from the page's truth with a fixed seed, so
    engraving again gives the same page. Returns the truth's description."""
    if len(truth["pages"]) != 1:
        raise SystemExit(out + ": only one-page pieces are degraded")
    rng = random.Random(DEGRADE_SEED)
    rects = []
    staves = truth["pages"][0]["staves"]
    gaps = {}  # (staff, line): the breaks' columns, kept clear of added ink
    if opts.get("line_breaks"):
        for si, st in enumerate(staves):
            sp, half = st["space"], st["line_thickness"] / 2 + 1.5
            for li, (x0, y0, x1, y1) in enumerate(st["lines"]):
                x = x0 + rng.uniform(0.5, 2 * opts["line_breaks"]) * sp
                while x < x1:
                    gap = rng.randint(2, 4)
                    y = y0 + (y1 - y0) * (x - x0) / (x1 - x0)
                    rects.append((x, y - half, x + gap - 1, y + half))
                    gaps.setdefault((si, li), []).append((x - 1, x + gap))
                    x += rng.uniform(0.5, 2 * opts["line_breaks"]) * sp
    heavy = []
    if opts.get("line_weights"):
        # rows of ink on a line's top or bottom edge: some all along the
        # line, others in stretches of a few spaces
        for si, st in enumerate(staves):
            sp, t = st["space"], st["line_thickness"]
            for li, (x0, y0, x1, y1) in enumerate(st["lines"]):
                def edge(xa, xb, side, rows):
                    # in pieces between the line's breaks
                    for ga, gb in sorted(gaps.get((si, li), [])) + [(xb, xb)]:
                        if gb <= xa:
                            continue
                        end = min(ga, xb)
                        if end > xa:
                            y = y0 + (y1 - y0) * ((xa + end) / 2 - x0) / (x1 - x0)
                            top = y - t / 2 - rows if side < 0 else y + t / 2
                            heavy.append((xa, top, end, top + rows - 1))
                        xa = max(xa, gb)
                        if xa >= xb:
                            break
                weight = rng.choice([0, 0, 1, 1, 2])
                if weight:
                    edge(x0, x1, rng.choice([-1, 1]), weight)
                x = x0 + rng.uniform(0, 3) * sp
                while x < x1:
                    run = rng.uniform(1.5, 6) * sp
                    edge(x, min(x + run, x1), rng.choice([-1, 1]), rng.randint(1, 2))
                    x += run + rng.uniform(1, 6) * sp
    if opts.get("stem_cuts"):
        # Stems of heads below the middle line rise, the others fall (one voice).
        for st in staves:
            sp = st["space"]
            for hx, hy, hw, _, pos, log in st["heads"]:
                if log < 1:
                    continue
                y = hy - 1.75 * sp if pos < 0 else hy + 1.75 * sp
                rows = rng.randint(1, 2)
                rects.append((hx - hw, y, hx + hw, y + rows - 1))
    if opts.get("stem_gaps"):
        for st in staves:
            sp, heads = st["space"], st["heads"]
            for hx, hy, hw, hh, pos, log in heads:
                if log < 1:
                    continue
                for x, y, side in ((hx + hw / 2, hy - 1.75 * sp, -1), (hx - hw / 2, hy + 1.75 * sp, 1)):
                    rows = rng.randint(opts["stem_gaps"] - 1, opts["stem_gaps"] + 1)
                    # once a stem: from the chord's outer head on that side
                    if any(abs(ox - hx) < hw / 2 and 0 < (oy - hy) * side < 2 * sp for ox, oy, _, _, _, _ in heads):
                        continue
                    # in the middle of the space the stem crosses there, clear of the lines
                    ly = [y0 + (y1 - y0) * (x - x0) / (x1 - x0) for x0, y0, x1, y1 in st["lines"]]
                    if ly[0] - sp < y < ly[-1] + sp:
                        k = min(range(-1, len(ly)), key=lambda i: abs(y - ((ly[0] - sp if i < 0 else ly[i]) + sp / 2)))
                        y = (ly[0] - sp if k < 0 else ly[k]) + sp / 2 - rows / 2
                    cut = (x - 0.15 * sp, y, x + 0.15 * sp, y + rows - 1)
                    # never through a head: only the stem between heads
                    if any(abs(ox - (cut[0] + cut[2]) / 2) < (ow + cut[2] - cut[0]) / 2 + 1
                           and abs(oy - (cut[1] + cut[3]) / 2) < (oh + cut[3] - cut[1]) / 2 + 1
                           for ox, oy, ow, oh, _, _ in heads):
                        continue
                    rects.append(cut)
    if opts.get("slur_gaps"):
        # across the slur's ink at the middle of its box: its outer edge
        # there and a little more than its thickness inside
        n = 0
        for st in staves:
            sp = st["space"]
            for cx, cy, w, h, direction in st.get("slurs", []):
                gap = n % opts["slur_gaps"] + 1
                n += 1
                x = round(cx) - gap // 2
                y = cy - h / 2 if direction > 0 else cy + h / 2 - 0.6 * sp
                rects.append((x, y - 2, x + gap - 1, y + 0.6 * sp + 2))
    ops = []
    if opts.get("thicken"):
        ops += ["-morphology", "Erode", opts["thicken"]]
    if heavy:
        prims = ["rectangle %d,%d %d,%d" % (round(x0), round(y0), round(x1), round(y1)) for x0, y0, x1, y1 in heavy]
        ops += ["-fill", "black", "-stroke", "none", "-draw", " ".join(prims)]
    if rects:
        # inline drawing (ImageMagick's policy may forbid reading @files),
        # in pieces that stay under the length limit of one argument
        prims = ["rectangle %d,%d %d,%d" % (round(x0), round(y0), round(x1), round(y1)) for x0, y0, x1, y1 in rects]
        ops += ["-fill", "white", "-stroke", "none"]
        for i in range(0, len(prims), 2000):
            ops += ["-draw", " ".join(prims[i:i + 2000])]
    if opts.get("bow"):
        # a quadratic sag: the middle column lowered by bow pixels, the
        # page's sides where they were
        w, h, b = truth["width"] - 1, truth["height"] - 1, opts["bow"]
        pts = [(0, 0, 0), (w / 2, 0, b), (w, 0, 0), (0, h, 0), (w / 2, h, b), (w, h, 0), (w / 4, h / 2, 0.75 * b),
               (3 * w / 4, h / 2, 0.75 * b)]
        ops += ["-virtual-pixel", "white", "-distort", "Polynomial",
                "2 " + " ".join("%g,%g %g,%g" % (x, y, x, y + d) for x, y, d in pts)]
    if opts.get("tilt"):
        ops += ["-virtual-pixel", "white", "-distort", "SRT", "%g" % opts["tilt"]]
    if opts.get("thin"):
        ops += ["-blur", "0x" + DEGRADE_BLUR, "-threshold", DEGRADE_THRESHOLD]
    if opts.get("uneven"):
        # grey edges shaken by noise and cut again: ragged strokes, some
        # places thicker and some thinner
        ops += ["-blur", "0x" + DEGRADE_BLUR, "-seed", str(DEGRADE_SEED), "-attenuate", UNEVEN_ATTENUATE,
                "+noise", "Gaussian", "-threshold", "50%"]
    what = ["seed %d" % DEGRADE_SEED] if rects else []
    if opts.get("tilt"):
        what.append("tilted %g degrees" % opts["tilt"])
    if opts.get("thin"):
        what.append("ink thinned (blur 0x%s, threshold %s)" % (DEGRADE_BLUR, DEGRADE_THRESHOLD))
    if opts.get("uneven"):
        what.append("ink made uneven (blur 0x%s, gaussian noise attenuate %s)" % (DEGRADE_BLUR, UNEVEN_ATTENUATE))
    if opts.get("thicken"):
        what.append("ink spread by %s" % opts["thicken"])
    if opts.get("line_breaks"):
        what.append("staff lines broken about every %g spaces" % opts["line_breaks"])
    if opts.get("stem_cuts"):
        what.append("stems cut by white rows")
    if opts.get("slur_gaps"):
        what.append("slurs cut across their middle by 1 to %d white columns" % opts["slur_gaps"])
    if opts.get("stem_gaps"):
        what.append("stems on both sides of the heads cut by about %d white rows" % opts["stem_gaps"])
    if opts.get("line_weights"):
        what.append("staff lines given uneven weights and heavier stretches")
    if opts.get("bow"):
        what.append("bowed %g pixels at the middle" % opts["bow"])
    if opts.get("noise"):
        ops += ["-seed", str(NOISE_SEED), "-attenuate", NOISE_ATTENUATE, "+noise", "Impulse"]
        what.append("impulse noise attenuate %s" % NOISE_ATTENUATE)
    if opts.get("scan"):
        ops += ["-threshold", "50%"] + scan_ops(truth, opts["scan"])
        what.append(scan_text(opts["scan"]))
    magick(base, out, dpi, ops)
    return ", ".join(what)


def scan(base, out, opts):
    """A flatbed scan of a print of a clean page: turned, blurred, grey noise
    over the blurred ink, and cut at a level that changes down the page (a
    lid that does not lie flat). A high level spreads the ink (filled rings,
    joined beams), a low one thins it (broken lines and stems); the noise
    leaves ragged edges and specks. Returns the truth's description."""
    magick(base, out, 300, scan_ops(tiff_summary(base)[0], opts))
    return scan_text(opts)


def scan_ops(size, opts):
    top, foot = opts["threshold"], opts["threshold"] - opts.get("uneven", 0)
    # The cut moves with the page: grey added to the blurred page, more at
    # the foot, and one threshold.
    lift = "gradient:gray(0%%)-gray(%g%%)" % (top - foot)
    return ["-virtual-pixel", "white", "-distort", "SRT", "%g" % opts["tilt"],
            "-blur", "0x%g" % opts["blur"], "-seed", str(SCAN_SEED), "-attenuate", SCAN_ATTENUATE,
            "+noise", "Gaussian",
            "(", "-size", "%dx%d" % (size["width"], size["height"]), lift, ")",
            "-compose", "Plus", "-composite", "-threshold", "%g%%" % top]


def scan_text(opts):
    top, foot = opts["threshold"], opts["threshold"] - opts.get("uneven", 0)
    return ("scanned: tilted %g degrees, blur 0x%g, gaussian noise attenuate %s seed %d, threshold %g%% "
            "at the top to %g%% at the foot" % (opts["tilt"], opts["blur"], SCAN_ATTENUATE, SCAN_SEED, top, foot))


def to_json(obj, depth=0):
    """Indented JSON with records and lists that hold no records on one line."""
    pad = " " * depth
    one_line = json.dumps(obj)

    def has_record(v):
        return isinstance(v, dict) or (isinstance(v, list) and any(has_record(i) for i in v))

    if isinstance(obj, dict):
        if not any(has_record(v) for v in obj.values()) and len(one_line) <= 240:
            return one_line
        items = ["%s %s: %s" % (pad, json.dumps(k), to_json(v, depth + 1)) for k, v in obj.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(obj, list):
        if not has_record(obj) and (len(one_line) <= 100 or
                                    all(not isinstance(i, list) for i in obj)):
            return one_line
        items = ["%s %s" % (pad, to_json(v, depth + 1)) for v in obj]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return one_line


def write_json(path, obj):
    text = to_json(obj) + "\n"
    if json.loads(text) != obj:
        raise SystemExit(path + ": JSON writer lost data")
    with open(path, "w") as f:
        f.write(text)


def angle_tag(a):
    return ("p" if a >= 0 else "m") + ("%.1f" % abs(a)).replace(".", "_")


def note_truth_text(name):
    out = io.StringIO()
    note_truth.write_tsv(note_truth.midi_notes(os.path.join(OUT_DIR, name + ".mid")), out)
    return out.getvalue()


def write_note_truth(name):
    """<piece>.notes.tsv: the notes of the piece's MIDI file, one per line."""
    with open(os.path.join(OUT_DIR, name + ".notes.tsv"), "w") as f:
        f.write(note_truth_text(name))


def build(names, keep):
    work = tempfile.mkdtemp(prefix="engrave-")
    os.makedirs(OUT_DIR, exist_ok=True)
    try:
        for name in names:
            variants = PIECES[name]
            print(name)
            for old in os.listdir(OUT_DIR):
                if old.startswith(name + "."):
                    os.unlink(os.path.join(OUT_DIR, old))
            pdf, ps_pages, svgs = engrave(name, work)
            if not svgs or len(svgs) != len(ps_pages):
                raise SystemExit(name + ": %d SVG pages, %d PostScript pages" % (len(svgs), len(ps_pages)))
            midi = os.path.join(work, name + ".midi")
            if os.path.exists(midi):
                shutil.copyfile(midi, os.path.join(OUT_DIR, name + ".mid"))
                write_note_truth(name)
            outputs = []
            for dpi in [300] + variants["dpi"]:
                img = "%s.%ddpi.tif" % (name, dpi)
                ghostscript(pdf, dpi, os.path.join(OUT_DIR, img))
                outputs.append((img, dpi, 0.0, None))
            base = os.path.join(OUT_DIR, "%s.300dpi.tif" % name)
            for a in variants["rotate"]:
                img = "%s.300dpi.rot-%s.tif" % (name, angle_tag(a))
                magick(base, os.path.join(OUT_DIR, img), 300,
                       ["-virtual-pixel", "white", "-distort", "SRT", "%g" % a])
                outputs.append((img, 300, a, None))
            if variants["noise"]:
                img = "%s.300dpi.noise.tif" % name
                magick(base, os.path.join(OUT_DIR, img), 300,
                       ["-seed", str(NOISE_SEED), "-attenuate", NOISE_ATTENUATE, "+noise", "Impulse"])
                outputs.append((img, 300, 0.0, "impulse seed %d attenuate %s" % (NOISE_SEED, NOISE_ATTENUATE)))
            worn = variants.get("degrade")
            for dpi in worn.get("dpi", [300]) if worn else []:
                img = "%s.%ddpi.degraded.tif" % (name, dpi)
                clean = os.path.join(OUT_DIR, "%s.%ddpi.tif" % (name, dpi))
                size = tiff_summary(clean)[0]
                plain = make_truth(svgs, ps_pages, dpi, size["width"], size["height"], 0.0, img, "", None)
                what = degrade(clean, os.path.join(OUT_DIR, img), plain, worn, dpi)
                outputs.append((img, dpi, worn.get("tilt", 0.0) + worn.get("scan", {}).get("tilt", 0.0), what))
            for opts in variants.get("scan", []):
                img = "%s.300dpi.scan-%s.tif" % (name, opts["tag"])
                what = scan(base, os.path.join(OUT_DIR, img), opts)
                outputs.append((img, 300, opts["tilt"], what))
            if variants.get("minisblack"):
                img = "%s.300dpi.minisblack.tif" % name
                magick(base, os.path.join(OUT_DIR, img), 300, ["-negate"])
                set_min_is_black(os.path.join(OUT_DIR, img))
                outputs.append((img, 300, 0.0, None))
            for img, dpi, angle, noise in outputs:
                pages = tiff_summary(os.path.join(OUT_DIR, img))
                if len(pages) != len(svgs):
                    raise SystemExit("%s: %d TIFF pages, %d SVG pages" % (img, len(pages), len(svgs)))
                truth = make_truth(svgs, ps_pages, dpi, pages[0]["width"], pages[0]["height"], angle, img,
                                   os.path.relpath(os.path.join(PIECES_DIR, name + ".ly"), ROOT), noise)
                truth["photometric"] = "min-is-black" if pages[0]["photometric"] == 1 else "min-is-white"
                if worn and worn.get("bow") and img.endswith(".degraded.tif"):
                    # the lines sag this much at the page's middle, less toward its sides
                    truth["bow_px"] = worn["bow"]
                write_json(os.path.join(OUT_DIR, img[:-4] + ".truth.json"), truth)
                print("  %-44s %7d bytes" % (img, os.path.getsize(os.path.join(OUT_DIR, img))))
    finally:
        if keep:
            print("work files kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


# --------------------------------------------------------------------------
# Overlay and check


def overlay(image, out, page):
    """Draws the truth of one page over its image: staff lines red, barlines blue,
    delimiters green, note heads magenta boxes."""
    truth = json.load(open(image[:-4] + ".truth.json"))
    p = truth["pages"][page - 1]
    cmds = []
    for s in p["staves"]:
        for x0, y0, x1, y1 in s["lines"]:
            cmds.append(("red", "line %.2f,%.2f %.2f,%.2f" % (x0 + 0.5, y0 + 0.5, x1 + 0.5, y1 + 0.5)))
        for b in s["barlines"]:
            cmds.append(("blue", "line %.2f,%.2f %.2f,%.2f" % (b["top"][0] + 0.5, b["top"][1] + 0.5,
                                                               b["bottom"][0] + 0.5, b["bottom"][1] + 0.5)))
    boxes = [("green", d["box"]) for sy in p["systems"] for d in sy["delimiters"] + sy["voltas"]]
    boxes += [("magenta", h[:4]) for s in p["staves"] for h in s["heads"]]
    boxes += [("orange", c["box"]) for s in p["staves"] for c in s["clefs"] + s["keys"] + s["times"]]
    for colour, (x, y, w, h) in boxes:
        cmds.append((colour, "rectangle %.2f,%.2f %.2f,%.2f" % (x - w / 2 + 0.5, y - h / 2 + 0.5,
                                                               x + w / 2 + 0.5, y + h / 2 + 0.5)))
    # ImageMagick's policy refuses "@file" drawings: pass chunks as arguments
    args = []
    for colour in ("red", "blue", "green", "magenta", "orange"):
        prims = [c for k, c in cmds if k == colour]
        for i in range(0, len(prims), 200):
            args += ["-draw", "stroke %s stroke-width 1 fill none " % colour + " ".join(prims[i:i + 200])]
    run([CONVERT, "%s[%d]" % (image, page - 1), "-type", "TrueColor"] + args + [out])


def verify(image):
    """Measures the truth against the ink: for each staff line, the centre of
    the dark run at sampled columns; for each barline, the ink edges on the
    middle of the staff's upper space. Prints the worst offsets in pixels."""
    truth = json.load(open(image[:-4] + ".truth.json"))
    w, h = truth["width"], truth["height"]
    line_off, bar_off = [], []
    missed = 0
    for p in truth["pages"]:
        raw = subprocess.run([CONVERT, "%s[%d]" % (image, p["page"] - 1), "-depth", "8", "gray:-"],
                             stdout=subprocess.PIPE, check=True).stdout

        def ink(x, y):
            return 0 <= x < w and 0 <= y < h and raw[y * w + x] < 128

        for s in p["staves"]:
            limit = s["line_thickness"] + 2
            for x0, y0, x1, y1 in s["lines"]:
                for k in range(1, 40):
                    x = x0 + (x1 - x0) * k / 40.0
                    y = y0 + (y1 - y0) * k / 40.0
                    xi, yi = int(round(x)), int(round(y))
                    if not ink(xi, yi):
                        missed += 1
                        continue
                    a = b = yi
                    while ink(xi, a - 1):
                        a -= 1
                    while ink(xi, b + 1):
                        b += 1
                    if b - a + 1 > limit:
                        continue  # a note, stem or barline crosses here
                    line_off.append(abs((a + b) / 2.0 - y))
            for bl in s["barlines"]:
                yy = int(round(bl["y"] - s["space"] / 2))
                dx = (bl["top"][0] - bl["bottom"][0]) / max(1.0, bl["bottom"][1] - bl["top"][1])
                shift = dx * (bl["y"] - yy)
                left = bl["strokes"][0][0] + shift
                right = bl["strokes"][-1][0] + bl["strokes"][-1][1] + shift
                xi = int(round(left + 1))
                if not ink(xi, yy):
                    missed += 1
                    continue
                a = xi
                while ink(a - 1, yy):
                    a -= 1
                b = int(round(right - 1))
                while ink(b + 1, yy):
                    b += 1
                bar_off += [abs(a - (left + 0.5)), abs(b - (right - 0.5))]

    def stats(v):
        v = sorted(v) or [0.0]
        return "mean %.2f, 99%% %.2f, worst %.2f" % (sum(v) / len(v), v[int(0.99 * (len(v) - 1))], v[-1])
    print("%s: %d line samples (%s); %d barline edges (%s); %d samples on white"
          % (os.path.basename(image), len(line_off), stats(line_off), len(bar_off), stats(bar_off), missed))


def check():
    """Every truth file has its TIFF, with the same pages, size and resolution,
    stored as one-bit G4; every staff has five evenly spaced lines, starts
    with a clef, and its keys draw one glyph per accidental; every piece has
    its source and MIDI file."""
    problems = []
    truths = sorted(f for f in os.listdir(OUT_DIR) if f.endswith(".truth.json"))
    for tf in truths:
        t = json.load(open(os.path.join(OUT_DIR, tf)))
        img = os.path.join(OUT_DIR, t["image"])
        if not os.path.exists(img):
            problems.append(tf + ": image missing")
            continue
        pages = tiff_summary(img)
        if len(pages) != len(t["pages"]):
            problems.append("%s: %d pages, truth has %d" % (t["image"], len(pages), len(t["pages"])))
        for n, pg in enumerate(pages, 1):
            if (pg["width"], pg["height"]) != (t["width"], t["height"]):
                problems.append("%s p%d: size %dx%d" % (t["image"], n, pg["width"], pg["height"]))
            if pg["compression"] != 4 or pg["bits"] != 1:
                problems.append("%s p%d: not one-bit G4" % (t["image"], n))
            if pg["photometric"] != (1 if t["photometric"] == "min-is-black" else 0):
                problems.append("%s p%d: photometric %d" % (t["image"], n, pg["photometric"]))
            if abs(pg["dpi"] - t["dpi"]) > 0.5:
                problems.append("%s p%d: %.1f dpi" % (t["image"], n, pg["dpi"]))
        piece = os.path.basename(t["source"])[:-3]
        music = PIECES.get(piece, {}).get("music", True)
        for p in t["pages"]:
            if music and not p["staves"]:
                problems.append("%s p%d: no staves" % (t["image"], p["page"]))
            for s in p["staves"]:
                ys = [(l[1] + l[3]) / 2 for l in s["lines"]]
                gaps = [b - a for a, b in zip(ys, ys[1:])]
                if len(ys) != 5 or min(gaps) <= 0 or max(gaps) - min(gaps) > 0.5:
                    problems.append("%s p%d staff %d: uneven lines" % (t["image"], p["page"], s["index"]))
                for b in s["barlines"]:
                    if not s["lines"][0][0] - 1 <= b["x"] <= s["lines"][0][2] + 1:
                        problems.append("%s p%d staff %d: barline outside staff" % (t["image"], p["page"], s["index"]))
                # every staff starts with a clef; a key draws one glyph per accidental
                clefs = s.get("clefs", [])
                if not clefs or clefs[0]["change"] or clefs[0]["box"][0] > s["lines"][0][0] + 4 * s["space"]:
                    problems.append("%s p%d staff %d: no clef at its start" % (t["image"], p["page"], s["index"]))
                for k in s.get("keys", []):
                    if len(k["glyphs"]) != abs(k["key"]) or len(k["alterations"]) != abs(k["key"]):
                        problems.append("%s p%d staff %d: key %d with %d glyphs"
                                        % (t["image"], p["page"], s["index"], k["key"], len(k["glyphs"])))
                for tm in s.get("times", []):
                    if tm["numerator"] <= 0 or tm["denominator"] <= 0:
                        problems.append("%s p%d staff %d: time %s" % (t["image"], p["page"], s["index"], tm["time"]))
                # a head sits where its staff position says, on its own staff
                x0, y0, x1, y1 = s["lines"][2]
                for hx, hy, _, _, pos, _ in s["heads"]:
                    mid = y0 + (y1 - y0) * (hx - x0) / (x1 - x0)
                    if abs(hy - (mid - pos * s["space"] / 2)) > s["space"] / 4:
                        problems.append("%s p%d staff %d: head at %.0f off its position"
                                        % (t["image"], p["page"], s["index"], hx))
        src = os.path.join(ROOT, t["source"])
        if not os.path.exists(src):
            problems.append(tf + ": source missing")
        if music and not os.path.exists(os.path.join(OUT_DIR, piece + ".mid")):
            problems.append(tf + ": MIDI file missing")
        elif music:
            with open(os.path.join(OUT_DIR, piece + ".notes.tsv")) as f:
                if f.read() != note_truth_text(piece):
                    problems.append(tf + ": note truth differs from the MIDI file")
    total = sum(os.path.getsize(os.path.join(OUT_DIR, f)) for f in os.listdir(OUT_DIR))
    for p in problems:
        print(p)
    print("%d truth files, %d problems, fixture folder %.2f MB" % (len(truths), len(problems), total / 1e6))
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="check the committed pages and truth files")
    ap.add_argument("--overlay", metavar="TIFF", help="draw the truth over a page into a PNG")
    ap.add_argument("--verify", metavar="TIFF", nargs="+", help="measure the truth against the ink")
    ap.add_argument("--page", type=int, default=1, help="page of --overlay (default 1)")
    ap.add_argument("--out", default="overlay.png", help="PNG written by --overlay")
    ap.add_argument("--keep", action="store_true", help="keep LilyPond's work files")
    ap.add_argument("pieces", nargs="*", help="pieces to engrave (default: all)")
    a = ap.parse_args()
    if a.check:
        return check()
    if a.verify:
        for image in a.verify:
            verify(image)
        return 0
    if a.overlay:
        overlay(a.overlay, a.out, a.page)
        return 0
    names = a.pieces or list(PIECES)
    for n in names:
        if n not in PIECES:
            raise SystemExit("unknown piece " + n)
    build(names, a.keep)
    return 0


if __name__ == "__main__":
    sys.exit(main())
