// Rests recognised from every engraved page against the rests its truth lists
// (value, dots and place), with a known F1 per page as the note test has: a
// page that does better than its entry fails until the entry is raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>

#include "note_scoring.h"
#include "recognition/notes/measure_rests.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/notes/rests.h"
#include "recognition/page/engraved_truth.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/store_globals.h"

namespace fs = std::filesystem;

namespace {

// Measured rest F1 per page image. A page without rests reads 1 while no
// rest is found on it; the empty-measure rests of the store count too
// (the 0.000 entries: whole rests in measures whose chords were missed).
const std::map<std::string, double> kKnownRestF1 = {
    {"beam-gaps.300dpi", 1.000},
    {"beam-gaps.300dpi.degraded", 1.000},
    {"chord-diagrams.300dpi", 1.000},
    {"chord-naturals.300dpi", 1.000},
    {"chord-naturals.300dpi.noise", 1.000},
    {"choir-lyrics.300dpi", 1.000},
    {"choir-lyrics.300dpi.noise", 1.000},
    {"clefs-and-strokes.300dpi", 1.000},
    {"dense-etude.150dpi", 1.000},
    {"dense-etude.300dpi", 1.000},
    {"dense-etude.300dpi.rot-m1_0", 1.000},
    {"dense-etude.300dpi.scan-uneven", 1.000},
    {"dense-etude.400dpi", 1.000},
    {"grace-groups.300dpi", 1.000},
    {"grace-groups.300dpi.noise", 1.000},
    {"key-time-changes.150dpi", 0.750},
    {"key-time-changes.300dpi", 1.000},
    {"key-time-changes.300dpi.noise", 1.000},
    {"ledger-chord-accidentals.300dpi", 1.000},
    {"ledger-chord-accidentals.300dpi.noise", 1.000},
    {"ledger-half-chords.300dpi", 1.000},
    {"ledger-half-chords.300dpi.degraded", 1.000},
    {"ledger-line-halves.300dpi", 1.000},
    {"ledger-line-halves.400dpi", 1.000},
    {"ledger-line-halves.400dpi.degraded", 1.000},
    {"ledger-thirds.300dpi", 1.000},
    {"ledger-thirds.300dpi.degraded", 1.000},
    {"ledger-thirds.400dpi", 1.000},
    {"key-time-changes.400dpi", 1.000},
    {"lyrics-and-title.300dpi", 1.000},
    {"low-hollow-heads.300dpi", 1.000},
    {"measure-lengths.300dpi", 1.000},
    {"measure-lengths.300dpi.noise", 1.000},
    {"melody-over-chords.300dpi", 1.000},
    {"dynamics-by-stems.300dpi", 1.000},
    {"dynamics-by-stems.300dpi.noise", 1.000},
    {"flag-stacks.300dpi", 1.000},
    {"flag-stacks.400dpi", 1.000},
    {"flag-stacks.300dpi.degraded", 1.000},
    {"short-endings.300dpi", 1.000},
    {"dots-before-repeats.300dpi", 1.000},
    {"dots-before-repeats.300dpi.degraded", 1.000},
    {"flag-tips-and-double-dots.300dpi", 1.000},
    {"flag-tips-and-double-dots.300dpi.noise", 1.000},
    {"multipage-suite.150dpi", 0.000},
    {"multipage-suite.300dpi", 1.000},
    {"multipage-suite.300dpi.rot-p0_5", 1.000},
    {"narrow-staff.300dpi", 1.000},
    {"neighbour-staff-beams.300dpi", 1.000},
    {"neighbour-staff-beams.300dpi.noise", 1.000},
    {"naturals-after-rests.300dpi", 1.000},
    {"naturals-after-rests.400dpi", 0.976},
    {"naturals-after-rests.300dpi.degraded", 1.000},
    {"naturals-after-rests.400dpi.degraded", 0.976},
    {"naturals-after-barlines.300dpi", 1.000},
    {"crossed-voice-triplets.300dpi", 1.000},
    {"dotted-chord-stacks.300dpi", 1.000},
    {"dotted-chord-stacks.300dpi.noise", 1.000},
    {"dotted-voices.300dpi", 1.000},
    {"dotted-voices.400dpi", 1.000},
    {"double-sharps.300dpi", 1.000},
    {"double-sharps.300dpi.noise", 1.000},
    {"double-sharps.400dpi", 1.000},
    {"double-sharps.300dpi.scan-dark", 1.000},
    {"accidentals-after-barlines.300dpi", 1.000},
    {"accidentals-after-barlines.300dpi.noise", 1.000},
    {"accidentals-after-clefs.300dpi", 1.000},
    {"accidentals-after-clefs.300dpi.noise", 1.000},
    {"system-start-repeats.300dpi", 1.000},
    {"courtesy-times.300dpi", 1.000},
    {"cross-staff-beams.300dpi", 0.000},  // the upper staff keeps the time of each lower-staff note as a rest
    {"cross-staff-chords.300dpi", 0.667},  // so it does here, one per chord beamed over
    {"cross-staff-chords.300dpi.noise", 0.667},
    {"rests-over-chords.300dpi", 0.857},  // quarter rests over chords above the staff are missed
    {"rests-over-chords.300dpi.noise", 0.857},
    {"key-cancellations.300dpi", 1.000},
    {"line-end-keys.300dpi", 1.000},
    {"line-end-keys.300dpi.noise", 1.000},
    {"ties-after-keys.300dpi", 1.000},
    {"staff-meters.300dpi", 1.000},
    {"joining-meters.300dpi", 1.000},
    {"long-meters.300dpi", 1.000},
    {"long-meters.300dpi.noise", 1.000},
    // Pages without rests: the other staff's notes on a shared beam are
    // kept as silent places, which count as rests.
    {"cross-staff-groups.300dpi", 0.000},
    {"cross-staff-groups.300dpi.noise", 0.000},
    {"cross-staff-triplets.300dpi", 0.000},
    {"cross-staff-triplets.300dpi.noise", 0.000},
    {"leaping-grace-groups.300dpi", 1.000},
    {"leaping-grace-groups.300dpi.noise", 1.000},
    {"remote-keys.300dpi", 1.000},
    {"transposing-keys.300dpi", 1.000},
    {"lone-c-clefs.300dpi", 1.000},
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
    {"clef-changes-in-bars.300dpi", 1.000},
    {"clef-changes-in-bars.300dpi.degraded", 1.000},
    {"clef-lines.300dpi", 1.000},
    {"clef-lines.300dpi.noise", 1.000},
    {"clef-shapes.300dpi", 1.000},
    {"clef-shapes.400dpi", 1.000},
    // Worn at 300 dpi, eight rests are read where the page has none.
    {"clef-shapes.300dpi.degraded", 0.000},
    {"clef-shapes.400dpi.degraded", 1.000},
    {"mid-line-cancels-and-clefs.300dpi", 1.000},
    {"mid-line-cancels-and-clefs.300dpi.noise", 1.000},
    {"unmarked-tuplets.300dpi", 1.000},
    {"chord-accidental-columns.300dpi", 1.000},
    {"chord-accidental-columns.300dpi.noise", 1.000},
    {"chord-accidental-columns.400dpi", 1.000},
    {"compound-fingerings.300dpi", 1.000},
    {"compound-bracket-triplets.300dpi", 1.000},
    {"compound-bracket-triplets.300dpi.scan-light", 1.000},
    {"slurs-through-staff.300dpi", 1.000},
    {"slurs-through-staff.300dpi.scan-blur", 0.985},
    {"compound-tuplets.300dpi", 1.000},
    {"meter-change-fingerings.300dpi", 1.000},
    {"bare-triplets.300dpi", 1.000},
    {"bare-beamed-tuplets.300dpi", 1.000},
    {"bare-beamed-tuplets.400dpi", 1.000},
    {"bare-beamed-tuplets.300dpi.degraded", 0.000},
    {"bare-beamed-tuplets.300dpi.scan-dark", 0.000},
    {"bare-beamed-tuplets.400dpi.degraded", 0.000},
    {"lyric-letters-by-beams.300dpi", 1.000},
    {"bracketed-tuplets.300dpi", 1.000},
    {"grace-stems.300dpi", 1.000},
    {"grace-stems.300dpi.noise", 1.000},
    {"octave-grace-chords.300dpi", 1.000},
    {"octave-grace-chords.300dpi.noise", 1.000},
    {"octave-clefs-and-long-rests.300dpi", 1.000},
    {"divided-part-marks.300dpi", 1.000},
    {"divided-part-marks.300dpi.degraded", 1.000},
    {"cross-staff-arpeggios.300dpi", 1.000},
    {"cross-staff-arpeggios.300dpi.noise", 1.000},
    {"long-rests-and-marks.300dpi", 1.000},
    {"low-dotted-voice.300dpi", 0.933},  // one of the raised rests is lost
    {"low-dotted-voice.300dpi.noise", 0.933},
    {"repeat-split-rests.300dpi", 1.000},
    {"repeat-split-rests.300dpi.noise", 1.000},
    {"long-rests-and-marks.300dpi.noise", 1.000},
    {"long-rests-and-marks.300dpi.scan-light", 1.000},
    {"long-rests-and-marks.400dpi", 1.000},
    {"marked-rest-scans.300dpi", 1.000},
    {"marked-rest-scans.300dpi.scan-dark", 1.000},
    {"octave-lines.300dpi", 1.000},
    {"octave-lines.300dpi.noise", 1.000},
    {"piano-arpeggios.150dpi", 1.000},
    {"piano-arpeggios.300dpi", 1.000},
    {"piano-arpeggios.300dpi.minisblack", 1.000},
    {"piano-arpeggios.300dpi.noise", 1.000},
    {"piano-arpeggios.300dpi.rot-m1_0", 1.000},
    {"piano-arpeggios.300dpi.rot-p0_5", 1.000},
    {"piano-arpeggios.300dpi.scan-dark", 1.000},
    {"piano-arpeggios.400dpi", 1.000},
    {"piano-arpeggios.600dpi", 1.000},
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
    {"satb-chorale.150dpi", 0.000},
    {"satb-chorale.300dpi", 1.000},
    {"satb-chorale.300dpi.rot-m1_0", 1.000},
    {"satb-chorale.300dpi.rot-p0_5", 1.000},
    {"satb-chorale.400dpi", 1.000},
    {"scanned-clef-changes.300dpi", 1.000},
    {"scanned-clef-changes.300dpi.scan-dark", 0.833},  // eighth rests after chords lost on the scan
    {"scanned-line-halves.300dpi", 1.000},
    {"scanned-line-halves.300dpi.scan-dark", 0.889},  // one rest read where none is on the scan
    {"scanned-third-chords.300dpi", 1.000},
    {"scanned-third-chords.300dpi.scan-dark", 1.000},
    {"scanned-eighth-rests.300dpi", 1.000},
    {"scanned-eighth-rests.300dpi.scan-dark", 0.947},
    {"choir-scan-rests.300dpi", 1.000},
    {"choir-scan-rests.300dpi.scan-dark", 0.983},
    {"choir-scan-halves.300dpi", 1.000},
    {"choir-scan-halves.300dpi.scan-dark", 0.000},
    {"scanned-menuet-rests.300dpi", 1.000},
    {"scanned-menuet-rests.300dpi.scan-dark", 1.000},
    {"short-last-system.300dpi", 1.000},
    {"signs-in-third-chords.300dpi", 1.000},
    {"signs-in-third-chords.300dpi.noise", 1.000},
    {"single-staff-scales.150dpi", 0.000},
    {"single-staff-scales.300dpi", 1.000},
    {"single-staff-scales.300dpi.noise", 1.000},
    {"single-staff-scales.300dpi.rot-m1_0", 1.000},
    {"single-staff-scales.300dpi.rot-p0_5", 1.000},
    {"single-staff-scales.300dpi.scan-light", 0.000},  // a rest read in thinned ink on a page without rests
    {"single-staff-scales.400dpi", 1.000},
    {"single-staff-scales.600dpi", 1.000},
    {"slurs-and-breaks.150dpi", 0.000},  // a rest found in a measure of notes
    {"slurs-and-breaks.300dpi", 1.000},
    {"tie-across-pages.300dpi", 1.000},
    {"slurs-and-breaks.400dpi", 1.000},
    {"sparse-hymn.150dpi", 1.000},
    {"sparse-hymn.300dpi", 1.000},
    {"slurs-from-stems.300dpi", 1.000},
    {"slurs-from-stems.300dpi.scan-blur", 1.000},
    {"sparse-hymn.400dpi", 1.000},
    {"repeat-upbeats.300dpi", 1.000},
    {"cadenza-upbeat.300dpi", 1.000},
    {"short-section-bars.300dpi", 1.000},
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
    {"string-quartet.150dpi", 0.000},
    {"string-quartet.300dpi", 1.000},
    {"string-quartet.300dpi.noise", 1.000},
    {"string-quartet.300dpi.rot-m1_0", 1.000},
    {"string-quartet.400dpi", 1.000},
    {"string-quartet.600dpi", 1.000},
    {"thin-piano-lines.300dpi", 1.000},
    {"three-voice-columns.300dpi", 1.000},
    {"guitar-middle-rests.300dpi", 0.984},
    // Ten of its rests are missed on the dark scan (not yet looked into).
    {"guitar-middle-rests.300dpi.scan-dark", 0.808},
    {"guitar-three-voices.300dpi", 0.735},  // the middle voice's eighth rests pushed far under the bass are missed
    {"guitar-voice-columns.300dpi", 1.000},
    {"guitar-voice-columns.300dpi.noise", 1.000},
    {"section-upbeats.300dpi", 1.000},
    {"tilted-accidentals.300dpi", 1.000},
    {"tilted-accidentals.300dpi.noise", 1.000},
    {"tilted-accidentals.300dpi.rot-m1_0", 1.000},
    {"tilted-accidentals.300dpi.rot-p1_0", 1.000},
    {"tuplets-and-graces.300dpi", 1.000},
    {"two-bar-systems.300dpi", 1.000},
    {"two-voice-stems.300dpi", 1.000},
    {"two-voice-stems.300dpi.noise", 1.000},
    {"ties-in-chords.300dpi", 1.000},
    {"nested-chord-ties.300dpi", 1.000},
    {"ledger-head-ties.300dpi", 1.000},
    {"ledger-head-ties.300dpi.noise", 1.000},
    {"flagged-eighth-ties.300dpi", 1.000},
    {"dotted-rhythm-fingerings.300dpi", 1.000},
    {"fingered-stem-ends.300dpi", 1.000},
    {"fingered-stem-ends.300dpi.scan-blur", 1.000},
    {"ragged-barlines.300dpi", 1.000},
    {"blurred-accidentals.300dpi", 1.000},
    {"blurred-accidentals.300dpi.scan-dark", 1.000},
    {"blurred-accidentals.300dpi.scan-light", 1.000},
    {"blurred-hollow-chords.300dpi", 1.000},
    {"blurred-hollow-chords.300dpi.scan-dark", 1.000},
    {"blurred-hollow-chords.300dpi.scan-soft", 1.000},
    {"thin-stem-sixteenths.300dpi", 1.000},
    {"thin-stem-sixteenths.300dpi.degraded", 1.000},
    {"thin-stem-sixteenths.300dpi.scan-light", 1.000},
    {"thin-double-beams.150dpi", 0.500},  // one of the two rests is lost
    {"thin-double-beams.300dpi", 1.000},
    {"thin-double-beams.300dpi.scan-dark", 1.000},
    {"ragged-barlines.300dpi.scan-dark", 1.000},
    {"ragged-barlines.300dpi.scan-turned", 1.000},
    {"turned-scan-barlines.300dpi", 1.000},
    {"turned-scan-barlines.300dpi.scan-dark", 1.000},
    {"turned-scan-barlines.300dpi.scan-turned", 1.000},
    {"fingered-voice-beams.300dpi", 1.000},
    {"fingered-voice-beams.300dpi.noise", 1.000},
    {"dotted-rhythm-fingerings.300dpi.noise", 1.000},
    {"ties-over-lower-voice.300dpi", 1.000},
    {"ties-over-lower-voice.300dpi.noise", 1.000},
    {"same-pitch-slurs.300dpi", 1.000},
    {"same-pitch-slurs.300dpi.noise", 1.000},
    {"sparse-later-meters.300dpi", 1.000},
    // One rest is read where none stands.
    {"stems-past-heads.300dpi", 0.000},
    {"stems-past-heads.300dpi.noise", 0.000},
    {"stem-end-slurs.300dpi", 1.000},
    {"stem-end-slurs.300dpi.noise", 1.000},
    {"long-slurs.300dpi", 1.000},
    {"broken-slurs.300dpi", 1.000},
    {"broken-slurs.300dpi.degraded", 1.000},
    {"long-slurs.300dpi.noise", 1.000},
    {"ties-off-lines.300dpi", 1.000},
    {"ties-off-lines.300dpi.noise", 1.000},
    {"two-voice-chord-ties.300dpi", 0.923},    // rests of both voices stacked in one column
    {"quarters-over-triplets.300dpi", 0.600},  // quarter rests of a voice over beamed triplets
    {"voice-seconds.300dpi", 1.000},
    {"voice-seconds.300dpi.degraded", 1.000},
    {"voice-signs.300dpi", 1.000},
    {"voice-signs.300dpi.noise", 1.000},
    {"close-chord-ties.300dpi", 1.000},
    {"close-chord-ties.300dpi.noise", 1.000},
    {"voices-and-rests.300dpi", 1.000},
    // A voice opening beside a whole note with its rest left out of the
    // print is given that rest as a silent place.
    {"rests-beside-long-notes.300dpi", 0.971},
    {"voices-and-ties.300dpi", 1.000},
    {"voices-over-piano.300dpi", 1.000},
    {"violin-double-stops.300dpi", 1.000},
    {"violin-double-stops.300dpi.noise", 1.000},
    {"accented-text.300dpi", 1.000},
    {"rests-beside-chords.300dpi", 1.000},
    {"waltz-dotted-chords.300dpi", 1.000},
    {"broken-stems.300dpi", 1.000},
    {"signs-in-text.300dpi", 1.000},
    {"song-with-terms.300dpi", 1.000},
    {"broken-stems.300dpi.degraded", 1.000},
    {"beams-on-lines.300dpi", 1.000},
    {"beams-on-lines.300dpi.degraded", 0.800},  // a heavy beam end beside the staff read as a rest
    {"old-print.300dpi", 1.000},
    {"old-print.300dpi.degraded", 0.909},
    {"old-print-scan.300dpi", 0.857},
    {"old-print-scan.300dpi.degraded", 0.714},
    {"tilted-gap-beams.300dpi", 1.000},
    {"tilted-gap-beams.300dpi.degraded", 1.000},
    {"tilted-gap-beams.300dpi.rot-m1_0", 1.000},
    {"tilted-gap-beams.300dpi.rot-p0_5", 1.000},
    {"tilted-meters.300dpi", 1.000},
    {"tilted-meters.300dpi.rot-m1_0", 1.000},
    {"tilted-meters.300dpi.rot-p1_0", 1.000},
    {"upbeat-rest.300dpi", 1.000},
    {"whole-chord-stacks.300dpi", 1.000},
    {"whole-chord-stacks.300dpi.noise", 1.000},
    {"whole-chord-stacks.400dpi", 1.000},
    {"worn-print.300dpi", 1.000},
    {"worn-print.400dpi", 0.941},
    {"worn-print.300dpi.degraded", 0.182},
    {"worn-print.400dpi.degraded", 0.471},
    {"words-under-beams.300dpi", 1.000},
    {"words-under-beams.300dpi.noise", 1.000},
};

bool TruthHasRests(const pagetest::Json& truth)
{
  for (const pagetest::Json& page : truth["pages"].items)
    for (const pagetest::Json& staff : page["staves"].items)
      if (!staff["rests"].IsNull())
        return true;
  return false;
}

// The truth's top staff line at x, of the truth staff on the rest's page
// whose top line at the recognised staff's left lies nearest that staff's
// top: the score keeps a rest's height over its top line.
double TruthTopLineAt(const ListedRest& rest, const pagetest::Json& truth, int x)
{
  auto at = [](const pagetest::Json& line, double px) {
    const double x0 = line[0].Num(), y0 = line[1].Num(), x1 = line[2].Num(), y1 = line[3].Num();
    return x1 != x0 ? y0 + (y1 - y0) * (px - x0) / (x1 - x0) : y0;
  };
  const pagetest::Json* best = nullptr;
  double distance = 0;
  for (const pagetest::Json& staff : truth["pages"][size_t(rest.page)]["staves"].items) {
    const double d = std::abs(at(staff["lines"][0], rest.staff.left) - rest.staff.top);
    if (!best || d < distance) {
      best = &staff;
      distance = d;
    }
  }
  return best ? at((*best)["lines"][0], x) : rest.staff.top;
}

// A rest's centre in page pixels.
double PageCentreY(const ListedRest& rest, const pagetest::Json& truth)
{
  return (rest.box.top + rest.box.bottom) / 2.0 + TruthTopLineAt(rest, truth, rest.box.left);
}

// A recognised rest counts when a truth rest of its page with its value and
// dots has its centre within three quarters of a space across and one and a
// half spaces up or down.
notetest::NoteScore ScoreRests(const std::vector<ListedRest>& rests, const pagetest::Json& truth)
{
  struct Truth {
    int page;
    double x, y, space;
    int value, dots;
    bool used = false;
  };
  std::vector<Truth> list;
  for (size_t p = 0; p < truth["pages"].size(); ++p)
    for (const pagetest::Json& staff : truth["pages"][p]["staves"].items)
      for (const pagetest::Json& r : staff["rests"].items)
        list.push_back({int(p), r[0].Num(), r[1].Num(), staff["space"].Num(), int(r[4].Num()) + 2, int(r[5].Num())});
  notetest::NoteScore score;
  score.recognised = int(rests.size());
  score.truth = int(list.size());
  for (const ListedRest& r : rests) {
    const double x = (r.box.left + r.box.right) / 2.0, y = PageCentreY(r, truth);
    for (Truth& t : list)
      if (!t.used && t.page == r.page && t.value == r.value && t.dots == r.dots &&
          std::abs(t.x - x) <= 0.75 * t.space && std::abs(t.y - y) <= 1.5 * t.space) {
        t.used = true;
        ++score.matched;
        break;
      }
  }
  return score;
}

class EngravedRests : public ::testing::TestWithParam<fs::path> {};

TEST_P(EngravedRests, F1AsKnown)
{
  pagetest::Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(GetParam(), truth));
  const std::string stem = pagetest::Stem(GetParam());
  if (!TruthHasRests(truth))
    GTEST_SKIP() << stem << " has no rest truth";
  const fs::path image = GetParam().parent_path() / truth["image"].text;
  RecognitionResult result;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({image}, result, error)) << error;
  ScopedCurrentScore current(result.header.get());
  const notetest::NoteScore score = ScoreRests(ListScoreRests(GetCurrentScore(result.header.get())), truth);
  std::cout << std::fixed << std::setprecision(3) << "rests " << stem << " recognised " << score.recognised
            << " truth " << score.truth << " matched " << score.matched << " F1 " << score.F1() << "\n";
  notetest::ExpectKnownF1(kKnownRestF1, stem, score.F1());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedRests, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

// On a page turned too little to be levelled the staff lines climb or fall
// along the staff: a rest far right keeps its height over the top line
// where it stands, not over the staff's top at its left end.
TEST(TurnedPageRests, KeepTheirHeightOverTheTopLineAtTheirPlace)
{
  for (const char* stem : {"tilted-gap-beams.300dpi.rot-m1_0", "tilted-gap-beams.300dpi.rot-p0_5"}) {
    SCOPED_TRACE(stem);
    const fs::path truthFile = kvtest::FixturePath("pages") / (std::string(stem) + ".truth.json");
    pagetest::Json truth;
    ASSERT_TRUE(pagetest::LoadTruth(truthFile, truth));
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(RecognizeFilesIntoScore({truthFile.parent_path() / truth["image"].text}, result, error))
        << error;
    ScopedCurrentScore current(result.header.get());
    const std::vector<ListedRest> rests = ListScoreRests(GetCurrentScore(result.header.get()));
    int checked = 0;
    for (const pagetest::Json& staff : truth["pages"][0]["staves"].items)
      for (const pagetest::Json& t : staff["rests"].items) {
        const double space = staff["space"].Num(), x = t[0].Num();
        const ListedRest* found = nullptr;
        for (const ListedRest& r : rests)
          if (r.value == int(t[4].Num()) + 2 &&
              std::abs((r.box.left + r.box.right) / 2.0 - x) <= 0.75 * space &&
              std::abs(PageCentreY(r, truth) - t[1].Num()) <= 3 * space)
            found = &r;
        ASSERT_NE(found, nullptr) << "rest at " << x << ", " << t[1].Num();
        EXPECT_NEAR(PageCentreY(*found, truth), t[1].Num(), 0.5 * space) << "rest at " << x;
        ++checked;
      }
    EXPECT_EQ(checked, 6);
  }
}

// The columns' boxes of the rests (stems without notes) of the score's
// first part, in the order ListScoreRests gives the rests.
std::vector<Rect16> RestColumnBoxes(ScoreBuffer* score)
{
  constexpr int kRow = 3;
  std::vector<Rect16> out;
  if (SeekPart(score, kRow, 0) != kLevelPart)
    return out;
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page)
    for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys)
      for (int t = 0; SeekStaff(score, kRow, t) == kLevelStaff; ++t) {
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        if (!r)
          continue;
        const Rect16 staff = r.StaffRect();
        const uint8_t *stem = nullptr, *column = nullptr, *stemColumn = nullptr;
        auto flush = [&]() {
          if (stem && stemColumn && !(stem[ConstStemRecordView::kNoteValue] & 0x80)) {
            const Rect16 b = ConstRecordHeadView(stemColumn).Rect();
            out.push_back(MakeRect16(b.left + staff.left, b.top, b.right + staff.left, b.bottom));
          }
          stem = nullptr;
        };
        for (int off = 0; off >= 0; off = r.Next(off)) {
          const int kind = r.KindAt(off);
          if (kind == kKindNote) {
            stem = nullptr;
            continue;
          }
          if (kind != kKindStem && kind != kKindVrte && kind != kKindBarl)
            continue;
          flush();
          if (kind == kKindVrte)
            column = r.At(off);
          if (kind == kKindStem) {
            stem = r.AtKind(off, kKindStem, ConstStemRecordView::kSize);
            stemColumn = column;
          }
        }
        flush();
      }
  return out;
}

// The box a rest keeps in the score, the one a click selects it by: a whole
// or half rest's block half its width wider on each side, a dotted rest's
// reaching over its last dot, any other rest's its ink; its column's box
// holds it.
TEST(RecordedRestBoxes, WholeAndHalfRestsDoubledDottedRestsReachTheirDots)
{
  const fs::path truthFile = kvtest::FixturePath("pages") / "rest-values.300dpi.truth.json";
  pagetest::Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(truthFile, truth));
  RecognitionResult result;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({truthFile.parent_path() / truth["image"].text}, result, error)) << error;
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  const std::vector<ListedRest> rests = ListScoreRests(score);
  const std::vector<Rect16> columns = RestColumnBoxes(score);
  ASSERT_EQ(columns.size(), rests.size());
  int blocks = 0, dotted = 0, others = 0;
  for (const pagetest::Json& staff : truth["pages"][0]["staves"].items)
    for (const pagetest::Json& t : staff["rests"].items) {
      const double space = staff["space"].Num(), x = t[0].Num(), w = t[2].Num();
      const int value = int(t[4].Num()) + 2, dots = int(t[5].Num());
      SCOPED_TRACE("rest at " + std::to_string(x));
      size_t found = rests.size();
      for (size_t i = 0; i < rests.size(); ++i)
        if (rests[i].value == value && rests[i].dots == dots && rests[i].box.left <= x && x <= rests[i].box.right &&
            std::abs(PageCentreY(rests[i], truth) - t[1].Num()) <= 1.5 * space)
          found = i;
      ASSERT_LT(found, rests.size());
      const Rect16& box = rests[found].box;
      const bool block = value == kValueWhole || value == kValueHalf;
      const double half = block ? w : w / 2, inkRight = x + w / 2;
      EXPECT_NEAR(box.left, x - half, 0.25 * space);
      if (dots > 0) {
        // One dot after the ink: a gap and the dot, under two spaces.
        EXPECT_GE(box.right, inkRight + 0.6 * space);
        EXPECT_GE(box.right, x + half - 0.25 * space);
        EXPECT_LE(box.right, inkRight + 2 * space);
        ++dotted;
      } else {
        EXPECT_NEAR(box.right, x + half, 0.25 * space);
      }
      block ? ++blocks : ++others;
      const Rect16& column = columns[found];
      EXPECT_TRUE(column.left <= box.left && column.right >= box.right && column.top <= box.top &&
                  column.bottom >= box.bottom);
    }
  EXPECT_GE(blocks, 10);
  EXPECT_GE(dotted, 5);
  EXPECT_GE(others, 10);
}

// A sixteenth rest (space 20) standing in the staff, three spaces tall: a
// stem slanting down to the left and two hook dots beside it. On a blurred
// scan the second dot runs into the stem over six rows, so that hook shows
// as two stretches of two runs half a space apart.
TEST(BlurredRests, HookSplitByTheStemStaysOneHook)
{
  pagetest::TestPage page{1000, 700};
  pagetest::DrawStaff(page, 100, 900, 300, 20, 2);
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
  ASSERT_EQ(ctx.staveTable.count, 1);
  const StaveGeometry geo(ctx.staveTable.records[0]);
  for (const bool fused : {false, true}) {
    SCOPED_TRACE(fused ? "second dot fused to the stem" : "dots apart");
    const int left = 400, top = 310;
    InkBlob blob;
    blob.box = {int16_t(left), int16_t(top), int16_t(left + 28), int16_t(top + 60)};
    for (int y = 0; y < 60; ++y) {
      const int stem = left + 24 - y * 3 / 10;
      std::vector<std::pair<int, int>> row;
      if (y >= 3 && y <= 12)
        row.push_back({left, left + 9});
      if (y >= 21 && y <= 34) {
        if (fused && y >= 25 && y <= 30) {
          row.push_back({left + 2, stem + 4});
          blob.rows.push_back(row);
          blob.pixels += stem + 2 - left;
          continue;
        }
        row.push_back({left + 2, left + 11});
      }
      row.push_back({stem, stem + 4});
      for (const auto& run : row) blob.pixels += run.second - run.first;
      blob.rows.push_back(row);
    }
    EXPECT_EQ(ClassifyRestBlob(blob, geo), kValueSixteenth);
  }
}

// Blocks hanging from the bottom line of a stave (space 20, lines 300 to
// 380), row widths from the top: a whole rest, one whose corners a scan's
// blur rounds, and the end of a tie arriving from the previous system, cut
// off at the key before it and the accidental after it, whose underside
// narrows as it curves.
TEST(BlurredRests, BlockUnderALineIsAWholeRestOnlyOnUprightSides)
{
  pagetest::TestPage page{1000, 700};
  pagetest::DrawStaff(page, 100, 900, 300, 20, 2);
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
  ASSERT_EQ(ctx.staveTable.count, 1);
  const StaveGeometry geo(ctx.staveTable.records[0]);
  struct Case {
    const char* name;
    std::vector<int> widths;
    int value;
  };
  const Case cases[] = {
      {"whole rest", {26, 26, 26, 26, 26, 26, 26, 26, 26, 26}, kValueWhole},
      {"blurred whole rest", {20, 26, 26, 26, 26, 26, 26, 26, 26, 18}, kValueWhole},
      {"tie end", {19, 19, 19, 19, 19, 19, 16, 12, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int left = 400, top = 382;
    const int widest = *std::max_element(c.widths.begin(), c.widths.end());
    InkBlob blob;
    blob.box = {int16_t(left), int16_t(top), int16_t(left + widest), int16_t(top + int(c.widths.size()))};
    for (const int w : c.widths) {
      const int from = left + (widest - w) / 2;
      blob.rows.push_back({{from, from + w}});
      blob.pixels += w;
    }
    EXPECT_EQ(ClassifyRestBlob(blob, geo), c.value);
  }
}

// A rest of ten measures drawn on a stave (space 20, top line at 300): the
// bar on the middle line and its count over the staff, a 1 (an upright) and
// a 0 (a ring) 42 rows tall, in a measure from 300 to 480.
TEST(MultiMeasureRests, CountIsReadFromItsNumeralOnly)
{
  struct Case {
    const char* name;
    bool brokenOne;  // the 1's upright cut across its middle, as worn print cuts it
    bool mark;       // a boxed rehearsal mark over the closing barline
  } cases[] = {
      {"a plain count", false, false},
      {"a count whose 1 is cut in two", true, false},
      {"a count beside a rehearsal mark over the closing barline", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pagetest::TestPage page{1000, 700};
    const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 900, 300, 20, 2);
    pagetest::DrawBarline(page, staff, staff, 480, 3);
    pagetest::DrawBarline(page, staff, staff, 899, 3);
    page.Fill(340, 334, 440, 347);  // the bar over the middle line
    const int top = 240, bottom = 282, left = 366;
    if (c.brokenOne) {
      page.Fill(left, top, left + 10, top + 19);
      page.Fill(left, top + 22, left + 10, bottom);
    } else {
      page.Fill(left, top, left + 10, bottom);
    }
    page.Fill(left + 18, top, left + 52, bottom);  // the 0: a ring 6 thick
    page.Fill(left + 24, top + 6, left + 46, bottom - 6, false);
    if (c.mark) {
      page.Fill(460, 238, 500, 282);
      page.Fill(463, 241, 497, 279, false);
      page.Fill(475, 248, 485, 272);
    }
    PageContext ctx;
    ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
    ASSERT_EQ(ctx.staveTable.count, 1);
    StaffBand band;
    LoadStaveBand(ctx, 0, band);
    EXPECT_EQ(FindMultiMeasureRest(band, StaveGeometry(ctx.staveTable.records[0]), 300, 478), 10);
  }
}

// What a measure without chords may hold over and on its staff (space 20,
// top line at 300, measure from 300 to 480): a count stands for measures
// only over a rest's own ink.
TEST(MultiMeasureRests, CountNeedsItsRestAndItsNumeralWhole)
{
  struct Case {
    const char* name;
    bool bar;          // the rest's bar over the middle line
    bool sharp;        // a sharp's two uprights through the middle spaces
    bool brokenSeven;  // the count a 7 whose head bar is cut at its thin middle
    int count;
  } cases[] = {
      {"a 10 over a sharp's uprights and no rest", false, true, false, 0},
      {"a worn 7 over its rest", true, false, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pagetest::TestPage page{1000, 700};
    const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 900, 300, 20, 2);
    pagetest::DrawBarline(page, staff, staff, 480, 3);
    pagetest::DrawBarline(page, staff, staff, 899, 3);
    if (c.bar)
      page.Fill(340, 334, 440, 347);
    if (c.sharp) {
      page.Fill(396, 292, 399, 350);
      page.Fill(407, 290, 410, 348);
      page.Fill(393, 310, 413, 315);
      page.Fill(393, 326, 413, 331);
    }
    const int top = 240, bottom = 282, left = 366;
    if (c.brokenSeven) {
      page.Fill(left, top, left + 13, top + 6);
      page.Fill(left + 17, top, left + 31, top + 6);
      for (int y = top + 6; y < bottom; ++y) {
        const int x = left + 26 - (y - top - 6) * 14 / 36;
        page.Fill(x - 4, y, x + 4, y + 1);
      }
    } else {
      page.Fill(left, top, left + 10, bottom);  // a 1 and a 0
      page.Fill(left + 18, top, left + 52, bottom);
      page.Fill(left + 24, top + 6, left + 46, bottom - 6, false);
    }
    PageContext ctx;
    ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
    ASSERT_EQ(ctx.staveTable.count, 1);
    StaffBand band;
    LoadStaveBand(ctx, 0, band);
    EXPECT_EQ(FindMultiMeasureRest(band, StaveGeometry(ctx.staveTable.records[0]), 300, 478), c.count);
  }
}

// A rest's voice from its height: each value at its own place on a staff
// of one voice, raised a space or more for the upper voice, lowered as far
// for the lower one.
TEST(RestVoices, RaisedRestsAreUpperLoweredRestsLower)
{
  StaveRecord stave{};
  for (int i = 0; i < 5; ++i) stave.samples[0].y[i] = 100 + 20 * i;
  stave.sampleCount = 1;
  stave.staffSpace = 20;
  const StaveGeometry geo(stave);
  const double middle = 140;
  struct Case {
    int value;
    double centre;  // spaces below the middle line
    int height;     // pixels
    RestVoice voice;
  } cases[] = {
      {kValueQuarter, -0.15, 60, kRestVoiceAny},  {kValueQuarter, -2.15, 60, kRestVoiceUpper},
      {kValueQuarter, 1.85, 60, kRestVoiceLower}, {kValueWhole, -0.7, 10, kRestVoiceAny},
      {kValueWhole, -2.75, 10, kRestVoiceUpper},  {kValueHalf, -0.3, 10, kRestVoiceAny},
      {kValueHalf, -2.3, 10, kRestVoiceUpper},    {kValueHalf, 1.7, 10, kRestVoiceLower},
      {kValueEighth, 0.1, 34, kRestVoiceAny},     {kValueEighth, 2.1, 34, kRestVoiceLower},
      {kValueSixteenth, 0.6, 54, kRestVoiceAny},  {kValueSixteenth, -1.4, 54, kRestVoiceUpper},
  };
  for (const Case& c : cases) {
    RecognizedRest rest;
    rest.value = c.value;
    const int cy = int(std::lround(middle + c.centre * 20));
    rest.box = MakeRect16(300, cy - c.height / 2, 320, cy - c.height / 2 + c.height);
    EXPECT_EQ(VoiceOfRest(rest, geo), c.voice) << "value " << c.value << " at " << c.centre;
  }
}

// A rest out of its place splits the measure into voices only when its
// voice has time of its own (its rests and the stems pointing its way) next
// to the other: a stray short rest beside a line of one voice leaves the
// line whole.
TEST(RestVoices, ARestOutOfPlaceMakesTwoVoicesOnlyWithTimeOfItsOwn)
{
  StaveRecord stave{};
  for (int i = 0; i < 5; ++i) stave.samples[0].y[i] = 100 + 20 * i;
  stave.sampleCount = 1;
  stave.staffSpace = 20;
  const StaveGeometry geo(stave);
  auto raised = [](int value) {
    RecognizedRest rest;
    rest.value = value;
    rest.box = MakeRect16(300, 60, 320, 90);  // centre 2.75 spaces above the middle line
    return rest;
  };
  auto lowered = [](int value) {
    RecognizedRest rest;
    rest.value = value;
    rest.box = MakeRect16(300, 170, 320, 200);  // centre 2.25 spaces below it
    return rest;
  };
  auto chords = [](int count, int value, bool up) {
    std::vector<RecognizedChord> out(static_cast<size_t>(count));
    for (RecognizedChord& c : out) {
      c.value = value;
      c.up = up;
    }
    return out;
  };
  auto join = [](std::vector<RecognizedChord> a, const std::vector<RecognizedChord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<RecognizedChord> chords;
    std::vector<RecognizedRest> rests;
    bool twoVoices;
  } cases[] = {
      {"a thirty-second rest over a run of stems down", join(chords(9, 7, false), chords(2, 5, false)), {raised(7)},
       false},
      {"an eighth rest under eighths stems up", chords(7, 5, true), {lowered(5)}, false},
      {"a whole rest over quarters stems down", chords(4, kValueQuarter, false), {raised(kValueWhole)}, true},
      {"a quarter rest and three quarters up over quarters down",
       join(chords(3, kValueQuarter, true), chords(4, kValueQuarter, false)), {raised(kValueQuarter)}, true},
      {"a rest in its place", chords(4, kValueQuarter, false), {}, false},
  };
  ASSERT_EQ(VoiceOfRest(raised(7), geo), kRestVoiceUpper);
  ASSERT_EQ(VoiceOfRest(lowered(5), geo), kRestVoiceLower);
  for (const Case& c : cases) EXPECT_EQ(MeasureHasTwoVoices(c.chords, c.rests, geo), c.twoVoices) << c.what;
}

// The upper staff of the page sings two voices, each resting while the
// other goes on: every rest goes into a voice of its own, so that no voice of
// a measure runs over 4/4 and most measures fill both voices exactly. (The
// solver numbers the voices of each measure; a measure whose upper voice
// lost its first rest numbers it after the lower one.)
TEST(RestVoices, EachVoiceOfAMeasureAddsUp)
{
  const notetest::RecognisedPage page("pages/voices-and-rests.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  constexpr int kWhole = 384;
  int measures = 0, full = 0, restsInVoices = 0;
  notetest::ForEachSystemsFirstStaff(page.score, [&](int sys, const StaffRecords& r) {
    std::map<int, int> sums;  // voice slot -> ticks
    bool opened = false;
    auto close = [&] {
      if (!opened)
        return;
      ++measures;
      for (const auto& [slot, ticks] : sums)
        EXPECT_LE(ticks, kWhole) << "system " << sys << " measure " << measures << ": voice " << slot
                                 << " runs over";
      full += sums.size() == 2 && sums.begin()->second == kWhole && sums.rbegin()->second == kWhole;
      sums.clear();
    };
    for (int off = 0; off >= 0; off = r.Next(off)) {
      if (r.KindAt(off) == kKindBarl) {
        close();
        opened = true;
        continue;
      }
      const uint8_t* stem = r.AtKind(off, kKindStem, ConstStemRecordView::kSize);
      if (!stem)
        continue;
      const int value = stem[chord::kStemNoteValue] & 0x7f;
      ASSERT_TRUE(value >= kValueWhole && value <= kValueSixteenth) << "value " << value;
      int ticks = kWhole >> (value - kValueWhole);
      ticks += (stem[chord::kStemDots] & 0x0f) ? ticks / 2 : 0;
      const bool marked = stem[chord::kStemVoice] & chord::kVoiceExplicit;
      sums[stem[chord::kStemVoice] & 0x3f] += ticks;
      // A rest: a stem with no note after it.
      const int next = r.Next(off);
      if (marked && (next < 0 || r.KindAt(next) != kKindNote))
        ++restsInVoices;
    }
  });
  EXPECT_EQ(measures, 12);
  EXPECT_GE(full, 8) << "measures whose two voices both fill 4/4";
  EXPECT_GE(restsInVoices, 15);
}

// guitar-middle-rests, on the dark scan: each half measure opens with the
// upper voice's sixteenth rest over the middle voice's eighth rest (on the
// fourth line) over the bass. The middle rest joins the column where the
// upper rest joined the bass, so that its voice starts with the bass; the
// second system's measures keep every onset.
TEST(RestVoices, AMiddleRestJoinsTheColumnOfTheRestOverTheBass)
{
  const notetest::RecognisedPage page("pages/guitar-middle-rests.300dpi.scan-dark.tif");
  ASSERT_TRUE(page.score) << page.error;
  const std::vector<ListedNote> found = ListScoreNotes(page.score);
  const std::vector<ListedNote> truth =
      notetest::LoadNoteTruth(kvtest::FixturePath("pages") / "guitar-middle-rests.notes.tsv");
  int wanted = 0, matched = 0;
  for (const ListedNote& t : truth) {
    if (t.onset < 8 || t.onset >= 14)
      continue;
    ++wanted;
    matched += std::any_of(found.begin(), found.end(), [&](const ListedNote& n) {
      return n.pitch == t.pitch && std::abs(n.onset - t.onset) < 0.01 && std::abs(n.duration - t.duration) < 0.01;
    });
  }
  EXPECT_EQ(wanted, 36);
  EXPECT_EQ(matched, wanted);
}

}  // namespace
