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

// In a measure of two voices whose rests are raised and lowered for them
// (none in the middle): where one direction's chords and rests (with the
// rests of its side) take more than measureTicks (192 a quarter) as
// written and the other's, scaled by their tuplets, fill it exactly, each
// chord and rest of the crowded direction takes the time of the other
// direction's chord or rest in its column, and they are dealt out in time
// order to two voices that each run on without overlap within the measure
// (a gap is a rest unseen): the direction's own slot (0 up, 1 down) and
// slot 2.
// Whether the voices were set; nothing changes when a chord or rest stands
// in no column of the other direction or no such dealing exists.
bool CountOutCrowdedVoice(std::vector<RecognizedChord>& chords, std::vector<RecognizedRest>& rests,
                          const std::vector<RecognizedTuplet>& tuplets, const StaveGeometry& geo,
                          int measureTicks);
