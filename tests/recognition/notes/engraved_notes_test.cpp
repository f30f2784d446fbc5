// Notes recognised from every engraved page against the note truth of its
// piece (from LilyPond's MIDI). Each page has a known F1 below which it must
// not fall; a page that does better than its entry fails too, until the
// table is raised to what it now reaches.
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <map>

#include "note_scoring.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"

namespace fs = std::filesystem;

namespace {

// Measured F1 per page image.
const std::map<std::string, double> kKnownF1 = {
    {"accidentals-after-barlines.300dpi", 0.990},
    {"accidentals-after-barlines.300dpi.noise", 0.990},
    {"accidentals-after-clefs.300dpi", 1.000},
    {"accidentals-after-clefs.300dpi.noise", 1.000},
    {"bare-triplets.300dpi", 1.000},
    // Fives, threes, sixes and sevens under one beam with a bare number,
    // three over the sixteenths of a beam that goes on to an eighth, seven
    // thirty-seconds in a quarter. Worn and scanned, some fives are not
    // found and measures of heavy beams lose notes.
    {"bare-beamed-tuplets.300dpi", 1.000},
    {"bare-beamed-tuplets.400dpi", 1.000},
    {"bare-beamed-tuplets.300dpi.degraded", 0.512},
    {"bare-beamed-tuplets.300dpi.scan-dark", 0.864},
    {"bare-beamed-tuplets.400dpi.degraded", 0.797},
    {"lyric-letters-by-beams.300dpi", 1.000},
    // Signs beside beamed stems, under slurs and beams and between lines,
    // on scans whose blur joins them to those.
    {"blurred-accidentals.300dpi", 1.000},
    {"blurred-accidentals.300dpi.scan-dark", 1.000},
    {"blurred-accidentals.300dpi.scan-light", 1.000},
    // Half and whole chords in thirds and seconds, signs close before whole
    // notes. On the dark scan a head on a second ledger line keeps too
    // little of its hole; on the soft scan half-note chords are lost.
    {"blurred-hollow-chords.300dpi", 1.000},
    {"blurred-hollow-chords.300dpi.scan-dark", 0.997},
    {"blurred-hollow-chords.300dpi.scan-soft", 0.966},
    {"beams-on-lines.300dpi", 1.000},
    // Heavy beams on broken staff lines: at a group's end some sixteenths
    // and thirty-seconds are read with a beam too few, and a head worn
    // into a stem's other side only is not read.
    {"beams-on-lines.300dpi.degraded", 0.772},
    {"beam-gaps.300dpi", 1.000},
    {"beam-gaps.300dpi.degraded", 1.000},
    {"bracketed-tuplets.300dpi", 1.000},
    {"accented-text.300dpi", 1.000},
    {"rests-beside-chords.300dpi", 1.000},
    // Measures split at repeat signs, the next section opening with rests
    // close after the dots.
    {"repeat-split-rests.300dpi", 1.000},
    {"repeat-split-rests.300dpi.noise", 1.000},
    {"waltz-dotted-chords.300dpi", 1.000},
    {"broken-stems.300dpi", 1.000},
    {"signs-in-text.300dpi", 1.000},
    {"song-with-terms.300dpi", 1.000},
    {"broken-stems.300dpi.degraded", 1.000},
    {"chord-accidental-columns.300dpi", 0.990},  // a low C two ledger lines under the bass staff
    {"chord-accidental-columns.300dpi.noise", 0.990},
    {"chord-accidental-columns.400dpi", 1.000},
    {"chord-diagrams.300dpi", 1.000},
    {"chord-naturals.300dpi", 1.000},
    {"chord-naturals.300dpi.noise", 0.992},
    {"choir-lyrics.300dpi", 1.000},
    // Half rests and quarters whose stems end on a line on small scanned
    // choir staves: the whole notes of the last measure lose their hole on
    // the thickened lines.
    {"choir-scan-rests.300dpi", 1.000},
    {"choir-scan-rests.300dpi.scan-dark", 0.990},
    // Half and whole notes on the lines of small choir staves. On the dark
    // scan half notes whose hole the line fills below it are still read
    // filled, leaving measures short.
    {"choir-scan-halves.300dpi", 1.000},
    {"choir-scan-halves.300dpi.scan-dark", 0.696},
    {"choir-lyrics.300dpi.noise", 1.000},
    {"clefs-and-strokes.300dpi", 1.000},
    {"compound-fingerings.300dpi", 1.000},
    {"compound-tuplets.300dpi", 1.000},
    {"compound-bracket-triplets.300dpi", 1.000},
    {"compound-bracket-triplets.300dpi.scan-light", 1.000},
    {"slurs-through-staff.300dpi", 1.000},
    {"slurs-through-staff.300dpi.scan-blur", 0.976},
    {"meter-change-fingerings.300dpi", 1.000},
    {"dense-etude.150dpi", 1.000},
    {"dense-etude.300dpi", 0.999},
    {"dense-etude.300dpi.rot-m1_0", 0.999},
    {"dense-etude.300dpi.scan-uneven", 0.999},
    {"dense-etude.400dpi", 1.000},
    {"grace-groups.300dpi", 1.000},
    {"grace-groups.300dpi.noise", 1.000},
    {"grace-stems.300dpi", 1.000},
    {"grace-stems.300dpi.noise", 1.000},
    // Beamed sixteenth graces in octaves leaping up to their chords.
    {"octave-grace-chords.300dpi", 1.000},
    {"octave-grace-chords.300dpi.noise", 1.000},
    {"key-time-changes.150dpi", 0.935},
    {"key-time-changes.300dpi", 1.000},
    {"key-time-changes.300dpi.noise", 1.000},
    {"key-time-changes.400dpi", 1.000},
    {"ledger-chord-accidentals.300dpi", 0.991},  // signs read off the head
    {"ledger-chord-accidentals.300dpi.noise", 0.991},
    {"ledger-half-chords.300dpi", 1.000},
    // Heads filled by the spread ink where three stand close on ledger lines.
    {"ledger-half-chords.300dpi.degraded", 0.893},
    {"ledger-line-halves.300dpi", 1.000},
    // Hollow heads whose ledger line fills the middle of the ring.
    {"ledger-line-halves.400dpi", 1.000},
    {"ledger-line-halves.400dpi.degraded", 1.000},
    {"ledger-thirds.300dpi", 1.000},
    {"ledger-thirds.300dpi.degraded", 1.000},
    {"ledger-thirds.400dpi", 1.000},
    {"lyrics-and-title.300dpi", 1.000},
    {"low-hollow-heads.300dpi", 0.986},
    {"measure-lengths.300dpi", 1.000},
    {"measure-lengths.300dpi.noise", 1.000},
    {"melody-over-chords.300dpi", 0.983},
    // Letters under a chord's stem end still read as a flag or a beam;
    // letters pressed over heads move them.
    {"dynamics-by-stems.300dpi", 0.740},
    {"dynamics-by-stems.300dpi.noise", 0.740},
    {"fingered-stem-ends.300dpi", 1.000},
    {"fingered-stem-ends.300dpi.scan-blur", 1.000},
    {"fingered-voice-beams.300dpi", 1.000},
    {"fingered-voice-beams.300dpi.noise", 1.000},
    {"flag-stacks.300dpi", 1.000},
    {"flag-stacks.400dpi", 1.000},
    {"flag-stacks.300dpi.degraded", 1.000},
    {"short-endings.300dpi", 1.000},
    // Dotted notes and rests close before repeat signs: the repeat's dots
    // are none of theirs.
    {"dots-before-repeats.300dpi", 1.000},
    {"dots-before-repeats.300dpi.degraded", 1.000},
    {"flag-tips-and-double-dots.300dpi", 1.000},
    {"flag-tips-and-double-dots.300dpi.noise", 1.000},
    {"multipage-suite.150dpi", 0.920},
    {"multipage-suite.300dpi", 1.000},
    {"multipage-suite.300dpi.rot-p0_5", 1.000},
    {"narrow-staff.300dpi", 1.000},
    {"neighbour-staff-beams.300dpi", 1.000},
    {"neighbour-staff-beams.300dpi.noise", 1.000},
    {"nested-chord-ties.300dpi", 0.958},
    {"ledger-head-ties.300dpi", 0.991},
    {"ledger-head-ties.300dpi.noise", 0.991},
    {"flagged-eighth-ties.300dpi", 0.974},  // short ties on a staff line under a second voice's beams
    {"close-chord-ties.300dpi", 0.981},     // one tie between sixteenth chords missed
    {"close-chord-ties.300dpi.noise", 0.981},
    // A measure opening with a sixteenth rest over a low note on ledger
    // lines, then a natural on the key's own line: the note's, not a key
    // cancelled. At 400 dpi a measure after the key change is read a
    // sixteenth too long and its notes are pressed into the meter.
    {"naturals-after-rests.300dpi", 1.000},
    {"naturals-after-rests.400dpi", 0.961},
    {"naturals-after-rests.300dpi.degraded", 1.000},
    {"naturals-after-rests.400dpi.degraded", 0.961},
    {"naturals-after-barlines.300dpi", 1.000},
    {"crossed-voice-triplets.300dpi", 1.000},
    {"dotted-rhythm-fingerings.300dpi", 1.000},
    {"dotted-rhythm-fingerings.300dpi.noise", 1.000},
    {"dotted-chord-stacks.300dpi", 1.000},
    {"dotted-chord-stacks.300dpi.noise", 1.000},
    {"dotted-voices.300dpi", 1.000},
    {"dotted-voices.400dpi", 1.000},
    {"double-sharps.300dpi", 0.985},  // the flat beside a double flat in a chord
    {"double-sharps.300dpi.noise", 0.985},
    {"double-sharps.400dpi", 0.985},  // the flat beside a double flat in a chord
    // Blurred and cut dark: a chord's heads read a step off, a sign lost.
    {"double-sharps.300dpi.scan-dark", 0.954},
    {"courtesy-times.300dpi", 1.000},
    // Arpeggios through both staves of a piano system: the zigzag beside a
    // half chord's hollow heads adds two heads.
    {"cross-staff-arpeggios.300dpi", 0.992},
    {"cross-staff-arpeggios.300dpi.noise", 0.992},
    {"cross-staff-beams.300dpi", 0.969},  // the lower staff reads its note under the upper beam as an eighth
    {"cross-staff-chords.300dpi", 1.000},
    {"cross-staff-chords.300dpi.noise", 1.000},
    // The truth cuts the lower voice's D short where the upper voice strikes it.
    {"rests-over-chords.300dpi", 0.990},
    {"rests-over-chords.300dpi.noise", 0.990},
    {"key-cancellations.300dpi", 1.000},
    {"line-end-keys.300dpi", 1.000},
    {"line-end-keys.300dpi.noise", 1.000},
    // Keys cancelled after single barlines inside a line; clef changes drawn
    // full size, two of them variant C clefs.
    {"mid-line-cancels-and-clefs.300dpi", 1.000},
    {"mid-line-cancels-and-clefs.300dpi.noise", 1.000},
    {"ties-after-keys.300dpi", 1.000},
    {"staff-meters.300dpi", 1.000},
    {"joining-meters.300dpi", 1.000},
    {"long-meters.300dpi", 1.000},
    {"long-meters.300dpi.noise", 1.000},
    // Upper chords whose stems run to a beam under the lower staff read
    // their beams there, each staff keeps the other's notes' time and the
    // numbers under the lower staff reach the upper staff's share of the
    // groups; a few stems on the beams are missed, and a measure whose
    // brackets miss a group gets a tuplet over the whole of it.
    // Groups beamed from staff to staff: a note five ledger lines under the
    // treble staff is lost, and the lower staff misses the first upper note
    // of a group whose head hangs low in the gap.
    {"cross-staff-groups.300dpi", 0.681},
    {"cross-staff-groups.300dpi.noise", 0.681},
    {"cross-staff-triplets.300dpi", 0.652},
    {"cross-staff-triplets.300dpi.noise", 0.652},
    {"leaping-grace-groups.300dpi", 1.000},
    {"leaping-grace-groups.300dpi.noise", 1.000},
    {"remote-keys.300dpi", 1.000},
    {"transposing-keys.300dpi", 1.000},
    {"lone-c-clefs.300dpi", 1.000},
    {"clef-changes-in-bars.300dpi", 1.000},
    {"clef-changes-in-bars.300dpi.degraded", 1.000},
    {"clef-lines.300dpi", 1.000},
    // Square C clefs, clefs off their usual lines and octave G clefs, each
    // changed to inside a line. Worn at 300 dpi, the small F clef on the
    // top line and the small tenor clef are missed and their notes read in
    // the clef before, and the thinned page loses heads.
    {"clef-shapes.300dpi", 1.000},
    {"clef-shapes.400dpi", 1.000},
    {"clef-shapes.300dpi.degraded", 0.723},
    {"clef-shapes.400dpi.degraded", 1.000},
    {"wide-beamed-pairs.300dpi", 1.000},
    {"wide-beamed-pairs.300dpi.noise", 1.000},
    {"cautionary-accidentals.300dpi", 1.000},
    {"cautionary-accidentals.300dpi.noise", 1.000},
    {"lone-digit-meter.300dpi", 1.000},
    {"lone-digit-meter.300dpi.noise", 1.000},
    {"half-chords-over-seconds.300dpi", 1.000},
    {"half-chords-over-seconds.300dpi.noise", 1.000},
    {"lyrics-under-clefs.300dpi", 1.000},
    {"lyrics-under-clefs.300dpi.noise", 1.000},
    {"half-chords-after-keys.300dpi", 1.000},
    {"half-chords-after-keys.300dpi.noise", 1.000},
    {"clef-lines.300dpi.noise", 1.000},
    {"octave-clefs-and-long-rests.300dpi", 1.000},
    // Whole notes with accidentals under bold player marks, between rests
    // of several measures.
    {"divided-part-marks.300dpi", 1.000},
    {"divided-part-marks.300dpi.degraded", 1.000},
    {"long-rests-and-marks.300dpi", 1.000},
    // A lower voice's dotted halves on ledger lines, stems up and dots
    // below, under an upper voice of a raised rest and two quarters whose
    // stems rise too: the quarters are read after the half, not beside it.
    {"low-dotted-voice.300dpi", 0.619},
    {"low-dotted-voice.300dpi.noise", 0.619},
    {"long-rests-and-marks.300dpi.noise", 1.000},
    // On the light scan the tenor clef after the rest blocks is missed: its
    // notes read in the bass clef.
    {"long-rests-and-marks.300dpi.scan-light", 0.846},
    {"long-rests-and-marks.400dpi", 1.000},
    {"marked-rest-scans.300dpi", 1.000},
    {"marked-rest-scans.300dpi.scan-dark", 1.000},
    {"octave-lines.300dpi", 1.000},
    {"octave-lines.300dpi.noise", 1.000},
    // Worn, spread ink fills the heads and joins them to the broken lines;
    // a thick stem is read as two strokes, and beams run together with the
    // lines and heads into blocks that still count a beam too many.
    {"old-print.300dpi", 1.000},
    {"old-print.300dpi.degraded", 0.410},
    // Narrow slanted heads under heavy steep beams, on thin lines: the last
    // measure's narrow slanted whole notes are not read; scanned over
    // uneven, broken and bowed lines, heads and beams run together.
    {"old-print-scan.300dpi", 0.995},
    {"old-print-scan.300dpi.degraded", 0.899},
    {"piano-arpeggios.150dpi", 0.949},
    {"piano-arpeggios.300dpi", 1.000},
    {"piano-arpeggios.300dpi.minisblack", 1.000},
    {"piano-arpeggios.300dpi.noise", 1.000},
    {"piano-arpeggios.300dpi.rot-m1_0", 1.000},
    {"piano-arpeggios.300dpi.rot-p0_5", 1.000},
    // Spread ink closes the ring of a whole note on a ledger line, and two
    // eighths are read where none are.
    {"piano-arpeggios.300dpi.scan-dark", 0.991},
    {"piano-arpeggios.400dpi", 1.000},
    {"piano-arpeggios.600dpi", 1.000},
    // Later meter changes printed on one staff of two.
    {"piano-conflicting-meters.300dpi", 1.000},
    {"piano-conflicting-meters.300dpi.noise", 1.000},
    {"piano-one-staff-meters.300dpi", 1.000},
    {"piano-one-staff-meters.300dpi.noise", 1.000},
    {"repeat-key-meter.300dpi", 1.000},
    {"repeat-key-meter.300dpi.noise", 1.000},
    {"repeats-and-endings.150dpi", 1.000},
    {"repeats-and-endings.300dpi", 1.000},
    {"repeats-and-endings.300dpi.rot-p0_5", 1.000},
    {"repeats-and-endings.400dpi", 1.000},
    {"rests-after-keys.300dpi", 1.000},
    {"rest-values.300dpi", 1.000},
    {"rest-values.400dpi", 1.000},
    {"shared-heads.300dpi", 1.000},
    {"shared-head-runs.300dpi", 1.000},
    {"shared-head-runs.300dpi.degraded", 1.000},
    {"shared-heads.400dpi", 1.000},
    {"shared-head-ties.300dpi", 1.000},
    {"shared-head-ties.300dpi.noise", 1.000},
    {"same-pitch-slurs.300dpi", 1.000},
    {"same-pitch-slurs.300dpi.noise", 0.978},
    // A later system's new meter printed on three of its eight staves.
    {"sparse-later-meters.300dpi", 1.000},
    // Ties, slurs, dynamics and words pressed against the head end of
    // stems, the stroke running on past its end head into them. Under the
    // words over the bass staff's last measure its last two notes come half
    // a beat early.
    {"stems-past-heads.300dpi", 0.964},
    {"stems-past-heads.300dpi.noise", 0.964},
    {"stem-end-slurs.300dpi", 1.000},
    {"stem-end-slurs.300dpi.noise", 1.000},
    {"long-slurs.300dpi", 1.000},
    {"broken-slurs.300dpi", 1.000},
    {"broken-slurs.300dpi.degraded", 1.000},
    {"long-slurs.300dpi.noise", 1.000},
    {"satb-chorale.150dpi", 0.936},
    {"satb-chorale.300dpi", 1.000},
    {"satb-chorale.300dpi.rot-m1_0", 1.000},
    {"satb-chorale.300dpi.rot-p0_5", 1.000},
    {"satb-chorale.400dpi", 1.000},
    {"scanned-clef-changes.300dpi", 1.000},
    // On the scan eighth chords before a rest read as sixteenths.
    {"scanned-clef-changes.300dpi.scan-dark", 0.977},
    {"scanned-line-halves.300dpi", 1.000},
    // On the scan some rings on ledger lines are still missed, dotted
    // halves lose their dot, and a quarter after a natural is read as an
    // eighth without it.
    {"scanned-line-halves.300dpi.scan-dark", 0.904},
    // On the scan the spread rims fill the line between the heads of a
    // third as fully as the heads.
    {"scanned-third-chords.300dpi", 1.000},
    {"scanned-third-chords.300dpi.scan-dark", 1.000},
    {"scanned-eighth-rests.300dpi", 1.000},
    // On the scan eighth rests are lost on both staves.
    {"scanned-eighth-rests.300dpi.scan-dark", 0.987},
    {"scanned-menuet-rests.300dpi", 1.000},
    {"scanned-menuet-rests.300dpi.scan-dark", 1.000},
    {"short-last-system.300dpi", 1.000},
    {"signs-in-third-chords.300dpi", 1.000},
    {"signs-in-third-chords.300dpi.noise", 1.000},
    {"single-staff-scales.150dpi", 0.985},
    {"single-staff-scales.300dpi", 1.000},
    {"single-staff-scales.300dpi.noise", 1.000},
    {"single-staff-scales.300dpi.rot-m1_0", 1.000},
    {"single-staff-scales.300dpi.rot-p0_5", 1.000},
    {"single-staff-scales.300dpi.scan-light", 0.996},
    {"single-staff-scales.400dpi", 1.000},
    {"single-staff-scales.600dpi", 1.000},
    {"slurs-and-breaks.150dpi", 0.978},
    {"slurs-and-breaks.300dpi", 1.000},
    {"tie-across-pages.300dpi", 1.000},
    {"slurs-and-breaks.400dpi", 1.000},
    {"slurs-from-stems.300dpi", 1.000},
    {"slurs-from-stems.300dpi.scan-blur", 1.000},
    {"repeat-upbeats.300dpi", 1.000},
    // A cadenza ending in a rest keeps its length; the repeat's upbeat
    // shares the measure after it.
    {"cadenza-upbeat.300dpi", 1.000},
    // Short measures before double and repeat barlines, first endings
    // among them, keep the length they make up with their section's upbeat.
    {"short-section-bars.300dpi", 1.000},
    {"sparse-hymn.150dpi", 1.000},
    {"sparse-hymn.300dpi", 1.000},
    {"sparse-hymn.400dpi", 1.000},
    // A song's accompaniment: three- and four-note chords repeated in
    // eighths, beamed in pairs and fours, under the melody's staff.
    {"tight-lyric-words.300dpi", 1.000},
    {"tight-lyric-words.300dpi.degraded", 1.000},
    {"tight-lyric-words.400dpi", 1.000},
    {"song-chord-eighths.300dpi", 1.000},
    {"song-chord-eighths.400dpi", 1.000},
    {"song-chord-eighths.300dpi.degraded", 1.000},
    {"song-chord-eighths.400dpi.degraded", 1.000},
    {"stacked-beams.300dpi", 1.000},
    {"sub-beamed-triplets.300dpi", 1.000},
    {"sub-beamed-triplets.300dpi.noise", 1.000},
    {"system-start-repeats.300dpi", 1.000},
    {"string-quartet.150dpi", 0.918},
    {"string-quartet.300dpi", 1.000},
    {"string-quartet.300dpi.noise", 1.000},
    {"string-quartet.300dpi.rot-m1_0", 1.000},
    {"string-quartet.400dpi", 1.000},
    {"string-quartet.600dpi", 1.000},
    {"thin-piano-lines.300dpi", 1.000},
    // Sixteenths on hairline stems. Thinned and tilted, the stems fall
    // apart a column aside, across the staff lines and at a worn row short
    // of their beam; most barlines are lost and one sixteenth still is. On
    // the light scan two sixteenths under a beam's end are lost.
    {"thin-stem-sixteenths.300dpi", 1.000},
    {"thin-stem-sixteenths.300dpi.degraded", 0.989},
    {"thin-stem-sixteenths.300dpi.scan-light", 0.978},
    // Sixteenths under thin double beams (a third of a space) on hairline
    // stems. At 150 dpi the beams are drawn a pixel or two thick, as thin as
    // the staff lines they cross, and no beam is read: every note is a
    // quarter.
    {"thin-double-beams.150dpi", 0.000},
    {"thin-double-beams.300dpi", 1.000},
    {"thin-double-beams.300dpi.scan-dark", 1.000},
    {"three-voice-columns.300dpi", 0.985},  // a duplicate head on the first chord; a half note a step off
    {"guitar-middle-rests.300dpi", 0.991},  // as guitar-three-voices
    // On the dark scan the first system's measures and the last three lose
    // their onsets (not yet looked into).
    {"guitar-middle-rests.300dpi.scan-dark", 0.464},
    {"guitar-three-voices.300dpi", 0.991},  // a head with a fingering beside it read a step off
    {"guitar-voice-columns.300dpi", 1.000},
    {"guitar-voice-columns.300dpi.noise", 1.000},
    {"section-upbeats.300dpi", 1.000},
    {"tilted-accidentals.300dpi", 1.000},
    {"tilted-accidentals.300dpi.noise", 1.000},
    {"tilted-accidentals.300dpi.rot-m1_0", 1.000},
    {"tilted-accidentals.300dpi.rot-p1_0", 1.000},
    // A flag read as two beams and a head read as a step lower on the upper
    // staff, on every page.
    {"tilted-gap-beams.300dpi", 0.990},
    {"tilted-gap-beams.300dpi.degraded", 0.993},
    {"tilted-gap-beams.300dpi.rot-m1_0", 0.987},
    {"tilted-gap-beams.300dpi.rot-p0_5", 0.989},
    {"tilted-meters.300dpi", 1.000},
    {"tilted-meters.300dpi.rot-m1_0", 1.000},
    {"tilted-meters.300dpi.rot-p1_0", 1.000},
    {"tuplets-and-graces.300dpi", 1.000},
    {"two-bar-systems.300dpi", 1.000},
    {"two-voice-stems.300dpi", 0.984},  // a dot touching its flag's tip
    {"two-voice-stems.300dpi.noise", 0.984},
    {"ties-in-chords.300dpi", 1.000},
    {"ties-off-lines.300dpi", 1.000},
    {"ties-off-lines.300dpi.noise", 1.000},
    {"ties-over-lower-voice.300dpi", 0.988},  // a short tie on the top line under a flag's tip
    {"ties-over-lower-voice.300dpi.noise", 0.988},
    // The accidental of an upper voice's head beside a lower voice's chord
    // with its own accidentals is lost.
    {"two-voice-chord-ties.300dpi", 0.932},
    {"quarters-over-triplets.300dpi", 0.991},  // a tie over the triplets' stems
    // Barlines beside stems and heads, on scans whose staff lines are a
    // pixel thicker at places.
    {"ragged-barlines.300dpi", 1.000},
    {"ragged-barlines.300dpi.scan-dark", 1.000},
    {"ragged-barlines.300dpi.scan-turned", 1.000},
    {"turned-scan-barlines.300dpi", 1.000},
    {"turned-scan-barlines.300dpi.scan-dark", 1.000},
    {"turned-scan-barlines.300dpi.scan-turned", 1.000},
    {"unmarked-tuplets.300dpi", 1.000},
    {"upbeat-rest.300dpi", 1.000},
    {"words-under-beams.300dpi", 0.967},  // a sign under a word above the lower staff
    {"words-under-beams.300dpi.noise", 0.967},
    {"voices-and-rests.300dpi", 1.000},
    {"rests-beside-long-notes.300dpi", 1.000},
    {"voices-and-ties.300dpi", 1.000},
    {"voices-over-piano.300dpi", 1.000},
    // Whole notes a second apart are read one after the other.
    {"voice-seconds.300dpi", 1.000},
    {"voice-seconds.300dpi.degraded", 1.000},
    {"voice-signs.300dpi", 0.973},  // naturals inside chords of one voice; heads lost beside a sign
    {"voice-signs.300dpi.noise", 0.973},
    {"violin-double-stops.300dpi", 1.000},
    {"violin-double-stops.300dpi.noise", 1.000},
    // Whole-note chords in close thirds; on the noisy page four outer heads
    // on ledger lines are lost to the noise.
    // Narrow heads turned steeply, read at their own width; worn, the
    // ink spreads over the heads and the systems fall apart.
    {"worn-print.300dpi", 0.994},
    {"worn-print.400dpi", 0.998},
    {"worn-print.300dpi.degraded", 0.449},
    {"worn-print.400dpi.degraded", 0.479},
    {"whole-chord-stacks.300dpi", 1.000},
    {"whole-chord-stacks.300dpi.noise", 0.996},
    {"whole-chord-stacks.400dpi", 1.000},
};

class EngravedNotes : public ::testing::TestWithParam<fs::path> {};

TEST_P(EngravedNotes, F1AsKnown)
{
  notetest::EngravedPage page;
  ASSERT_TRUE(notetest::LoadEngravedPage(GetParam(), page));
  const std::string& stem = page.stem;
  if (!fs::exists(page.notesFile))
    GTEST_SKIP() << stem << " has no music";
  std::vector<ListedNote> notes;
  std::string error;
  ASSERT_TRUE(RecognizeNotesOfFiles({page.image}, notes, error)) << error;
  const notetest::NoteScore score = notetest::ScoreNotes(notes, notetest::LoadNoteTruth(page.notesFile));
  std::cout << std::fixed << std::setprecision(3) << "F1 " << stem << " P " << score.Precision() << " R "
            << score.Recall() << " F1 " << score.F1() << "\n";
  notetest::ExpectKnownF1(kKnownF1, stem, score.F1());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedNotes, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

// satb-chorale with the alto's clef wiped out, staff lines kept: on the
// first system only, or on both. Its key signature is still read, with the
// clef the alto shows on the other system or, on neither, with its
// neighbour's where the system's other staves show that key: every note
// keeps its sharp and the page reads as the whole one does.
TEST(UnreadClefs, TheKeySignatureAfterAClefNotReadIsStillRead)
{
  const fs::path truthFile = kvtest::FixturePath("pages") / "satb-chorale.300dpi.truth.json";
  pagetest::Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(truthFile, truth));
  const fs::path imageFile = truthFile.parent_path() / truth["image"].text;
  const std::vector<ListedNote> want =
      notetest::LoadNoteTruth(truthFile.parent_path() / "satb-chorale.notes.tsv");
  std::vector<ListedNote> whole;
  std::string error;
  ASSERT_TRUE(RecognizeNotesOfFiles({imageFile}, whole, error)) << error;
  const double wholeF1 = notetest::ScoreNotes(whole, want).F1();

  struct Case {
    const char* name;
    std::vector<int> staves;  // the truth's staff indices whose clef goes
  };
  const std::vector<Case> cases = {{"first system", {1}}, {"both systems", {1, 5}}};
  for (const Case& c : cases) {
    kv::ImagingErrorList errors;
    std::optional<kv::Image> image = kv::LoadImagePage(imageFile, 1, errors);
    ASSERT_TRUE(image.has_value());
    for (int index : c.staves) {
      const pagetest::Json& staff = truth["pages"][0]["staves"][size_t(index)];
      notetest::WipeKeepingLines(*image, staff, staff["clefs"][0]["box"]);
    }
    std::vector<ListedNote> notes;
    const bool recognised = notetest::RecogniseAsFile(
        *image, [&](const fs::path& file) { return RecognizeNotesOfFiles({file}, notes, error); });
    ASSERT_TRUE(recognised) << c.name << ": " << error;
    EXPECT_GE(notetest::ScoreNotes(notes, want).F1(), wholeF1 - 0.001) << c.name;
  }
}

}  // namespace
