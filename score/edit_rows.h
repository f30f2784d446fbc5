// Helpers of the point edits on a cursor row's staff: the staff's block,
// rectangle and stream, the row's stream position, records made and removed
// at a stream offset, and the staff head's per-voice stem counters.
//
// Offsets are stream offsets of the row's staff; every helper bounds its
// reads by the staff's used bytes (StaffRecords).
#pragma once

#include <cstdint>
#include <span>

#include "score/cursors.h"
#include "score/rect16.h"

struct ScoreBuffer;

namespace edit_rows {

/// The row stands on a staff (level 256).
bool OnStaff(ScoreBuffer* score, int row);
uint8_t* StaffBlock(ScoreBuffer* score, int row);
/// The staff's rectangle on the page, and its height.
Rect16 StaffRect(ScoreBuffer* score, int row);
int StaffHeight(ScoreBuffer* score, int row);
/// A page point made relative to the staff's left and top.
POINT16 ToStaff(ScoreBuffer* score, int row, POINT16 page);
/// The stream up to the closing record: what the chord measures walk.
std::span<uint8_t> Stream(ScoreBuffer* score, int row);
/// The whole record at the offset, or null.
uint8_t* At(ScoreBuffer* score, int row, int off);
ObjectPositionView Position(ScoreBuffer* score, int row);
/// The row's chord, stem and note; its current record the deepest given.
void SetPosition(ScoreBuffer* score, int row, int chordOffset, int stem, int note);
/// Opens n bytes of a new record of the kind at the offset.
uint8_t* CreateAtOffset(ScoreBuffer* score, int row, int offset, int n, int kind);
/// Removes n bytes at the offset; false when nothing went.
bool DeleteAtOffset(ScoreBuffer* score, int row, int offset, int n);
uint32_t TagOf(const uint8_t* record);
/// A "vrte" or "grcn".
bool IsChord(const uint8_t* record);
/// The staff head counter a stem's voice byte counts in (0 to 3).
uint8_t VoiceCounter(uint8_t voice);
/// One stem fewer in the voice's counter, never below 0.
void LowerVoiceCounter(uint8_t* staffHead, uint8_t voice);

}  // namespace edit_rows
