// Vertical rescaling of a staff's objects when the staff's height changes
// (page fit with another staff size, objects pasted from a staff of another
// height). Record y values are relative to the staff's top line; every
// product of a coordinate and the ratio is truncated toward zero.
//
// Reads the staff's rectangle and records; writes the records' y values
// (rectangles, curve points, accidental offsets), a barline's thickness and
// x, stems' widths and x inside their chords, and ties laid out anew.
#pragma once

#include <cstdint>

#include "score/staff_respacing.h"

class ScoreSessionCore;
struct ScoreBuffer;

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
