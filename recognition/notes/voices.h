// Two voices on one staff. A chord whose stem rises and one whose stem falls,
// standing over one another in one column (their heads beside each other, or
// one head shared by both stems), sound together: they are written as one
// "vrte" chord with a stem group per voice. In a measure that holds such a
// column every stem carries its voice explicitly (stems up the upper voice,
// slot 0; stems down the lower, slot 1, or the slot a chord's voice field
// gives), so that the rhythm solver times the voices each on its own
// instead of one after the other.
//
// Reads recognised chords (page pixels); writes "vrte", "stem" (bytes 16 to
// 19) and "not~" records into the staff open at row 0.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/chord_recognition.h"

struct ScoreBuffer;

// The chords of one time column: one chord, or the upper voice's chord then
// the lower voice's; source holds each one's index in the chords split.
struct VoiceColumn {
  std::vector<RecognizedChord> stems;
  std::vector<size_t> source;
};

// The chords of a measure (left to right) in time columns; twoVoices tells
// whether any column holds two voices.
std::vector<VoiceColumn> SplitVoices(const std::vector<RecognizedChord>& chords, const StaveGeometry& geo,
                                     bool& twoVoices, const ChordParams& p = {});

// Whether chord up (stem up) and chord down (stem down) stand in one column
// (a whole note, without a stem, stands for the voice its direction names):
// their heads' centres at most a head width and a tenth apart and the upper
// voice's lowest head no lower than a step under the lower voice's highest.
bool SharesColumn(const RecognizedChord& up, const RecognizedChord& down, const StaveGeometry& geo,
                  const ChordParams& p = {});

// Writes the column as one chord with a stem per voice; explicitVoices
// marks each stem's voice (0 up, 1 down); beamLevels, when not empty, holds
// each stem's beam levels byte (as InsertRecognizedChord). 1 when written, 0
// when the score refused a record (nothing of the column is left then).
int InsertVoiceColumn(ScoreBuffer* score, const VoiceColumn& column, bool explicitVoices,
                      const std::vector<uint8_t>& beamLevels = {});

// The measure's chords into the staff at row 0, voices split; beamLevels
// holds each chord's beam levels byte (LinkBeamedChords) or is empty. A
// column of one chord goes in through the point edits
// (InsertChordThroughPointEdits), or as records of its own (InsertRecognizedChord)
// where the edits would join it to the column before it; one of two voices as
// InsertVoiceColumn; in
// a measure with two voices every stem has its voice marked. The columns
// written. twoVoices: the measure holds two voices even where no column
// shows it (a voice resting while the other sings).
int InsertMeasureChords(ScoreBuffer* score, const std::vector<RecognizedChord>& chords,
                        const std::vector<uint8_t>& beamLevels, const StaveGeometry& geo,
                        const ChordParams& p = {}, bool twoVoices = false);
