/*
 * Finds and edits barlines that run through a whole system, with one barline record per staff,
 * inserted, changed in kind or deleted together. The three edits refuse with -1 unless row 0
 * stands at staff level and a check over the staves passes. They then walk row 0 through the
 * staves, report each change to the MIDI facade's mirror, and end with the system records synced,
 * the track list rebuilt and the cursor back on the entry staff. Insertion and deletion also solve
 * the measures they touch. Records are addressed by their offset from the staff's first record.
 * The last two functions read what stands at the head of a staff.
 */
#include "score/barline_columns.h"

#include <algorithm>
#include <vector>

#include "platform/core/bytes.h"
#include "score/beam_tuplet_records.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/system_view.h"

namespace {

constexpr int kBarlineLength = ConstBarlineRecordView::kSize;

// The staves of row 0's system, for a column edit.
struct SystemStaves {
  // Stays 0 when row 0 is not at staff level, which the edits take as a refusal.
  int count = 0;
  // The staff row 0 stood on before the edit. The loops move row 0 from staff to staff, so the
  // edits seek back to this one afterwards.
  int entryStaff = -1;
  int part = -1;
};

SystemStaves StavesOfRow0(ScoreBuffer* score)
{
  SystemStaves s;
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return s;
  s.count = GetStaffCount(score, 0);
  s.entryStaff = GetStaffIndex(score, 0);
  s.part = GetPartIndex(score, 0);
  return s;
}

Rect16 StaffRectOf(ScoreBuffer* score, int row)
{
  return StaffHeadView(CursorBlock(score, row, kLevelStaff)).Rect();
}

// The barline of every staff at the point (x from each staff's left, y from
// row 0's staff top); false when one staff has none. Row 3 walks.
bool EveryStaffHasBarline(ScoreBuffer* score, const SystemStaves& s, POINT16 point, int topY)
{
  // The walk uses a copy of the position in row 3, so row 0 still stands on its own staff when the
  // edit starts or is refused.
  RowPositionGuard guard(score, 3);
  CopyCursorPosition(score, 0, 3);
  for (int i = 0; i < s.count; ++i) {
    if (SeekStaff(score, 3, i) < 0)
      return false;
    // The height inside row 0's staff is reused for each staff: with topY 100, a point at y 130 is
    // tested at 30 in each of them, whatever that staff's own top is.
    const POINT16 p{int16_t(point.x - StaffRectOf(score, 3).left), int16_t(point.y - topY)};
    if (!FindRecordOfKindAtPoint(score, 3, p, kKindBarl))
      return false;
  }
  return true;
}

// What the mirror is told of staff i's barline of the kind at offset.
MirrorNoteRequest BarlineRequest(ScoreBuffer* score, const SystemStaves& s, int i, int kindCode,
                                 const uint8_t* record, int offset)
{
  MirrorNoteRequest request;
  request.flagA = BarlineKindFlagA(kindCode);
  request.flagB = BarlineKindFlagB(kindCode);
  request.part = s.part;
  request.page = GetPageIndex(score, 0);
  request.system = GetSystemIndex(score, 0);
  request.staff = request.staffIndex = i;
  // Read from the record as it stands now; on insertion this is the key FindBarlineKey has just
  // stored there, not yet the id the mirror gives back.
  request.identifier = ConstRecordHeadView(record).Identifier();
  request.recordOffset = offset;
  // A new kind keeps the barline's endings.
  request.ending = record[ConstBarlineRecordView::kEnding];
  request.endingCount = record[ConstBarlineRecordView::kEndingCount];
  return request;
}

}  // namespace

// Codes 138, 139, 140 and 145 set this flag and flag B as well; 134, 136 and 143 set this one
// alone.
bool BarlineKindFlagA(int k)
{
  return k == 134 || k == 136 || k == 138 || k == 139 || k == 140 || k == 143 || k == 145;
}

// Codes 135, 137 and 144 set this flag alone. A code in neither list leaves both flags false.
bool BarlineKindFlagB(int k)
{
  return k == 135 || k == 137 || k == 138 || k == 139 || k == 140 || k == 144 || k == 145;
}

// Moves the row's cursor in either case: onto the record that was hit, or to the first object on a
// miss. Callers that need their position after a miss must save it.
uint8_t* FindRecordAtPoint(ScoreBuffer* score, int row, POINT16 point)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return nullptr;
  for (int off = 0; off >= 0 && off < records.Last(); off = records.Next(off)) {
    uint8_t* record = records.At(off);
    const ConstRecordHeadView head(record);
    if (!head.IsContinuation() && PtInRect16(head.Rect(), point)) {
      SeekObjectOffset(score, row, off);
      return GetCurrentObject(score, row);
    }
  }
  // The loop stops short of the last record, so the closing one gets its own test here.
  if (uint8_t* send = records.At(records.Last()); send && PtInRect16(ConstRecordHeadView(send).Rect(), point)) {
    SeekObjectOffset(score, row, records.Last());
    return GetCurrentObject(score, row);
  }
  FirstObject(score, row);
  return nullptr;
}

// Unlike FindRecordAtPoint, a miss leaves the cursor alone. The walk takes in the last record too,
// as it runs until Next answers a negative offset.
uint8_t* FindRecordOfKindAtPoint(ScoreBuffer* score, int row, POINT16 point, int kind)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return nullptr;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    uint8_t* record = records.At(off);
    const ConstRecordHeadView head(record);
    if (head.IsContinuation() || !PtInRect16(head.Rect(), point))
      continue;
    // A kind of kObjectKinds or above switches this filter off, so that a record of whatever kind
    // matches.
    if (kind < kObjectKinds && GetObjectType(record) != kind)
      continue;
    SeekObjectOffset(score, row, off);
    return GetCurrentObject(score, row);
  }
  return nullptr;
}

// Looks forward from the barline for two things: the first time that is not negative, which is
// returned (-1 if none), and the identifier of a following arpg, barl, sbeg or send record, which
// is written into the barline (0 if none). If a note with time 480 is followed by a barline with
// identifier 7, the result is 480 and the key 7.
int32_t FindBarlineKey(ScoreBuffer* score, int row, uint8_t* barline)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records || !barline)
    return -1;
  const int at = int(barline - (records.Block() + ConstStaffHeadView::kHeadSize));
  const int staff = GetStaffIndex(score, row);
  const int part = GetPartIndex(score, row);
  int16_t startOffset = int16_t(at);
  const uint8_t* start = FindMeasureStartBefore(records.Block(), &startOffset);
  // A negative time of the measure start counts as 0, so the times below have a usable base.
  const int32_t measureTime = std::max(0, GetObjectTime(score, start, staff, part, 0));
  int32_t time = -1;
  int16_t key = 0;
  for (int off = records.Next(at); off >= 0 || off == records.Last(); off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    if (!record)
      break;
    if (time < 0)
      time = GetObjectTime(score, record, staff, part, measureTime);
    const int kind = GetObjectType(record);
    if (kind == kKindArpg || kind == kKindBarl || kind == kKindSbeg || kind == kKindSend) {
      key = ConstRecordHeadView(record).Identifier();
      // A key found before a time is known does not end the search; a later key record then
      // replaces it.
      if (time >= 0)
        break;
    }
    if (off == records.Last())
      break;
  }
  kv::StoreI16LE(barline, ConstRecordHeadView::kIdentifier, key);
  return time;
}

int InsertBarlineColumn(ScoreBuffer* score, POINT16 point, int kindCode)
{
  const SystemStaves s = StavesOfRow0(score);
  if (s.count <= 0)
    return -1;
  const uint8_t* systemBlock = CursorBlock(score, 0, kLevelSystem);
  if (!systemBlock || !PtInRect16(ConstSystemView(systemBlock).Frame(), point))
    return -1;
  {
    // A dry run over the staves in row 3, before a record is created, so a staff that cannot be
    // reached at this x refuses the edit while the score is still unchanged.
    RowPositionGuard guard(score, 3);
    CopyCursorPosition(score, 0, 3);
    for (int i = 0; i < s.count; ++i)
      if (SeekStaff(score, 3, i) < 0 || !SeekObjectAtX(score, 3, point.x - StaffRectOf(score, 3).left))
        return -1;
  }

  StaffList list(GetEffectiveStaffList(score, 0));
  const int16_t listWord = list ? kv::LoadI16LE(list.Bytes(), 4) : 0;
  // Index -1 means the space above the first staff, which comes from the list's own word. Without
  // a list the distances are 0 and the barline keeps to its staff's height.
  auto distance = [&](int i) -> int { return i < 0 ? listWord : (list && i < list.Count() ? list.Entry(i).Distance() : 0); };
  auto joins = [&](int i) -> int { return list && i < list.Count() ? list.Entry(i).Joins() : 0; };

  std::vector<int> created(size_t(s.count), -1);
  std::vector<int> starts(size_t(s.count), -1);
  int lastX = 0;
  for (int i = 0; i < s.count; ++i) {
    if (SeekStaff(score, 0, i) < 0)
      continue;
    const Rect16 staffRect = StaffRectOf(score, 0);
    const int x = point.x - staffRect.left;
    lastX = x;
    uint8_t* record = CreateObjectAt(score, 0, x, kBarlineLength, kKindBarl);
    if (!record)
      continue;  // this staff could not grow; the others still get theirs
    const int offset = GetCurrentObjectOffset(score, 0);
    BarlineRecordView barline(record);
    kv::StoreI16LE(record, ConstBarlineRecordView::kXCopy, int16_t(x));
    Rect16 box = ConstRecordHeadView(record).Rect();
    box.top = 0;
    box.bottom = int16_t(staffRect.bottom - staffRect.top);
    // The box starts as the staff's own height and grows over the gaps beside it. With a staff 32
    // high, 40 above, 50 below and no join bits, it runs from -40 to 82. Bit 2 keeps the top at 0,
    // and bit 4 keeps the bottom at 32.
    if (offset > ConstSystemFrameRecordView::kSize) {
      if (!(joins(i) & 2))
        box.top = int16_t(box.top - distance(i - 1));
      if (!(joins(i) & 4))
        box.bottom = int16_t(box.bottom + distance(i));
    } else {
      // A barline this close to the start of the stream ignores the join bits: it spans from above
      // the first staff to the last staff without a break.
      if (i == 0)
        box.top = int16_t(box.top - distance(-1));
      if (i + 1 < s.count)
        box.bottom = int16_t(box.bottom + distance(i));
    }
    RecordHeadView(record).SetRect(box);
    record[ConstBarlineRecordView::kKindCode] = uint8_t(kindCode);
    // Must come before BarlineRequest, which reads the identifier this call stores.
    const int32_t time = FindBarlineKey(score, 0, record);

    MirrorNoteRequest request = BarlineRequest(score, s, i, kindCode, record, offset);
    request.track = list && i < list.Count() ? list.Entry(i).PartNumber() : i;
    request.time = time;
    const int16_t id = CurrentScoreMidiFacade().MirrorNote(CurScoreGet(), score, request);
    // Looked up again by offset after the mirror call, so the id goes into the record where it
    // stands now.
    record = StaffRecords::OfRow(score, 0).At(offset);
    if (record)
      kv::StoreI16LE(record, ConstRecordHeadView::kIdentifier, id);
    created[size_t(i)] = offset;
    // The new barline's offset goes in, and the start of the measure it cuts off comes out.
    int16_t start = int16_t(offset);
    FindMeasureStartBefore(CursorBlock(score, 0, kLevelStaff), &start);
    starts[size_t(i)] = start;
  }
  SeekStaff(score, 0, s.entryStaff);
  SyncSystemRecords(score, s.part);
  // Solving waits until the whole column exists and the system records are synced. A staff that
  // got no barline keeps -1 and is skipped.
  for (int i = 0; i < s.count; ++i) {
    if (created[size_t(i)] < 0 || SeekStaff(score, 0, i) < 0)
      continue;
    // The later measure first: solving it never moves the earlier one.
    SolveMeasure(score, 0, created[size_t(i)]);
    if (starts[size_t(i)] >= 0)
      SolveMeasure(score, 0, starts[size_t(i)]);
  }
  SeekStaff(score, 0, s.entryStaff);
  SeekObjectAtX(score, 0, lastX);
  CurrentScoreMidiFacade().RebuildScoreTrackList(CurScoreGet(), score);
  return GetCurrentObjectOffset(score, 0);
}

int ChangeBarlineColumn(ScoreBuffer* score, POINT16 point, int kindCode)
{
  const SystemStaves s = StavesOfRow0(score);
  if (s.count <= 0)
    return -1;
  const int topY = StaffRectOf(score, 0).top;
  if (!EveryStaffHasBarline(score, s, point, topY))
    return -1;
  int result = -1;
  for (int i = 0; i < s.count; ++i) {
    SeekStaff(score, 0, i);
    const POINT16 p{int16_t(point.x - StaffRectOf(score, 0).left), int16_t(point.y - topY)};
    uint8_t* record = FindRecordOfKindAtPoint(score, 0, p, kKindBarl);
    if (!record)
      continue;
    record[ConstBarlineRecordView::kKindCode] = uint8_t(kindCode);
    if (i == s.entryStaff)
      result = GetCurrentObjectOffset(score, 0);
    MirrorNoteRequest request = BarlineRequest(score, s, i, kindCode, record, GetCurrentObjectOffset(score, 0));
    // No time is looked up for a change of kind, so -1 is passed where an insertion passes
    // FindBarlineKey's result.
    request.time = -1;
    CurrentScoreMidiFacade().MirrorNote(CurScoreGet(), score, request);
  }
  SeekStaff(score, 0, s.entryStaff);
  if (result >= 0)
    SeekObjectOffset(score, 0, result);
  SyncSystemRecords(score, s.part);
  CurrentScoreMidiFacade().RebuildScoreTrackList(CurScoreGet(), score);
  return result;
}

int DeleteBarlineColumn(ScoreBuffer* score, POINT16 point)
{
  const SystemStaves s = StavesOfRow0(score);
  if (s.count <= 0)
    return -1;
  const int topY = StaffRectOf(score, 0).top;
  if (!EveryStaffHasBarline(score, s, point, topY))
    return -1;
  for (int i = 0; i < s.count; ++i) {
    SeekStaff(score, 0, i);
    const POINT16 p{int16_t(point.x - StaffRectOf(score, 0).left), int16_t(point.y - topY)};
    uint8_t* record = FindRecordOfKindAtPoint(score, 0, p, kKindBarl);
    if (!record)
      continue;
    // Offset, measure start and identifier are all taken before the bytes go, as the record
    // pointer no longer leads to this barline afterwards.
    const int offset = GetCurrentObjectOffset(score, 0);
    int16_t start = int16_t(offset);
    FindMeasureStartBefore(CursorBlock(score, 0, kLevelStaff), &start);
    const int16_t identifier = ConstRecordHeadView(record).Identifier();
    DeleteBytesAtObject(score, 0, record[RecordHeadView::kLength]);
    // The mirror's event of the barline goes with it; what it opened joins
    // the measure before.
    const StaffList list(GetEffectiveStaffList(score, 0));
    const int track = list && i < list.Count() ? list.Entry(i).PartNumber() : i;
    CurrentScoreMidiFacade().MirrorMoveEvent(CurScoreGet(), score, s.part, track, identifier, i);
    if (start >= 0)
      SolveMeasure(score, 0, start);
  }
  SeekStaff(score, 0, s.entryStaff);
  SyncSystemRecords(score, s.part);
  SeekObjectAtX(score, 0, point.x - StaffRectOf(score, 0).left);
  CurrentScoreMidiFacade().RebuildScoreTrackList(CurScoreGet(), score);
  return GetCurrentObjectOffset(score, 0);
}

namespace {

// Height of the "sbeg" rectangle.
int SystemBeginHeight(const StaffRecords& records)
{
  const uint8_t* sbeg = records.At(0);
  if (!sbeg)
    return 0;
  const Rect16 r = ConstRecordHeadView(sbeg).Rect();
  return r.bottom - r.top;
}

}  // namespace

// Answers the type of the first clef reached, or 0 when the scan ends sooner. The clef test comes
// before the distance test, so the clef itself may stand beyond the limit.
int GetLeadingClefCode(ScoreBuffer* score, int row)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return 0;
  const int h = SystemBeginHeight(records);
  for (int off = records.Next(0); off >= 0 && off < records.Last(); off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    const int kind = GetObjectType(record);
    const int x = ConstRecordHeadView(record).Rect().left;
    if (kind == kKindClef)
      return record[ConstClefRecordView::kType];
    if (kind == kKindKysg || kind == kKindGrcn || kind == kKindVrte || kind == kKindTril)
      return 0;
    // Limits scale with the height of the sbeg record. At a height of 40, a barline at x 20 is
    // passed over but one at 21 ends the scan, as does another record beyond 160.
    if ((kind == kKindBarl && x > h / 2) || x > 4 * h)
      return 0;
  }
  return 0;
}

int GetLeadingSignaturesBytes(ScoreBuffer* score, int row)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return 0;
  const int h = SystemBeginHeight(records);
  int bytes = 0;
  int signatures = 0;
  int first = -1;
  for (int off = records.Next(0); off >= 0 && off < records.Last(); off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    const int kind = GetObjectType(record);
    const int x = ConstRecordHeadView(record).Rect().left;
    if (kind == kKindVrte || kind == kKindGrcn || kind == kKindTril)
      break;
    // A tighter limit than in GetLeadingClefCode: at a height of 40, a record at x 80 already ends
    // the scan.
    if ((kind == kKindBarl && x > h / 2) || x >= 2 * h)
      break;
    bytes += record[RecordHeadView::kLength];
    if (kind == kKindClef || kind == kKindKysg || kind == kKindTmsg) {
      ++signatures;
      if (first < 0)
        first = off;
    }
  }
  // With no clef, kysg or tmsg record found, the answer is 0 and the cursor stays put; otherwise
  // it moves to the first of them.
  if (!signatures)
    return 0;
  SeekObjectOffset(score, row, first);
  return bytes;
}
