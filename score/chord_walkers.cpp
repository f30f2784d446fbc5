/*
 * Answers point queries on the staff open in a cursor row and leaves the stem or head it finds in
 * that row's cursor position. Each function first opens the row as a bounded stream with rectangle
 * and position, then lets the chord namespace walk the records. Page points are made
 * staff-relative by subtracting the staff rectangle's corner. The search for a neighbouring staff
 * uses cursor row 3 as scratch, so whatever that row pointed at is lost.
 */
#include "score/chord_walkers.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/point_edit_callbacks.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace {

// The row's staff: its stream up to the closing record, its rectangle and
// the position of the row on it.
struct RowStaff {
  std::span<uint8_t> stream;  // offset 0 .. last-record offset
  Rect16 rect;
  ObjectPositionView pos{nullptr};
  int staffIndex = 0;

  int Height() const { return rect.bottom - rect.top; }
  uint32_t Tag(long offset) const
  {
    // A negative offset, as a position without an object can hold, reads as tag 0 and so fails the
    // chord tests.
    return offset < 0 ? 0 : chord::TagAt(stream, static_cast<size_t>(offset));
  }
};

std::optional<RowStaff> Open(ScoreBuffer* score, int row)
{
  if (!score || row < 0 || row > 3 || GetCursorLevel(score, row) < kLevelStaff)
    return std::nullopt;
  ScoreCursorView cursor = CursorOf(score, row);
  kv::BlockId id = cursor.Block(kLevelStaff);
  uint8_t* block = kv::BlockTable::Global().Data(id);
  size_t size = kv::BlockTable::Global().Size(id);
  if (!block || size < StaffHeadView::kHeadSize)
    return std::nullopt;
  StaffHeadView head(block);
  RowStaff staff;
  // The stored end is held within the used size, and that within the bytes behind the head, so
  // damaged sizes cannot stretch the span past the block. The size check above keeps the upper
  // limit from going negative.
  int last =
      std::clamp<int>(head.Last(), 0, std::clamp<int>(head.Used(), 0, int(size) - StaffHeadView::kHeadSize));
  staff.stream = {head.Stream(), static_cast<size_t>(last)};
  staff.rect = head.Rect();
  staff.staffIndex = cursor.Index(kLevelStaff);
  staff.pos = cursor.Position(staff.staffIndex);
  return staff;
}

bool Inside(const Rect16& r, int x, int y)
{
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

uint8_t StaffYToStep(ScoreBuffer* score, int row, POINT16 point)
{
  std::optional<RowStaff> s = Open(score, row);
  if (!s)
    return chord::kStaffBottomStep;
  // The point is taken as staff-relative here, unlike in StepAtPointAcrossStaves, which subtracts
  // the staff's top itself.
  return chord::StaffYToStep(s->rect.top, s->rect.bottom, point.y);
}

int StepAtPointAcrossStaves(ScoreBuffer* score, POINT16 pagePoint, int& flag)
{
  std::optional<RowStaff> s = Open(score, 0);
  if (!s)
    return chord::kStaffBottomStep;
  const int step = chord::StaffYToStep(s->rect.top, s->rect.bottom, pagePoint.y - s->rect.top);
  int f = (flag == kCrossStaffAbove || flag == kCrossStaffBelow) ? flag : 0;
  if (step >= chord::kStaffBottomStep && step <= chord::kStaffTopStep) {
    flag = 0;
    return step;
  }
  // An incoming flag is dropped when the point lies on the opposite side: below the bottom line
  // for the staff above, or over the top line for the staff below.
  if ((f == kCrossStaffBelow && step > chord::kStaffTopStep) ||
      (f == kCrossStaffAbove && step < chord::kStaffBottomStep))
    f = 0;
  // A flag that no longer fits the point is answered cleared.
  flag = f;
  // The neighbours are visited with a copy of row 0's cursor, so row 0 itself stays on its staff.
  if (CopyCursorPosition(score, 0, 3) != 1)
    return step;
  const int index = s->staffIndex;
  const int staves = GetStaffCount(score, 3);
  struct Neighbour {
    int index;
    int flag;
  };
  for (Neighbour n : {Neighbour{index - 1, kCrossStaffAbove}, Neighbour{index + 1, kCrossStaffBelow}}) {
    if (n.index < 0 || n.index >= staves || SeekStaff(score, 3, n.index) < kLevelStaff)
      continue;
    std::optional<RowStaff> other = Open(score, 3);
    if (!other)
      continue;
    // A flag that survived holds even when the point is outside the neighbour's rectangle, for
    // instance between the staves. The step returned is then on the neighbour's own scale.
    if (Inside(other->rect, pagePoint.x, pagePoint.y) || f == n.flag) {
      flag = n.flag;
      return chord::StaffYToStep(other->rect.top, other->rect.bottom, pagePoint.y - other->rect.top);
    }
  }
  return step;
}

int GetChordHeadExtent(ScoreBuffer* score, RECT& rect)
{
  std::optional<RowStaff> s = Open(score, 0);
  int left = 0, right = 0;
  if (!s || s->pos.Object() < 0 ||
      !chord::ChordHeadExtent(s->stream, static_cast<size_t>(s->pos.Object()), s->Height(), left, right))
    return -1;
  // Only left and right are written, in staff-relative units; top and bottom keep the caller's
  // values, and on -1 the whole rectangle does.
  rect.left = left;
  rect.right = right;
  return 1;
}

int FindStemAtPointInChord(ScoreBuffer* score, int row, POINT16 point, int noteValueFilter)
{
  std::optional<RowStaff> s = Open(score, row);
  if (!s || s->pos.Object() < 0)
    return 0;
  int stem = chord::FindStemAtPointInChord(s->stream, static_cast<size_t>(s->pos.Object()), s->Height(),
                                           point.x, point.y, noteValueFilter);
  // 0 can stand for no stem because a chord record always precedes its stems, so no stem lies at
  // offset 0.
  if (stem < 0)
    return 0;
  s->pos.SetStem(stem);
  s->pos.SetRecord(stem);
  s->pos.SetPrevRecord(stem);
  return stem;
}

int FindStaffStemAtPoint(ScoreBuffer* score, int row, POINT16 pagePoint)
{
  std::optional<RowStaff> s = Open(score, row);
  if (!s)
    return -1;
  const int x = pagePoint.x - s->rect.left;
  const int y = pagePoint.y - s->rect.top;
  int found = -1;
  int foundChord = -1;
  // The walk starts behind the stream's first record. If that record is unreadable the offset
  // stays 0 and the loop ends at once.
  size_t at = static_cast<size_t>(chord::RecordLengthAt(s->stream, 0));
  while (int length = chord::RecordLengthAt(s->stream, at)) {
    if (chord::IsChordTag(s->Tag(static_cast<long>(at)))) {
      Rect16 box = ConstRecordHeadView(s->stream.data() + at).Rect();
      if (x >= box.left && x <= box.right) {
        for (size_t stem : chord::StemOffsets(s->stream, at)) {
          // The search goes on after a hit, so where stem rectangles overlap the last one in the
          // stream wins.
          if (Inside(ConstRecordHeadView(s->stream.data() + stem).Rect(), x, y)) {
            found = static_cast<int>(stem);
            foundChord = static_cast<int>(at);
          }
        }
      }
      int whole = chord::SkipChord(s->stream, at);
      at += static_cast<size_t>(whole > 0 ? whole : length);
    } else {
      at += static_cast<size_t>(length);
    }
  }
  if (found >= 0) {
    s->pos.SetObject(foundChord);
    s->pos.SetStem(found);
  }
  return found;
}

int FindNoteAtPointInChord(int row, POINT16 pagePoint)
{
  ScoreBuffer* score = GetCurrentScore(CurScoreGet());
  std::optional<RowStaff> s = Open(score, row);
  if (!s || !chord::IsChordTag(s->Tag(s->pos.Object())))
    return -1;
  // Stem and note are cleared before the search, so a miss leaves the position with neither.
  s->pos.SetStem(0);
  s->pos.SetNote(0);
  std::vector<size_t> stems = chord::StemOffsets(s->stream, static_cast<size_t>(s->pos.Object()));
  int lastStep = chord::kStaffBottomStep;
  long winner = -1;
  long winnerStem = -1;
  // The side of the stem's line: an up stem stands a head's width right of
  // its record's x, with its own heads left of it, so that a click on the
  // middle of a head finds that head.
  const int headWidth = CurrentPointEditCallbacks().NoteHeadWidth(score, row);
  // For other stems the line is the record's x itself: with x at 100, a click at 105 means the
  // right side, where a down stem's undisplaced heads lie.
  auto wantedSide = [&](size_t stem) {
    int stemX = GetStaffObjectX(score, row, static_cast<int>(stem));
    if (ConstStemRecordView(s->stream.data() + stem).IsUp())
      stemX += headWidth > 0 ? headWidth : s->Height() / 4;
    return pagePoint.x - s->rect.left >= stemX ? chord::kSideRight : chord::kSideLeft;
  };
  for (size_t stem : stems) {
    const uint8_t side = wantedSide(stem);
    for (int variant : {0, kCrossStaffBelow, kCrossStaffAbove}) {
      int flag = variant;
      int step = StepAtPointAcrossStaves(score, pagePoint, flag);
      lastStep = step;
      // The neighbour's step is shifted to match EffectiveStepOf: step 130 on the staff above
      // becomes 194, step 134 on the staff below becomes 70.
      int wanted = step + (flag == kCrossStaffAbove ? 64 : flag == kCrossStaffBelow ? -64 : 0);
      for (size_t note : chord::NoteOffsets(s->stream, stem)) {
        const uint8_t* head = s->stream.data() + note;
        if (chord::EffectiveStepOf(head) == static_cast<uint8_t>(wanted) &&
            (ConstNoteRecordView(head).Placement() & chord::kSideMask) == side) {
          winner = static_cast<long>(note);
          winnerStem = static_cast<long>(stem);
          break;
        }
      }
      if (winner >= 0)
        break;
    }
    if (winner >= 0)
      break;
  }
  if (winner < 0) {
    // Without an exact match, a head on the clicked side and at most one step from the last step
    // computed is taken. The strict comparison keeps the first of equally near heads.
    int best = 2;
    for (size_t stem : stems) {
      const uint8_t side = wantedSide(stem);
      for (size_t note : chord::NoteOffsets(s->stream, stem)) {
        ConstNoteRecordView head(s->stream.data() + note);
        int distance = std::abs(head.Step() - lastStep);
        if ((head.Placement() & chord::kSideMask) == side && distance < best) {
          best = distance;
          winner = static_cast<long>(note);
          winnerStem = static_cast<long>(stem);
        }
      }
    }
  }
  if (winner < 0)
    return -1;
  s->pos.SetStem(static_cast<int>(winnerStem));
  s->pos.SetNote(static_cast<int>(winner));
  s->pos.SetRecord(static_cast<int>(winner));
  return static_cast<int>(winner);
}

int EditChordNearPoint(int row, POINT16 pagePoint)
{
  ScoreBuffer* score = GetCurrentScore(CurScoreGet());
  std::optional<RowStaff> s = Open(score, row);
  if (!s)
    return -1;
  const int x = pagePoint.x - s->rect.left;
  const int y = pagePoint.y - s->rect.top;
  // The chord's box is widened by a quarter of the staff height above and below, 8 units at height
  // 32, so near misses still count.
  const int grow = s->Height() >> 2;
  size_t at = 0;
  while (int length = chord::RecordLengthAt(s->stream, at)) {
    if (chord::IsChordTag(s->Tag(static_cast<long>(at)))) {
      Rect16 box = ConstRecordHeadView(s->stream.data() + at).Rect();
      box.top = static_cast<int16_t>(box.top - grow);
      box.bottom = static_cast<int16_t>(box.bottom + grow);
      if (Inside(box, x, y)) {
        // The object must be set before the call, because FindNoteAtPointInChord opens the row
        // again and searches the chord it finds there. If no head matches, the walk goes on, and
        // the position stays on the last chord tried.
        s->pos.SetObject(static_cast<int>(at));
        int note = FindNoteAtPointInChord(row, pagePoint);
        if (note >= 0)
          return note;
      }
    }
    at += static_cast<size_t>(length);
  }
  return -1;
}

int SetStemDirectionFlags(ScoreBuffer* score, int row)
{
  std::optional<RowStaff> s = Open(score, row);
  // A stem offset of 0 or less means that no stem is selected.
  if (!s || s->pos.Stem() <= 0)
    return 0;
  // The span points into the staff's block, so the new sides and dot placements are written
  // straight into the score.
  return chord::SetStemDirectionFlags(s->stream, static_cast<size_t>(s->pos.Stem())) ? 1 : 0;
}
