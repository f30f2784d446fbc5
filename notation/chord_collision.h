// Two voices of one chord (its stems) are kept apart: when the heads of a
// stem would meet the heads of the stem before it a second apart, or in
// unison where they cannot share a head, the stem moves by head widths.
//
// Reads: stem bytes 16 (value), 18 (head count, direction), rectangle and
// anchor of the previous stem; note bytes 9 (step) and 10 (head side).
// Writes nothing. Staff scale, relative to the staff origin.
#pragma once

#include <cstdint>
#include <span>

#include "notation/staff_draw_context.h"

/// The x anchor of the stem at stemOffset, proposed at x, after moving it
/// clear of the notes of previousStem (-1: none). A stem with notes
/// becomes previousStem, and lastStep takes the step of its last note.
/// overlapNotes lets unisons with different head sides share a column.
int ComputeChordCollisionShift(std::span<const uint8_t> stream, int stemOffset, bool grace, int x,
                               int& previousStem, int& lastStep, const CStaffDrawContext& ctx, bool overlapNotes);
