#include "score_midi/measure_closing.h"

#include <bit>
#include <cstdint>

#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/measure_solver.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"
#include "score_midi/mirror_ops.h"

namespace {

// The index of the boundary at offset among the staff's measure boundaries
// (opening "sbeg" first); -1 when no boundary stands there.
int BoundaryIndex(const StaffRecords& records, int offset)
{
  int index = 0;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    if (!IsMeasureBoundary(records.KindAt(off)))
      continue;
    if (off == offset)
      return index;
    ++index;
  }
  return -1;
}

// The jump bits of the "repe" records between boundary index - 1 and
// boundary index of the staff.
uint32_t JumpsBefore(const StaffRecords& records, int index)
{
  uint32_t jumps = 0;
  int seen = 0;
  for (int off = 0; off >= 0 && seen <= index; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (IsMeasureBoundary(kind)) {
      ++seen;
      continue;
    }
    if (kind == kKindRepe && seen == index && records.At(off)[chord::kLengthOffset] > 16)
      jumps |= RepeatJumpBits(records.At(off)[16]);
  }
  return jumps;
}

}  // namespace

int MirrorMeasureClosing(ScoreHeaderBuffer* context, ScoreBuffer* score, const MirrorMeasureRequest& measure)
{
  if (measure.closingId == 0 || GetCursorLevel(score, measure.row) != kLevelStaff)
    return 0;
  const uint16_t closing = uint16_t(measure.closingId);
  if (measure.endClef != 0) {
    MirrorBarState state;
    state.clef = measure.endClef;
    state.key = measure.endKey;
    state.numerator = measure.endNumerator;
    state.denominatorPower = std::bit_width(unsigned(measure.endDenominator > 0 ? measure.endDenominator : 4)) - 1;
    MirrorSetBarState(context, score, measure.part, measure.track, closing, state);
  }
  // The staves of a system share the column's link marker: its jumps are
  // those of the measure on any staff.
  uint32_t jumps = measure.repeatFlags;
  {
    RowPositionGuard guard(score, measure.row);
    const int index = BoundaryIndex(StaffRecords::OfRow(score, measure.row), measure.closingOffset);
    if (index < 0)
      return 0;
    const int staves = GetStaffCount(score, measure.row);
    for (int s = 0; s < staves; ++s)
      if (s != measure.staff && SeekStaff(score, measure.row, s) > 0)
        jumps |= JumpsBefore(StaffRecords::OfRow(score, measure.row), index);
  }
  return MirrorSetJumpMarks(context, score, measure.part, measure.track, closing, uint16_t(jumps));
}
