/*
 * Edits a score's staff records at a point: paired markings, clefs, key and time signatures,
 * words, articulations and note attributes. A typical edit turns the page point into staff
 * coordinates, finds or creates a record on cursor row 0, changes its bytes and then has the
 * affected measures solved or synced to MIDI. The lookups leave the found record current on the
 * row, and the following step takes its offset from there. Offsets go stale once records are
 * inserted or deleted, so streams are fetched again and deletions run from back to front. A
 * negative offset passed to a sync or solve call means that a record was removed there.
 */
#include "score/symbol_edits.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/core/bytes.h"
#include "score/barline_columns.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/object_records.h"
#include "score/part_view.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_session_core.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/store_limits.h"
#include "score/structure_tables.h"

using namespace edit_rows;

namespace {

constexpr int kMarkingValue = 18;  // byte: the marking's value (trill variant, hairpin direction)
constexpr int kWordCode = 16;      // "dyns", "temp", "repe": the code byte
constexpr int kWordLength = 18;
constexpr int kKeyX = 16;          // "kysg" i16: x of the insertion point
constexpr int kKeyPrevKind = 18;
// Offsets in a stem record. The digit in a name is the articulation kind, not the byte order.
// Bytes 21 to 25 must stay adjacent, because ClearStemArticulations wipes them as one run.
constexpr int kStemArticulation = 21;
constexpr int kStemArticulation5 = 22;
constexpr int kStemArticulation6 = 23;
constexpr int kStemArticulation10 = 24;
constexpr int kStemArticulation9 = 25;
constexpr int kStemArticulation7 = 26;

bool PartFlag(ScoreBuffer* score, int index, uint8_t flag)
{
  const uint8_t* part = CursorBlock(score, 0, kLevelPart);
  // Without a part block the flag counts as not set.
  return part && (ConstPartView(part).Flags(index) & flag);
}

bool IsRecognisedPart(ScoreBuffer* score)
{
  return PartFlag(score, 0, 8);
}

bool IsPairedKind(int kind)
{
  return kind == kMarkingTrill || kind == kMarkingSlur || kind == kMarkingHairpin || kind == kMarkingEnding;
}

bool DeleteRecordAt(ScoreBuffer* score, int row, int off)
{
  const uint8_t* record = At(score, row, off);
  // The length comes from the record itself, so the whole record goes even when its length differs
  // from the default of its kind.
  return record && DeleteAtOffset(score, row, off, record[RecordHeadView::kLength]);
}

// The next record of the kind after the one at offset; for a negative
// offset (a record removed there) the record now standing there counts.
// -1 when none.
int NextOfKind(const StaffRecords& r, int offset, int kind)
{
  // Offset 0 cannot carry the minus sign and is read as a standing record; this works because
  // RemoveObjectAtOffset refuses offset 0.
  int at = offset < 0 ? -offset : r.Next(offset);
  for (; at >= 0; at = r.Next(at))
    if (r.KindAt(at) == kind)
      return at;
  return -1;
}

}  // namespace

// ---- paired markings

uint16_t NextMarkingId(ScoreSessionCore* context)
{
  // Pair records store the id in 16 bits, so it is cut here to the value that will later be
  // compared.
  return uint16_t(NextObjectGroupId(context));
}

// Returns two offsets in one int: the last barline at or before x in the low 16 bits, the next one
// in the high 16 bits. With no barline before, the low half is 0; with none after, the high half
// is r.Last(). A barline exactly at x counts as before.
int MeasureBarlinesAtX(ScoreBuffer* score, int row, int x)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  if (!r)
    return 0;
  int before = 0;
  int after = r.Last();
  for (int off = 0; off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) != kKindBarl)
      continue;
    const int bx = GetStaffObjectX(score, row, off);
    if (bx <= x) {
      before = off;
    } else {
      after = off;
      break;
    }
  }
  return PackOffsets(before, after);
}

// Works from the current record of row 0 and returns the start offset in the low half and the end
// offset in the high half, whichever of the two was current. Returns 0 without an open staff and
// -1 when the record is not part of a pair.
int FindMarkingPartner(ScoreBuffer* score)
{
  if (!OnStaff(score, 0))
    return 0;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const int cur = GetCurrentObjectOffset(score, 0);
  const uint8_t* record = r.At(cur);
  const int kind = GetObjectType(record);
  // The length is tested because the id is read from the pair layout; a shorter record has no id.
  if (kind < kKindTril || record[RecordHeadView::kLength] < ConstPairRecordView::kSize)
    return -1;
  const uint16_t id = ConstPairRecordView(record).Id();
  auto matches = [&](int off, int wanted) {
    const uint8_t* other = r.At(off);
    return r.KindAt(off) == wanted && other[RecordHeadView::kLength] >= ConstPairRecordView::kSize &&
           ConstPairRecordView(other).Id() == id;
  };
  // A '-' as fourth tag character marks an end record, whose start has the kind number just below
  // it. Records are walked from the front, so the last match before the cursor is the nearest
  // start.
  if (ConstRecordHeadView(record).TagChar(3) == '-') {
    int found = -1;
    for (int off = 0; off >= 0 && off < cur; off = r.Next(off))
      if (matches(off, kind - 1))
        found = off;
    return found >= 0 ? PackOffsets(found, cur) : -1;
  }
  if (kind + 1 >= kObjectKinds)
    return -1;
  // From a start record the first end with the same id is taken; the id keeps overlapping markings
  // of one kind apart.
  for (int off = r.Next(cur); off >= 0; off = r.Next(off))
    if (matches(off, kind + 1))
      return PackOffsets(cur, off);
  return -1;
}

// Finds a marking by area or, when left, top and right are all -1, by the record offset held in
// bottom. The found record becomes current, and the result is that of FindMarkingPartner.
int FindMarkingInRect(ScoreBuffer* score, const RECT& rect, int kind)
{
  if (!OnStaff(score, 0) || kind < kKindTril || kind >= kObjectKinds)
    return -1;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const bool byOffset = rect.left == -1 && rect.top == -1 && rect.right == -1;
  Rect16 area;
  if (!byOffset) {
    const Rect16 staff = r.StaffRect();
    // Record boxes are relative to the staff, so the page rectangle is shifted by the staff's
    // corner before the comparison.
    area.Set(rect.left - staff.left, rect.top - staff.top, rect.right - staff.left, rect.bottom - staff.top);
  }
  for (int off = 0; off >= 0; off = r.Next(off)) {
    // Named by offset, the marking's end record stands for the whole.
    const int at = r.KindAt(off);
    if (at != kind && !(byOffset && at == kind + 1 && ConstRecordHeadView(r.At(off)).TagChar(3) == '-'))
      continue;
    if (byOffset ? off == rect.bottom : RectsIntersect16(ConstRecordHeadView(r.At(off)).Rect(), area) != 0) {
      // FindMarkingPartner starts from the current record, so the cursor must move first.
      SeekObjectOffset(score, 0, off);
      return FindMarkingPartner(score);
    }
  }
  return -1;
}

// Creates a start and an end record tied by a fresh id and returns both offsets packed, with the
// start left current. The end points are first adjusted by kind: endings snap to barlines, slurs
// outside a recognised part to the selected chords. Returns -1 when refused.
int InsertMarkingAtPoint(ScoreSessionCore* context, POINT16 p1, POINT16 p2, int kind, int value)
{
  // Kinds whose end record is a 16-byte '^' record have no room for the id
  // and value: they are refused instead of writing past the record.
  if (!context || !IsPairedKind(kind))
    return -1;
  SessionScope current(context);
  ScoreBuffer* score = context->m_pScore;
  if (!OnStaff(score, 0))
    return -1;
  // Slurs may overlap each other; for the other kinds one that touches the same area blocks a
  // second.
  if (kind != kMarkingSlur) {
    const RECT area{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x), std::max(p1.y, p2.y)};
    if (FindMarkingInRect(score, area, kind) != -1)
      return -1;
  }
  POINT16 s = ToStaff(score, 0, p1);
  POINT16 e = ToStaff(score, 0, p2);
  // Gives a marking drawn straight down a width of one pixel.
  if (s.x == e.x)
    e.x = int16_t(e.x + 1);
  // Measured before any snapping, so moving the start below does not change how the end is
  // treated.
  const int w = e.x - s.x;
  if (kind == kMarkingEnding) {
    const int around = MeasureBarlinesAtX(score, 0, s.x);
    const int last = around & 0xFFFF;
    const int next = int(uint32_t(around) >> 16);
    const int nextX = GetStaffObjectX(score, 0, next);
    // A start one pixel short of the next barline belongs to the measure beyond it; any other
    // start moves back to the barline that opens its measure. With barlines at 100 and 300, a
    // start at 299 goes to 300 and one at 250 goes to 100. Without an earlier barline it stays
    // put.
    if (nextX - s.x < 2 && nextX > s.x && w > 2)
      s.x = int16_t(nextX);
    else if (last > 0)
      s.x = int16_t(GetStaffObjectX(score, 0, last));
  }
  // The end of an ending snaps to the barline that closes its measure.
  if (kind == kMarkingEnding) {
    const int around = MeasureBarlinesAtX(score, 0, e.x);
    const int last = around & 0xFFFF;
    const int next = int(uint32_t(around) >> 16);
    const int lastX = last > 0 ? GetStaffObjectX(score, 0, last) : -1;
    // An end on a barline or one pixel past it stays with that barline instead of reaching through
    // the next measure: with barlines at 300 and 500, an end at 301 goes back to 300 and one at
    // 320 goes on to 500.
    if (last > 0 && e.x - lastX < 2 && w > 2)
      e.x = int16_t(lastX);
    else if (next > 0)
      e.x = int16_t(GetStaffObjectX(score, 0, next));
  }
  const bool recognised = IsRecognisedPart(score);
  if (kind == kMarkingSlur && !recognised) {
    // The slur spans the selected chords.
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    std::span<const uint8_t> stream = r.Bytes().first(size_t(r.Last()));
    int counted = 0;
    int end = -1;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      if (!chord::IsChordTag(kv::LoadU32LE(record, 0)) || !(record[RecordHeadView::kFlags] & 1))
        continue;
      bool withHeads = false;
      // A selected chord counts when at least one of its stems has a non-zero upper half in its
      // flags byte.
      for (size_t stem : chord::StemOffsets(stream, size_t(off)))
        withHeads = withHeads || (stream[stem + chord::kStemFlags] >> 4) != 0;
      if (!withHeads)
        continue;
      // Chords past the end point do not count: the slur must span two.
      const Rect16 box = ConstRecordHeadView(record).Rect();
      if (box.left > e.x)
        break;
      // The first counted chord sets the left edge, and each counted chord moves the right edge
      // on, so the last one decides it.
      if (++counted == 1)
        s.x = box.left;
      end = box.right;
    }
    if (counted < 2 || end < 0)
      return -1;
    e.x = int16_t(end);
  }
  // Snapping, or a drag from right to left, can leave the end before the start; such a marking is
  // refused before anything is written.
  if (e.x < s.x)
    return -1;
  Rect16 box;
  box.Set(s.x, s.y, e.x, e.y);
  const int length = ObjectTagTable[kind].defaultLength;
  if (!CreateObjectAt(score, 0, s.x, length, kind))
    return -1;
  int start = GetCurrentObjectOffset(score, 0);
  // In a recognised part the end stands a little right of the last note.
  const int endX = recognised ? e.x + 2 * StoreGlobals().pageUnit : e.x;
  // If the end record cannot be made, the start is taken out again, so no half pair stays in the
  // stream.
  if (!CreateObjectAt(score, 0, endX, ObjectTagTable[kind + 1].defaultLength, kind + 1)) {
    DeleteRecordAt(score, 0, start);
    return -1;
  }
  int end = GetCurrentObjectOffset(score, 0);
  // An end inserted at or before the start pushes the start back by the end's length. If both went
  // in at 200 and the end takes 20 bytes, the start is now at 220.
  if (end <= start)
    start += ObjectTagTable[kind + 1].defaultLength;
  const uint16_t id = NextMarkingId(context);
  // Fetched after both insertions, since the bytes behind an insertion have moved.
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  // Both records get the same box, id and value: the id lets FindMarkingPartner join them, and
  // either record can answer for the whole marking.
  for (int off : {start, end}) {
    RecordHeadView head(r.At(off));
    head.SetRect(box);
    head.SetAnchor(0);
    kv::StoreU16LE(head.Bytes(), ConstPairRecordView::kId, id);
    head.Bytes()[kMarkingValue] = uint8_t(value);
  }
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, start, end);
  SeekObjectOffset(score, 0, start);
  return PackOffsets(start, end);
}

// Removes both records of the first marking found and returns the packed offsets they had before
// removal, or -1.
int RemoveMarkingAtPoint(ScoreBuffer* score, const RECT& rect, int kind, int)
{
  if (!OnStaff(score, 0) || kind < kKindTril || kind >= kObjectKinds)
    return -1;
  const int found = FindMarkingInRect(score, rect, kind);
  if (found == -1)
    return -1;
  const int start = found & 0xFFFF;
  const int end = int(uint32_t(found) >> 16);
  // The end goes first because deleting the start would shift it.
  DeleteRecordAt(score, 0, end);
  DeleteRecordAt(score, 0, start);
  // Names the span in offsets valid after both deletions. With a start of 20 bytes at 200 and an
  // end at 300, the record that followed the end now stands at 280.
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, -start, end - ObjectTagTable[kind].defaultLength);
  return found;
}

// The old marking is looked up in the box spanned by the two new points, so the new one must touch
// it. It is removed before the insertion, which would otherwise be refused for overlapping it.
int ReplaceMarkingAtPoint(ScoreSessionCore* context, POINT16 p1, POINT16 p2, int kind, int value)
{
  if (!context)
    return -1;
  SessionScope current(context);
  const RECT area{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x), std::max(p1.y, p2.y)};
  if (RemoveMarkingAtPoint(context->m_pScore, area, kind, value) == -1)
    return -1;
  return InsertMarkingAtPoint(context, p1, p2, kind, value);
}

// ---- records at a point

uint8_t* FindObjectAtPoint(ScoreBuffer* score, int kind, POINT16 point)
{
  if (!OnStaff(score, 0))
    return nullptr;
  // Callers depend on the cursor as well as the pointer: after a hit they read the record's offset
  // with GetCurrentObjectOffset.
  return FindRecordOfKindAtPoint(score, 0, ToStaff(score, 0, point), kind);
}

// Deletes a record only if it really is of this kind and lies strictly between the staff's first
// and last records. Returns the offset it had, which callers negate for their own sync, or -1.
int RemoveObjectAtOffset(ScoreBuffer* score, int kind, int offset)
{
  if (!OnStaff(score, 0))
    return -1;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (offset <= 0 || offset >= r.Last() || r.KindAt(offset) != kind || !DeleteRecordAt(score, 0, offset))
    return -1;
  SolveMeasureAt(score, 0, -offset);
  return offset;
}

int RemoveObjectAtPoint(ScoreBuffer* score, int kind, POINT16 point)
{
  if (!FindObjectAtPoint(score, kind, point))
    return -1;
  return RemoveObjectAtOffset(score, kind, GetCurrentObjectOffset(score, 0));
}

// ---- clefs

namespace {

// Lines up the signatures of row 0's system unless the part keeps them
// where they stand.
void AlignSignaturesOfSystem(ScoreBuffer* score)
{
  const uint8_t* part = CursorBlock(score, 0, kLevelPart);
  // A missing part block counts as not keeping them, so the alignment runs.
  if (!(part && ConstPartView(part).Flags(3) >= 64))
    CurrentSignatureEditServices().AlignSystemSignatures(score, 0);
}

}  // namespace

// Syncs the staff above and the staff below in full when the current staff's head links to them.
// Their notes can depend on this staff's clef or key, so they go stale when it changes.
void ResyncCrossStaffNeighbours(ScoreBuffer* score)
{
  const uint8_t* block = CursorBlock(score, 0, kLevelStaff);
  if (!block)
    return;
  const ConstStaffHeadView head(block);
  const int staff = GetStaffIndex(score, 0);
  const int linkedAbove = kv::LoadI16LE(head.Bytes(), ConstStaffHeadView::kNeighbourAbove);
  const int linkedBelow = kv::LoadI16LE(head.Bytes(), ConstStaffHeadView::kNeighbourBelow);
  for (auto [neighbour, linked] : {std::pair{staff - 1, linkedAbove}, std::pair{staff + 1, linkedBelow}}) {
    if (linked == 0 || neighbour < 0 || neighbour >= GetStaffCount(score, 0))
      continue;
    // Created anew for each neighbour, so the row is back on the starting staff before the next
    // step.
    RowPositionGuard guard(score, 0);
    // Start 0 and end -1 cover the whole staff; -1 is also what NextOfKind gives when no later
    // record limits the span.
    if (SeekStaff(score, 0, neighbour) > 0)
      CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, 0, -1);
  }
}

namespace {

// A clef with no clef after it on its staff reaches on along the staff
// line: into each later system of the part, up to the next clef there, its
// staff and the staves lending it heads are solved again. A system whose
// staff opens with a clef ends the reach with nothing to do.
void CarryClefIntoLaterSystems(ScoreBuffer* score)
{
  StaffList list(GetEffectiveStaffList(score, 0));
  const int staff = GetStaffIndex(score, 0);
  if (!list || staff < 0 || staff >= list.Count())
    return;
  // The staff is followed by its part number, because its index can differ from system to system.
  const int line = list.Entry(staff).PartNumber();
  RowPositionGuard guard(score, 0);
  // The product of the page and system limits bounds the walk even if the stepping never reports
  // an end.
  for (int systems = 0; systems < kMaxPages * kMaxSystems && StepToNeighbourSystem(score, 0, kNextIndex);
       ++systems) {
    const int other = FindStaffByPartNumber(score, 0, line);
    // A system without this staff line is passed over; the clef still holds in the systems after
    // it.
    if (other < 0 || SeekStaff(score, 0, other) <= 0)
      continue;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const int clef = NextOfKind(r, 0, kKindClef);
    // The old clef reaches into this system if there is no clef, or if a record of one of the
    // three kinds below stands before the first one. A clef ahead of those ends the walk.
    bool reached = clef < 0;
    for (int off = r.Next(0); !reached && off >= 0 && off < clef; off = r.Next(off))
      reached = r.KindAt(off) == kKindVrte || r.KindAt(off) == kKindGrcn || r.KindAt(off) == kKindBarl;
    if (!reached)
      break;
    // The mirror's markers carry the clef in force from one system into
    // the next: they are made again, the measures with them.
    if (!IsScoreMidiSyncSuspended() && !CurrentScoreMidiFacade().SyncStaffOfSystem(score, 0))
      CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, 0, clef);
    ResyncCrossStaffNeighbours(score);
    // From here on this system's own clef is in force.
    if (clef >= 0)
      break;
    // The staff opened by SeekStaff is closed before the walk steps to the next system.
    CloseStaff(score, 0);
  }
}

// After a clef change at offset (negative: one removed there): the staff's
// signatures, the mirror up to the next clef along the staff line, the
// neighbours lending heads in every system reached, the system's
// signatures.
void CarryClefChange(ScoreBuffer* score, int offset)
{
  RefreshStaffSignatures(score, 0);
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  // Read after the signatures were refreshed, so the search sees the stream as it is now.
  const int next = NextOfKind(r, offset, kKindClef);
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, offset, next);
  ResyncCrossStaffNeighbours(score);
  if (next < 0) {
    // The system's closing marker hands the clef on to the next system.
    if (!IsScoreMidiSyncSuspended())
      CurrentScoreMidiFacade().SyncStaffOfSystem(score, 0);
    CarryClefIntoLaterSystems(score);
  }
  AlignSignaturesOfSystem(score);
}

}  // namespace

// Changes the type of an existing clef in place and returns its offset, or -1 when no clef is at
// the point. No record is added, so the offset found before the edit still names the clef.
int SetClefAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  if (!FindObjectAtPoint(score, kKindClef, point))
    return -1;
  const int offset = GetCurrentObjectOffset(score, 0);
  uint8_t* clef = StaffRecords::OfRow(score, 0).At(offset);
  clef[ConstClefRecordView::kType] = uint8_t(code);
  CarryClefChange(score, offset);
  // The carrying work moves the cursor about; the clef is made current again for the caller.
  SeekObjectOffset(score, 0, offset);
  return offset;
}

// Follow-up for a clef that was just inserted. Unlike CarryClefChange it leaves out the clef's own
// staff and the alignment of signatures. It needs an open staff and does nothing for a negative
// offset, so a failed insertion may be passed straight in.
void CarryInsertedClef(ScoreBuffer* score, int offset)
{
  if (offset < 0 || GetCursorLevel(score, 0) != kLevelStaff)
    return;
  // Its own staff was solved up to the next clef when it was put in.
  const int next = NextOfKind(StaffRecords::OfRow(score, 0), offset, kKindClef);
  ResyncCrossStaffNeighbours(score);
  if (next < 0) {
    if (!IsScoreMidiSyncSuspended())
      CurrentScoreMidiFacade().SyncStaffOfSystem(score, 0);
    CarryClefIntoLaterSystems(score);
  }
  SeekObjectOffset(score, 0, offset);
}

// The sync is switched off for the deletion, since CarryClefChange then covers the full reach of
// the change at once. The previous state is put back before the early return.
int RemoveClefAtPoint(ScoreBuffer* score, POINT16 point)
{
  const int wasOn = EnableScoreMidiSync(0);
  const int removed = RemoveObjectAtPoint(score, kKindClef, point);
  EnableScoreMidiSync(wasOn);
  if (removed < 0)
    return -1;
  CarryClefChange(score, -removed);
  return removed;
}

// ---- key signatures

namespace {

// x of a key signature on another staff of the system close to staff x
// (within h of its left, or less than h from its right); x when none.
int SnapToSystemKey(ScoreBuffer* score, int x, int h)
{
  // Row 3 serves as a second cursor to visit the other staves while row 0 stays on the edited one;
  // the guard restores it afterwards.
  RowPositionGuard guard(score, 3);
  CopyCursorPosition(score, 0, 3);
  const int entry = GetStaffIndex(score, 0);
  const int count = GetStaffCount(score, 3);
  // Staves can have different left edges, so positions are compared through the page. With x = 50
  // on a staff at 100 the page position is 150, which is 30 on a staff at 120.
  const int pageX = x + StaffRect(score, 0).left;
  for (int i = 0; i < count; ++i) {
    if (i == entry || SeekStaff(score, 3, i) <= 0)
      continue;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    const int local = pageX - r.StaffRect().left;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      if (r.KindAt(off) != kKindKysg)
        continue;
      const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
      // Boxes are met from left to right, so once one starts too far right no later one on this
      // staff is looked at.
      if (box.left > local + h)
        break;
      // The found key's x is turned back into row 0's staff coordinates, which makes the new key
      // stand in line with it.
      if (std::abs(local - box.left) <= h || std::abs(local - box.right) < h)
        return GetObjectX(r.At(off)) + r.StaffRect().left - StaffRect(score, 0).left;
    }
  }
  return x;
}

void SyncToNext(ScoreBuffer* score, int offset, int kind)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, offset, NextOfKind(r, offset, kind));
}

}  // namespace

// Changes the key at the point or inserts one where a key may stand. Returns the key's offset, 0
// when an existing key was removed, or -1 when nothing could be done.
int SetKeySignatureAtPoint(ScoreBuffer* score, POINT16 point, int kind, int count)
{
  if (!OnStaff(score, 0))
    return -1;
  if (FindObjectAtPoint(score, kKindKysg, point)) {
    const int offset = GetCurrentObjectOffset(score, 0);
    uint8_t* key = StaffRecords::OfRow(score, 0).At(offset);
    // A key with count 0 stays as a record only if a previous key is noted in it, since it then
    // has something to cancel. Otherwise it would state nothing and is deleted.
    if (count != 0 || key[kKeyPrevKind] != 0) {
      key[ConstKeySigRecordView::kCount] = uint8_t(count);
      key[ConstKeySigRecordView::kFlats] = uint8_t(kind);
      RefreshStaffSignatures(score, 0);
      SyncToNext(score, offset, kKindKysg);
      // A key of another width moves what follows it: the other staves'
      // signatures follow.
      AlignSignaturesOfSystem(score);
      SeekObjectOffset(score, 0, offset);
      return offset;
    }
    DeleteRecordAt(score, 0, offset);
    SyncToNext(score, -offset, kKindKysg);
    AlignSignaturesOfSystem(score);
    return 0;
  }
  const int h = StaffHeight(score, 0);
  int x = point.x - StaffRect(score, 0).left;
  // Besides testing that there is a record at x, this makes it current; its offset is read below
  // as the place of insertion.
  if (x < 1 || !GetStaffRecordAtX(score, 0, x))
    return -1;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const int at = GetCurrentObjectOffset(score, 0);
  const int atKind = r.KindAt(at);
  if (atKind == kKindKysg)
    return -1;
  int before = -1;
  // Finds the nearest record before the insertion place, passing over continuation records, which
  // belong to the record ahead of them.
  for (int off = 0; off >= 0 && off < at; off = r.Next(off))
    if (!ConstRecordHeadView(r.At(off)).IsContinuation())
      before = off;
  const int beforeKind = before >= 0 ? r.KindAt(before) : -1;
  // A key may only follow a clef, a barline or the staff's opening record.
  if (beforeKind != kKindClef && beforeKind != kKindBarl && beforeKind != kKindSbeg)
    return -1;
  // When a clef comes next the key has to go behind that clef, so the place ahead of it is
  // refused, as is the one between the opening record and a barline.
  if ((beforeKind == kKindSbeg && (atKind == kKindBarl || atKind == kKindClef)) ||
      (beforeKind == kKindBarl && atKind == kKindClef))
    return -1;
  x = SnapToSystemKey(score, x, h);
  const int offset = InsertKeySignatureAtX(score, 0, x, kind, count);
  if (offset < 0)
    return -1;
  // Fetched again after the insertion, with kind and size checked, so the x is written only into a
  // complete key record.
  if (uint8_t* key = StaffRecords::OfRow(score, 0).AtKind(offset, kKindKysg, ConstKeySigRecordView::kSize))
    kv::StoreI16LE(key, kKeyX, int16_t(x));
  SyncToNext(score, offset, kKindKysg);
  SeekObjectOffset(score, 0, offset);
  return offset;
}

// Removes the key near the point's x from each staff of the system that has one there, and returns
// the largest offset removed or -1. The point's y is not used.
int RemoveKeySignatureAtPoint(ScoreBuffer* score, POINT16 point)
{
  if (!OnStaff(score, 0))
    return -1;
  RowPositionGuard guard(score, 0);
  const int count = GetStaffCount(score, 0);
  int result = -1;
  for (int i = 0; i < count; ++i) {
    if (SeekStaff(score, 0, i) <= 0)
      continue;
    const Rect16 staff = StaffRect(score, 0);
    const int h = staff.bottom - staff.top;
    const int q = (h + 4) >> 3;
    const int m = (staff.top + staff.bottom) / 2;
    const int right = point.x + ((h + 2) >> 2);
    // Keys on other staves may be slightly out of line, so a few positions are tried. For a staff
    // of height 100 these are x, x - 13 and x + 25, each at the middle and at 13 inside the top
    // and bottom.
    const int xs[] = {point.x, point.x - q, right};
    const int ys[] = {m, staff.top + q, staff.bottom - q};
    for (int xi : xs) {
      bool removed = false;
      for (int yi : ys) {
        const int wasOn = EnableScoreMidiSync(0);
        const int off = RemoveObjectAtPoint(score, kKindKysg, POINT16{int16_t(xi), int16_t(yi)});
        EnableScoreMidiSync(wasOn);
        if (off >= 0) {
          // Runs once the sync state has been restored; the negative offset starts the span where
          // the key stood and the next key ends it.
          SyncToNext(score, -off, kKindKysg);
          result = std::max(result, off);
          removed = true;
          break;
        }
      }
      // At most one key goes per staff; going on could take a neighbouring key as well.
      if (removed)
        break;
    }
  }
  return result;
}

// ---- time signatures

namespace {

// Removes the time signature at x (staff middle) from every staff of the
// system, with the sync off; the last staff's result.
int RemoveTimeColumn(ScoreBuffer* score, int pageX)
{
  const int entry = GetStaffIndex(score, 0);
  const int count = GetStaffCount(score, 0);
  int result = -1;
  for (int i = 0; i < count; ++i) {
    if (SeekStaff(score, 0, i) <= 0)
      continue;
    const Rect16 staff = StaffRect(score, 0);
    const int wasOn = EnableScoreMidiSync(0);
    result = RemoveObjectAtPoint(score, kKindTmsg,
                                 POINT16{int16_t(pageX), int16_t((staff.top + staff.bottom) / 2)});
    EnableScoreMidiSync(wasOn);
    // Each staff is synced on its own up to its next time signature, or to its end when none
    // follows.
    if (result >= 0)
      SyncToNext(score, -result, kKindTmsg);
  }
  // The loop leaves the row on another staff; callers go on working with the staff they started
  // from.
  SeekStaff(score, 0, entry);
  return result;
}

}  // namespace

// A time signature holds until the next one, so bars in later systems change with it. Looks for
// the first later system that contains one and syncs each staff from the current system up to
// there.
void ResyncMeterReach(ScoreBuffer* score)
{
  if (IsScoreMidiSyncSuspended() || GetCursorLevel(score, 0) < kLevelSystem)
    return;
  const int part = GetPartIndex(score, 0);
  const int page = GetPageIndex(score, 0);
  const int system = GetSystemIndex(score, 0);
  int endSystem = -1;
  int endPage = -1;
  {
    // Inside its own block so that the row is back on the edited system before the staves are
    // counted below.
    RowPositionGuard guard(score, 0);
    for (int systems = 0; systems < kMaxPages * kMaxSystems && StepToNeighbourSystem(score, 0, kNextIndex);
         ++systems) {
      if (SeekStaff(score, 0, 0) <= 0)
        continue;
      // One staff is enough to look at, since the edits here insert and remove time signatures as
      // a column across the system.
      const bool states = NextOfKind(StaffRecords::OfRow(score, 0), 0, kKindTmsg) >= 0;
      if (states) {
        endSystem = GetSystemIndex(score, 0);
        endPage = GetPageIndex(score, 0);
      }
      CloseStaff(score, 0);
      if (states)
        break;
    }
  }
  RowPositionGuard guard(score, 0);
  for (int s = 0, staves = GetStaffCount(score, 0); s < staves; ++s)
    CurrentScoreMidiFacade().SyncBarRangeToMidi(score, 0, s, 0, system, page, part, endSystem < 0 ? 0x8000 : 0,
                                                endSystem, endPage, part);
}

int RemoveTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point)
{
  if (!OnStaff(score, 0))
    return -1;
  const int removed = RemoveTimeColumn(score, point.x);
  if (removed >= 0)
    ResyncMeterReach(score);
  return removed;
}

// Swaps the whole column for a new one. Returns -1 without a change when no time signature is at
// the point.
int ReplaceTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point, int numerator, int denominator, int flags)
{
  if (!FindObjectAtPoint(score, kKindTmsg, point))
    return -1;
  // The x comes from the old record, not from the point, so the new column stands where the old
  // one did; it must be read before the removal.
  const int x = GetObjectX(StaffRecords::OfRow(score, 0).At(GetCurrentObjectOffset(score, 0))) +
                StaffRect(score, 0).left;
  RemoveTimeColumn(score, x);
  return InsertTimeSignatureColumn(score, POINT16{int16_t(x), point.y}, numerator, denominator, flags);
}

// ---- words and marks

namespace {

// Solves the word's measure and makes the word current where the solve left
// it (beam records it inserts or removes before the word move it).
int SolveAtWord(ScoreBuffer* score, int offset)
{
  const FollowedOffsets followed(score, 0, {offset});
  SolveMeasureAt(score, 0, offset);
  SeekObjectOffset(score, 0, followed[0]);
  return followed[0];
}

// Only the point's x decides where the word goes; its y is not used. Returns the offset after the
// solve, which can differ from the one at creation.
int InsertWordAtX(ScoreBuffer* score, POINT16 point, int code, int kind)
{
  if (!OnStaff(score, 0))
    return -1;
  if (!CreateObjectAt(score, 0, point.x - StaffRect(score, 0).left, kWordLength, kind))
    return -1;
  const int offset = GetCurrentObjectOffset(score, 0);
  // Written before the solve, so the measure is worked out with the right word.
  StaffRecords::OfRow(score, 0).At(offset)[kWordCode] = uint8_t(code);
  return SolveAtWord(score, offset);
}

int SetWordAtPoint(ScoreBuffer* score, POINT16 point, int code, int kind)
{
  if (!FindObjectAtPoint(score, kind, point))
    return -1;
  const int offset = GetCurrentObjectOffset(score, 0);
  uint8_t* record = StaffRecords::OfRow(score, 0).At(offset);
  // The code is byte 16, so the record needs at least 17 bytes to hold it.
  if (record[RecordHeadView::kLength] <= kWordCode)
    return -1;
  record[kWordCode] = uint8_t(code);
  return SolveAtWord(score, offset);
}

}  // namespace

int InsertDynamicsAtX(ScoreBuffer* score, POINT16 point, int code)
{
  return InsertWordAtX(score, point, code, kKindDyns);
}
int InsertTempoMarkAtX(ScoreBuffer* score, POINT16 point, int code)
{
  return InsertWordAtX(score, point, code, kKindTemp);
}
int InsertRepeatMarkAtX(ScoreBuffer* score, POINT16 point, int code)
{
  return InsertWordAtX(score, point, code, kKindRepe);
}
int SetDynamicsAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  return SetWordAtPoint(score, point, code, kKindDyns);
}
int SetTempoMarkAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  return SetWordAtPoint(score, point, code, kKindTemp);
}
int SetRepeatMarkAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  return SetWordAtPoint(score, point, code, kKindRepe);
}
int RemoveDynamicsAtPoint(ScoreBuffer* score, POINT16 point)
{
  return RemoveObjectAtPoint(score, kKindDyns, point);
}
int RemoveTempoMarkAtPoint(ScoreBuffer* score, POINT16 point)
{
  return RemoveObjectAtPoint(score, kKindTemp, point);
}
int RemoveRepeatMarkAtPoint(ScoreBuffer* score, POINT16 point)
{
  return RemoveObjectAtPoint(score, kKindRepe, point);
}

// ---- articulations

void ClearStemArticulations(uint8_t* stem)
{
  if (!stem)
    return;
  for (int i = kStemArticulation; i <= kStemArticulation9; ++i) stem[i] = 0;
  // The top two bits of this byte are not part of the articulation and survive: 0xC5 becomes 0xC0.
  stem[kStemArticulation7] &= 0xC0;
}

namespace {

// Add keeps the stem's other articulations, Set clears them first, and Remove takes away only the
// given kind.
enum class ArticulationMode { Add, Set, Remove };

// A two-bit field: presence bit and "below" bit.
struct Field {
  int byte;
  uint8_t present;
  uint8_t below;
};

// Returns null for kinds 7, 8 and 10, which are not two-bit fields and have their own branches in
// EditArticulation. Kinds 1 to 4 share one byte, so their bits must be changed without disturbing
// the rest.
const Field* FieldOf(int kind)
{
  static const Field fields[] = {
      {kStemArticulation, 0x20, 0x10},   // 1
      {kStemArticulation, 0x80, 0x40},   // 2
      {kStemArticulation, 0x08, 0x04},   // 3
      {kStemArticulation, 0x02, 0x01},   // 4
      {kStemArticulation5, 0x80, 0x40},  // 5
      {kStemArticulation6, 0x80, 0x40},  // 6
  };
  if (kind >= 1 && kind <= 6)
    return &fields[kind - 1];
  static const Field nine{kStemArticulation9, 0x02, 0x01};
  return kind == 9 ? &nine : nullptr;
}

// Changes the stem nearest the point's chord position and solves its measure. Returns 1 when a
// stem was edited and -1 when there was none to edit or the kind is outside 1 to 10.
int EditArticulation(ScoreBuffer* score, POINT16 point, int kind, int value, ArticulationMode mode)
{
  if (!OnStaff(score, 0) || kind < 1 || kind > 10)
    return -1;
  if (FindStaffStemAtPoint(score, 0, point) < 0)
    return -1;
  const POINT16 p = ToStaff(score, 0, point);
  const int stemOffset = FindStemAtPointInChord(score, 0, p, 0);
  if (stemOffset <= 0)
    return -1;
  uint8_t* stem = StaffRecords::OfRow(score, 0).AtKind(stemOffset, kKindStem, chord::kStemLength);
  // A stem whose note value has its top bit set takes no articulation.
  if (!stem || (stem[chord::kStemNoteValue] & 0x80))
    return -1;
  const Rect16 box = ConstRecordHeadView(stem).Rect();
  // y grows downwards, so a point under the middle of the stem's box asks for the lower side. For
  // a box from 100 to 140, y = 121 is below and y = 120 is not.
  const bool below = p.y - (box.top + box.bottom) / 2 > 0;
  // Kind 8 changes the dots, which are not an articulation, so the stem's marks stay.
  if (mode == ArticulationMode::Set && kind != 8)
    ClearStemArticulations(stem);
  if (const Field* f = FieldOf(kind)) {
    // Both bits go first, so that changing sides leaves no old "below" bit. Kind 1 ends as 0x20
    // above or 0x30 below.
    stem[f->byte] &= uint8_t(~(f->present | f->below));
    if (mode != ArticulationMode::Remove)
      stem[f->byte] |= uint8_t(f->present | (below ? f->below : 0));
  } else if (kind == 7) {
    // Replaces the low bits with a value of 0 to 15 and keeps the top two bits.
    stem[kStemArticulation7] &= 0xC0;
    if (mode != ArticulationMode::Remove)
      stem[kStemArticulation7] |= uint8_t(value & 0x0F);
  } else if (kind == 8) {
    // Add and Set act alike here. A value of 1 adds a dot, up to 6; another value is added unless
    // there is exactly one dot. So value 2 turns 0 into 2 but leaves 1 as it is.
    uint8_t& dots = stem[chord::kStemDots];
    if (mode == ArticulationMode::Remove)
      dots = 0;
    else if (dots <= 5 && value == 1)
      dots = uint8_t(dots + 1);
    else if (dots <= 5 && dots != 1)
      dots = uint8_t(dots + value);
  } else {
    // For kind 10, Add also takes a non-zero value as a request for the lower side, while Set goes
    // by the point alone.
    uint8_t& byte = stem[kStemArticulation10];
    if (mode == ArticulationMode::Remove)
      byte = 0;
    else if (mode == ArticulationMode::Set)
      byte = below ? 192 : 128;
    else
      byte = below || value != 0 ? 192 : 128;
  }
  SolveMeasureAt(score, 0, stemOffset);
  return 1;
}

}  // namespace

int AddArticulationAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value)
{
  return EditArticulation(score, point, kind, value, ArticulationMode::Add);
}
int SetArticulationAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value)
{
  return EditArticulation(score, point, kind, value, ArticulationMode::Set);
}
int RemoveArticulationAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value)
{
  return EditArticulation(score, point, kind, value, ArticulationMode::Remove);
}

// ---- note attributes

int FindNoteOfStemAtPoint(ScoreBuffer* score, int row, POINT16 point)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  // The stem is taken from the row's cursor, so the caller must have made one current. The point
  // is already in staff coordinates.
  const int stem = CursorOf(score, row).Position(GetStaffIndex(score, row)).Stem();
  if (!r || r.KindAt(stem) != kKindStem)
    return -1;
  const uint8_t step = StaffYToStep(score, row, point);
  const int h = StaffHeight(score, row);
  const uint8_t* record = r.At(stem);
  int stemX = GetStaffObjectX(score, row, stem);
  // For an upward stem the line between left and right moves by a quarter of the staff height, 25
  // for a height of 100.
  if (record[chord::kStemFlags] & chord::kStemUp)
    stemX += (h + 2) >> 2;
  const uint8_t side = point.x < stemX ? chord::kSideLeft : chord::kSideRight;
  std::span<const uint8_t> stream = r.Bytes().first(size_t(r.Last()));
  for (size_t note : chord::NoteOffsets(stream, size_t(stem))) {
    if (stream[note + chord::kNoteStep] != step)
      continue;
    // The first note on this step settles the search: if it sits on the other side of the stem,
    // the answer is -1.
    return (stream[note + chord::kNotePlacement] & chord::kSideMask) == side ? int(note) : -1;
  }
  return -1;
}

namespace {

size_t AttributeByte(int kind)
{
  // Callers let only kinds 1 and 2 through, so everything but 1 means the ties byte.
  return kind == 1 ? chord::kNoteAccidental : chord::kNoteTies;
}

}  // namespace

// Writes value into the accidental byte for kind 1 or the ties byte for kind 2. Returns 1 or 0,
// unlike the -1 used by the articulation edits.
int SetNoteAttributeAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value)
{
  // EditChordNearPoint takes a row but no score, so the edit is allowed only on the current score.
  if (!OnStaff(score, 0) || (kind != 1 && kind != 2) || score != GetCurrentScore(CurScoreGet()))
    return 0;
  if (FindStaffStemAtPoint(score, 0, point) < 0)
    return 0;
  const int note = EditChordNearPoint(0, point);
  if (note < 0)
    return 0;
  StaffRecords::OfRow(score, 0).At(note)[AttributeByte(kind)] = uint8_t(value);
  SolveMeasureAt(score, 0, note);
  return 1;
}

int ReplaceNoteAttributeAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value)
{
  return SetNoteAttributeAtPoint(score, point, kind, value);
}

// Clears the byte of a note under the point. It looks up an existing note by stem, step and side,
// passes the score along and so works on a score that is not current.
int RemoveNoteAttributeAtPoint(ScoreBuffer* score, POINT16 point, int kind, int)
{
  if (!OnStaff(score, 0) || (kind != 1 && kind != 2))
    return 0;
  if (FindStaffStemAtPoint(score, 0, point) < 0)
    return 0;
  const POINT16 p = ToStaff(score, 0, point);
  // Must come before FindNoteOfStemAtPoint, which reads the stem from the cursor.
  if (FindStemAtPointInChord(score, 0, p, 0) <= 0)
    return 0;
  const int note = FindNoteOfStemAtPoint(score, 0, p);
  if (note < 0)
    return 0;
  StaffRecords::OfRow(score, 0).At(note)[AttributeByte(kind)] = 0;
  SolveMeasureAt(score, 0, note);
  return 1;
}

// Copies the voice instruments of the current staff and returns how many were written, 0 when
// there is no staff, list or buffer. The buffer must hold min(n, 4) bytes.
int GetStaffEntryBytes(ScoreBuffer* score, int row, uint8_t* buffer, int n)
{
  StaffList list(GetEffectiveStaffList(score, row));
  const int staff = GetStaffIndex(score, row);
  if (!list || !buffer || staff < 0 || staff >= list.Count())
    return 0;
  // An entry has four voices, so n = 6 copies 4, and a negative n copies nothing.
  const int copied = std::clamp(n, 0, 4);
  for (int v = 0; v < copied; ++v) buffer[v] = list.Entry(staff).VoiceInstrument(v);
  return copied;
}
