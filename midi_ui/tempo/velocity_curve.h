// The velocity graph's curve over one staff: one point per stem group (the
// stems of a chord's voices that share an x), at the left edge of the stem's
// rectangle, with the rounded mean velocity of the group's notes; and the
// write-back that moves each group's velocities towards its point's value.
//
// A velocity byte of 0 plays the default 85 and is read as 85; no note is
// written with 0.
//
// Reads: "stem" rectangles (staff-relative pixels), "not~" velocity in use
// (+14: as the mirror last sent it, accents and hairpins included) and the
// stored velocity (+15). Writes: the two velocity bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi_ui/tempo/value_curve.h"

namespace velocity_curve {

/// Rebuilds the curve's points from the staff's stream; staffRight is the
/// staff's right edge (no stem has minus it as its x). The curve is left
/// unmodified.
void LoadFromStream(std::span<const uint8_t> stream, int staffRight, CGrCtCurve& curve);

/// Moves every group's notes towards the value of the curve point at the
/// group's x; the number of notes changed.
int WriteToStream(std::span<uint8_t> stream, int staffRight, const CGrCtCurve& curve);

/// Sets a group of note records (each at least 16 bytes) towards target:
/// one note takes it exactly; several keep their spread, and a note that
/// would leave 0..127 is pinned at the limit while the others make up the
/// mean. The number of notes changed.
int AdjustGroup(int target, std::vector<uint8_t*> notes);

}  // namespace velocity_curve
