// Vertical rescaling of a staff's objects when the staff's height changes
// (page fit with another staff size, objects pasted from a staff of another
// height), and the anchor point of a note head that ties are laid out
// between. Record y values are relative to the staff's top line; every
// product of a coordinate and the ratio is truncated toward zero.
//
// Reads the staff's rectangle and records; writes the records' y values
// (rectangles, curve points, accidental offsets), a barline's thickness and
// x, stems' widths and x inside their chords, and ties laid out anew.
#pragma once

#include <cstdint>

#include "platform/core/painter.h"

class ScoreSessionCore;
struct ScoreBuffer;

/// Page point where a tie meets the head at noteOffset of the stem at
/// stemOffset on the row's staff: beside the stem's anchor (a quarter of
/// the staff height right of it for a stem up), one pixel toward the head's
/// side, at the height of the head's step. (0, 0) when either record is
/// missing.
kv::Point GetNoteAnchor(ScoreBuffer* score, int row, int stemOffset, int noteOffset);

/// Scales the y values of one record by ratio about the staff's top line.
/// A stem needs its chord (already scaled) and keeps inside it; a
/// barline's thickness scales with it and its line stays inside
/// [0, staffWidth].
void ScaleRecordHeight(uint8_t* record, const uint8_t* chord, double ratio, int staffWidth);

/// After the staff of the context's row 0 became taller by delta (its
/// rectangle already says so): every record's y scaled by
/// height / (height - delta), and the ties whose both ends are on the staff
/// laid out anew between their heads. Nothing when the old height would
/// not be above 0.
void AdaptStaffToHeight(ScoreSessionCore& context, int delta);
