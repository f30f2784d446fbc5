// Recognised chords into the score through the point edits of the note
// tools: the chord's stem with its first head at the stem's x and the
// head's step, then each further head on that stem, so that stems at one x
// share a chord, voices are counted and heads are laid out as the editor
// lays them out. The point's y is taken from the step on the staff's
// rectangle, not from the page, so a skewed staff keeps its pitches.
#pragma once

#include <cstdint>

#include "recognition/notes/chord_recognition.h"

struct ScoreBuffer;

// The staff-relative y whose step on a staff of height h is step.
int StaffYOfStep(int h, int step);

// The page point of a head of the chord at the step: the stem's x and the
// step's y on the staff at row 0.
POINT16 ChordHeadPoint(ScoreBuffer* score, const RecognizedChord& chord, int step);
// The stem flags the point edits take for the chord: its direction, and
// beamed (beamLevels not 0) or flagged (shorter than a quarter).
int ChordStemFlags(const RecognizedChord& chord, uint8_t beamLevels);

// Inserts the chord into row 0's staff; a chord of more heads than a stem of
// the point edits holds, or one they refuse, goes in as raw records
// (InsertRecognizedChord). beamLevels as there; voice, when not 0, the
// stem's voice byte in place of the free voice the edits give. 1 when
// inserted.
int InsertChordThroughPointEdits(ScoreBuffer* score, const RecognizedChord& chord, uint8_t beamLevels,
                                 uint8_t voice = 0);
