// Recognised chords into the score: one "vrte" chord with one stem and its
// note heads per chord on the staff open at row 0, then every measure that
// got chords solved by the measure rhythm solver.
#pragma once

#include <vector>

#include "recognition/notes/chord_recognition.h"

struct ScoreBuffer;

// Inserts the chord (page coordinates) into row 0's staff, whose rectangle
// is in page pixels. 1 when inserted, 0 when the score refused a record.
int InsertRecognizedChord(ScoreBuffer* score, const RecognizedChord& chord);

// Solves every measure of row 0's staff that holds a chord; the measures
// solved.
int SolveStaffMeasures(ScoreBuffer* score);
