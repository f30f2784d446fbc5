// Rests of several measures: a measure without chords whose rest (a thick
// bar on the middle line, or the old blocks of two and four measures)
// carries the number of measures it stands for, printed over the staff.
//
// Reads the stave's band.
#pragma once

#include <vector>

#include "recognition/notes/rests.h"

struct ScoreBuffer;

// The number of measures the rest in columns [x0, x1) of the band stands
// for: the number over the staff in the measure's middle, read as a digit
// or two, with the rest's ink on the staff under it. 0 when the measure
// holds no such rest (or the number reads 1).
int FindMultiMeasureRest(const StaffBand& band, const StaveGeometry& geo, int x0, int x1);

// Inserts a rest of count measures at x of row 0's staff as the measure's
// rest column. 1 when inserted, 0 when the score refused it.
int InsertMultiMeasureRest(ScoreBuffer* score, const StaveGeometry& geo, int x, int count);
