// Layout of records on the staff a cursor row is on, for the editor and the
// engine callbacks: the staff's stream, draw context and neighbouring
// staves are found from the row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "notation/staff_draw_context.h"

class ScoreSessionCore;

/// Lays out the chord at chordOffset on the row's staff, its beam groups
/// with beamMode; chordOffset, or -1.
int LayoutNoteGroupOnRow(ScoreSessionCore& context, int row, int chordOffset, int beamMode);
/// Lays out the beam group of the stem at stemOffset on the row's staff;
/// stemOffset, or -1.
int LayoutBeamGroupOnRow(ScoreSessionCore& context, int row, int stemOffset, int mode);

/// The staff a row is on: its stream (bounded by its block), its draw
/// context in staff scale and the distances to the staves above and below.
struct RowStaff {
  std::span<uint8_t> stream;
  CStaffDrawContext ctx;
  std::optional<int> above;
  std::optional<int> below;
  int index = 0;  ///< the staff's place in its system
  int measureOffset = 0;  ///< the score's measure-number display offset
  /// The stream when the measure numbers stand above this staff (the
  /// system's first); else empty.
  std::span<const uint8_t> NumberedStream() const { return index == 0 ? stream : std::span<const uint8_t>{}; }
};
/// Nothing when the row is not on a staff. The store must be current.
std::optional<RowStaff> OpenRowStaff(ScoreSessionCore& context, int row);
/// Calls fn(staff index, staff) for every staff of row 0's system with
/// cursor row 3 on it; row 3 is put back after. The number of staves visited.
int ForEachStaffOfEditSystem(ScoreSessionCore& context, const std::function<void(int, RowStaff&)>& fn);
