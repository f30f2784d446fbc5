// Recognised chords into the score: one "vrte" chord with one stem and its
// note heads per chord on the staff open at row 0, then every measure that
// got chords solved by the measure rhythm solver.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/chord_recognition.h"

struct ScoreBuffer;

// The chord's articulation and fermata bytes into its stem record.
void WriteChordMarks(uint8_t* stem, const RecognizedChord& chord);

// Inserts the chord (page coordinates) into row 0's staff, whose rectangle
// is in page pixels. 1 when inserted, 0 when the score refused a record.
// beamLevels: the stem's beam levels byte (high nibble beams to the left,
// low nibble to the right); 0 for a chord on no beam. voice: the stem's
// voice byte.
// Writes the head's accidental into its note record, with where it was
// printed: left of the chord's stem by the record's accidental offset.
void WriteHeadAccidental(uint8_t* note, const RecognizedChord& chord, const RecognizedHead& head);

int InsertRecognizedChord(ScoreBuffer* score, const RecognizedChord& chord, uint8_t beamLevels = 0,
                          uint8_t voice = 0);

// Solves every measure of row 0's staff that holds a chord; the measures
// solved.
int SolveStaffMeasures(ScoreBuffer* score);
