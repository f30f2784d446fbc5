// Three voices on one staff: a guitar's bass and middle voice, both stems
// down, under a line of stems up (or two lines up over a bass). The chords
// and rests of one stem direction then hold more time than the measure, and
// the rhythm solver, given them as one voice, plays each after the one
// before it. Timed by the other direction's chords and rests in their
// columns they fall into two voices that each run through the measure.
//
// Reads recognised chords, rests and tuplets (page pixels); writes the
// chords' and rests' voice fields.
#pragma once

#include <vector>

#include "recognition/notes/tuplets.h"

// In a measure of two voices: where one direction's chords and rests (with
// the rests of its side; a rest in the middle of the staff may be either
// side's) take more than measureTicks (192 a quarter) as written and the
// other's, scaled by their tuplets, fill it exactly, the crowded
// direction's chords and rests are dealt out to two voices that each run on
// without overlap within the measure: one in a column of the other
// direction takes that column's time (its voice resting unseen till then
// where it ended before), one in no column follows on in its voice between
// the columns around it. The voices are the direction's own slot (0 up, 1
// down) and slot 2; each holds a chord. Every chord is given its voice and
// its onset in the measure.
// Whether the voices were set; nothing changes where no such dealing exists.
bool CountOutCrowdedVoice(std::vector<RecognizedChord>& chords, std::vector<RecognizedRest>& rests,
                          const std::vector<RecognizedTuplet>& tuplets, const StaveGeometry& geo,
                          int measureTicks);
