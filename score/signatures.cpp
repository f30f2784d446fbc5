#include "score/signatures.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/measure_solver.h"
#include "score/note_edits.h"
#include "score/object_records.h"
#include "score/part_view.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_respacing.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"

namespace {

SignatureEditServices*& InstalledServices()
{
  static SignatureEditServices* installed = nullptr;
  return installed;
}

constexpr uint8_t kClefChange = 0x80;
constexpr int kKeyPrevKind = 18;
constexpr int kKeyCancel = 19;
constexpr int kKeyClef = 22;
constexpr int kTimeNumerator = 18;
constexpr int kTimeDenominator = 19;
constexpr int kTimeSize = 20;

Rect16 RectAt(const StaffRecords& r, int off)
{
  return ConstRecordHeadView(r.At(off)).Rect();
}

int StaffHeight(const StaffRecords& r)
{
  return r.StaffRect().bottom - r.StaffRect().top;
}

// The height of the system-begin record; a record without one (as some
// imported files write it) stands for the staff's height.
int SystemBeginHeight(const StaffRecords& r)
{
  const Rect16 box = RectAt(r, 0);
  return box.bottom > box.top ? box.bottom - box.top : StaffHeight(r);
}

bool PartFlag(ScoreBuffer* score, int row, uint8_t flag)
{
  const uint8_t* part = CursorBlock(score, row, kLevelPart);
  return part && (part[ConstPartView::kFlags] & flag);
}

void DeleteRecord(ScoreBuffer* score, int row, int off)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  if (const uint8_t* record = r.At(off)) {
    SeekObjectOffset(score, row, off);
    DeleteBytesAtObject(score, row, record[RecordHeadView::kLength]);
  }
}

// Walks the opening area of a staff: the record where the walk stops, or -1
// at the end. stop(kind, x) names the records that stop it.
int ScanOpening(const StaffRecords& r, const std::function<bool(int kind, const Rect16& box)>& stop)
{
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (ConstRecordHeadView(record).IsContinuation())
      continue;
    if (stop(GetObjectType(record), RectAt(r, off)))
      return off;
  }
  return -1;
}

// Calls fn with row 0 on each staff of each system of the part, from the
// first system (fromStart) or row 0's current one; row 0 is put back after.
void ForEachSystem(ScoreBuffer* score, bool fromStart, const std::function<void(int staffCount)>& fn)
{
  RowPositionGuard guard(score, 0);
  int page = fromStart ? 0 : GetPageIndex(score, 0);
  int system = fromStart ? 0 : GetSystemIndex(score, 0);
  const int part = GetPartIndex(score, 0);
  if (SeekPart(score, 0, part) < 0)
    return;
  const int pages = GetPageCount(score, 0);
  for (; page < pages; ++page, system = 0) {
    if (SeekPart(score, 0, part) < 0 || SeekPage(score, 0, page) < 0)
      return;
    const int systems = GetSystemCount(score, 0);
    for (; system < systems; ++system) {
      if (SeekPart(score, 0, part) < 0 || SeekPage(score, 0, page) < 0 || SeekSystem(score, 0, system) < 0)
        return;
      fn(GetStaffCount(score, 0));
    }
  }
}

}  // namespace

void SignatureEditServices::RelayoutSignature(ScoreBuffer* score, int row, int offset, int x)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  uint8_t* record = r.At(offset);
  if (!record)
    return;
  Rect16 box = ConstRecordHeadView(record).Rect();
  const int width = box.right - box.left;
  box.left = int16_t(x);
  box.right = int16_t(x + width);
  RecordHeadView(record).SetRect(box);
}

// The store's clef removal and note insertion work on the edit cursor with
// page points.
int SignatureEditServices::RemoveClefAtPoint(ScoreBuffer* score, int row, POINT16 point)
{
  if (row != 0)
    return 0;
  const Rect16 staff = StaffRecords::OfRow(score, 0).StaffRect();
  const POINT16 page{int16_t(staff.left + point.x), int16_t(staff.top + point.y)};
  return ::RemoveClefAtPoint(score, page) >= 0 ? 1 : 0;
}

int SignatureEditServices::InsertRestAtPoint(ScoreBuffer* score, int row, POINT16 point)
{
  if (row != 0)
    return 0;
  constexpr int kWholeRest = 2;
  const Rect16 staff = StaffRecords::OfRow(score, 0).StaffRect();
  const POINT16 page{int16_t(staff.left + point.x), int16_t(staff.top + point.y)};
  const int offset = InsertNoteAtPoint(score, page, kWholeRest, 0, 0, 0, 0, 0);
  if (offset < 0)
    return 0;
  CurrentPointEditCallbacks().LayoutNoteGroup(score, offset);
  return 1;
}

void SignatureEditServices::AlignSystemSignatures(ScoreBuffer* score, int row)
{
  ::AlignSystemSignatures(score, row);
}

SignatureEditServices& CurrentSignatureEditServices()
{
  static SignatureEditServices base;
  SignatureEditServices* installed = InstalledServices();
  return installed ? *installed : base;
}

SignatureEditServices* InstallSignatureEditServices(SignatureEditServices* services)
{
  SignatureEditServices* previous = InstalledServices();
  InstalledServices() = services;
  return previous;
}

int RefreshStaffSignatures(ScoreBuffer* score, int row)
{
  StaffRecords r = StaffRecords::OfRow(score, row);
  if (!r)
    return -1;
  // The row's record on entry, followed through the deletions below.
  int entry = GetCurrentObjectOffset(score, row);
  bool entryDeleted = false;
  const int hs = SystemBeginHeight(r);
  const int h = StaffHeight(r);

  // Clefs past the opening area are clef changes.
  const int opening = ScanOpening(r, [&](int kind, const Rect16& box) {
    if (kind == kKindClef)
      return false;
    return kind == kKindGrcn || kind == kKindKysg || kind == kKindTmsg || kind == kKindVrte || kind == kKindTril ||
           (kind == kKindBarl && box.left > hs / 2) || box.left > 4 * hs;
  });
  for (int off = 0; off >= 0; off = r.Next(off)) {
    uint8_t* record = r.AtKind(off, kKindClef, ConstClefRecordView::kSize);
    if (record)
      record[ConstClefRecordView::kType] = uint8_t(
          (record[ConstClefRecordView::kType] & 0x7f) | (opening >= 0 && off >= opening ? kClefChange : 0));
  }

  // Key signatures: what each cancels, the empty and repeated ones removed.
  if (!PartFlag(score, row, 0x20)) {
    int prevKind = 0, prevCount = 0, clef = 1;
    for (int off = 0; off >= 0;) {
      uint8_t* record = r.At(off);
      const int kind = GetObjectType(record);
      if (kind == kKindClef) {
        clef = record[ConstClefRecordView::kType] & 0x7f;
      } else if (kind == kKindKysg && record[RecordHeadView::kLength] >= ConstKeySigRecordView::kSize) {
        const int ownKind = record[ConstKeySigRecordView::kFlats];
        const int ownCount = record[ConstKeySigRecordView::kCount];
        record[kKeyPrevKind] = uint8_t(prevKind);
        record[kKeyCancel] = uint8_t(ownKind == prevKind ? std::max(0, prevCount - ownCount) : prevCount);
        record[kKeyClef] = uint8_t(clef);
        if ((record[kKeyCancel] == 0 && ownCount == 0) || (ownKind == prevKind && ownCount == prevCount)) {
          if (off < entry)
            entry -= record[RecordHeadView::kLength];
          else if (off == entry)
            entryDeleted = true;
          DeleteRecord(score, row, off);
          r = StaffRecords::OfRow(score, row);
          continue;  // the next record now stands at off
        }
        prevKind = ownKind;
        prevCount = ownCount;
      }
      off = r.Next(off);
    }
  }

  // Re-placed from the left.
  SignatureEditServices& services = CurrentSignatureEditServices();
  const int q = (h + 2) >> 2;
  int x = 0;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindKysg || kind == kKindTmsg)
      services.RelayoutSignature(score, row, off, x);
    r = StaffRecords::OfRow(score, row);
    const int right = RectAt(r, off).right;
    if (kind == kKindBarl || kind == kKindTmsg)
      x = right + ((q + 1) >> 1);
    else if (kind == kKindClef || kind == kKindKysg)
      x = right + q - ((q + 2) >> 2);
  }
  if (entry >= 0)
    SeekObjectOffset(score, row, entry);
  return !entryDeleted && entry >= 0 && r.KindAt(entry) == kKindKysg ? 1 : -1;
}

int SetObjectValueAtX(ScoreBuffer* score, int row, int x, int code)
{
  const StaffRecords staff = StaffRecords::OfRow(score, row);
  if (!staff || x < 0 || x > staff.StaffRect().right - staff.StaffRect().left)
    return -1;
  uint8_t* record = CreateObjectAt(score, row, x, ConstClefRecordView::kSize, kKindClef);
  if (!record)
    return -1;
  record[ConstClefRecordView::kType] = uint8_t(code);
  int offset = GetCurrentObjectOffset(score, row);
  RefreshStaffSignatures(score, row);
  // The measures up to the next clef sound in the new clef.
  const StaffRecords r = StaffRecords::OfRow(score, row);
  for (int off = r.Next(offset); off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindClef)
      break;
    if (kind == kKindBarl)
      SolveMeasure(score, row, off);
  }
  SolveMeasure(score, row, offset);
  if (!PartFlag(score, row, 0x10 | 0x40 | 0x80))
    CurrentSignatureEditServices().AlignSystemSignatures(score, row);
  SeekObjectOffset(score, row, offset);
  return offset;
}

int InsertKeySignatureAtX(ScoreBuffer* score, int row, int x, int kind, int count)
{
  uint8_t* record = CreateObjectAt(score, row, x, ConstKeySigRecordView::kSize, kKindKysg);
  if (!record)
    return -1;
  record[ConstKeySigRecordView::kFlats] = uint8_t(kind);
  record[ConstKeySigRecordView::kCount] = uint8_t(count);
  const int offset = GetCurrentObjectOffset(score, row);
  // A key that repeats the one in force, or cancels nothing, is gone again.
  if (RefreshStaffSignatures(score, row) < 0)
    return -1;
  SolveMeasure(score, row, offset);
  if (!PartFlag(score, row, 0x10 | 0x40 | 0x80))
    CurrentSignatureEditServices().AlignSystemSignatures(score, row);
  return offset;
}

namespace {

bool IsStaffObject(const StaffRecords& r, int off)
{
  const uint8_t* record = r.At(off);
  // Markings are passed over, save trills, which hold a note's place.
  return record && !ConstRecordHeadView(record).IsContinuation() &&
         (GetObjectType(record) < 16 || GetObjectType(record) == kKindTril);
}

int NextStaffObject(const StaffRecords& r, int off)
{
  for (off = r.Next(off); off >= 0 && off < r.Last(); off = r.Next(off))
    if (IsStaffObject(r, off))
      return off;
  return off >= 0 ? r.Last() : -1;
}

// What opened the measure a walk along a staff has reached: the staff's
// start, a barline, a clef or the other signature. A barline or clef seen
// twice, or a note or anything past the opening area, is a conflict that
// only a barline to the right of the last clef resolves.
struct MeasureOpening {
  static constexpr int kNone = std::numeric_limits<int>::min();
  bool seen = true, conflict = false, barline = false, clef = false;
  int barlineX = kNone, clefX = kNone;

  void Close()
  {
    conflict = true;
    seen = barline = clef = false;
    barlineX = clefX = kNone;
  }
  void Take(int kind, int left, int otherSignature)
  {
    if (kind == kKindBarl) {
      conflict = conflict || barline;
      seen = barline = true;
      barlineX = left;
    } else if (kind == kKindClef) {
      conflict = conflict || clef;
      seen = clef = true;
      clefX = left;
    } else if (kind == otherSignature) {
      seen = true;
    }
  }
  bool Open() const { return seen && (!conflict || (barline && barlineX > clefX)); }
};

// Where a time signature may go on the row's staff at staff x: the record
// it goes before, or -1. Something that opens a measure (a barline, clef or
// key signature) must stand before x with no note after it, and no time
// signature may stand right before or at the place.
int TimeSignaturePlace(const StaffRecords& r, int x, bool measureStart)
{
  if (!measureStart) {
    // The first record right of x, with no time signature right before it
    // or at it.
    int place = r.Last(), before = -1;
    for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
      if (ConstRecordHeadView(r.At(off)).IsContinuation())
        continue;
      if (RectAt(r, off).left > x) {
        place = off;
        break;
      }
      before = off;
    }
    // A meter goes after the start clef and key signature that stand at the
    // place, so that the stream reads clef, key, meter.
    while (place >= 0 && place < r.Last()) {
      const int kind = r.KindAt(place);
      const bool startClef = kind == kKindClef && !(r.At(place)[ConstClefRecordView::kType] & kClefChange);
      if (!startClef && kind != kKindKysg)
        break;
      before = place;
      place = NextStaffObject(r, place);
    }
    if (place < 0)
      return -1;
    return r.KindAt(place) == kKindTmsg || (before >= 0 && r.KindAt(before) == kKindTmsg) ? -1 : place;
  }
  const int hs = SystemBeginHeight(r);
  MeasureOpening opening;
  int place = r.Last(), before = -1;
  for (int off = NextStaffObject(r, 0); off >= 0 && off < r.Last(); off = NextStaffObject(r, off)) {
    const int kind = r.KindAt(off);
    const Rect16 box = RectAt(r, off);
    // Inside the opening area only a note ends the walk: a barline there
    // opens the system.
    const bool note = kind == kKindGrcn || kind == kKindVrte || kind == kKindTril;
    if (box.left > x && (box.left > 2 * hs || note) && kind != kKindClef && kind != kKindKysg) {
      place = off;
      break;
    }
    // Notes, or anything past the opening area, end what opened the staff.
    if (note || box.left > 4 * hs)
      opening.Close();
    opening.Take(kind, box.left, kKindKysg);
    before = off;
  }
  if (!opening.Open())
    return -1;
  if (before >= 0 && r.KindAt(before) == kKindTmsg)
    return -1;
  // Past a start clef, an opening barline at or after x and a key signature.
  while (place >= 0 && place < r.Last()) {
    const int kind = r.KindAt(place);
    const Rect16 box = RectAt(r, place);
    const bool startClef = kind == kKindClef && !(r.At(place)[ConstClefRecordView::kType] & kClefChange);
    if (!startClef && !(kind == kKindBarl && box.left >= x && box.left <= 2 * hs) && kind != kKindKysg)
      break;
    place = NextStaffObject(r, place);
  }
  if (place < 0 || r.KindAt(place) == kKindTmsg)
    return -1;
  return place;
}

// The largest right edge of the staff objects before offset (staff units).
int RightEdgeBefore(const StaffRecords& r, int offset)
{
  int right = 0;
  for (int off = NextStaffObject(r, 0); off >= 0 && off < offset && off < r.Last();
       off = NextStaffObject(r, off))
    right = std::max<int>(right, RectAt(r, off).right);
  return right;
}

}  // namespace

int InsertTimeSignatureColumn(ScoreBuffer* score, POINT16 point, int numerator, int denominator, int flags,
                              bool measureStart)
{
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return -1;
  const int entry = GetStaffIndex(score, 0);
  const int count = GetStaffCount(score, 0);
  const int h = StaffHeight(StaffRecords::OfRow(score, 0));
  // 1. Every staff is checked before any changes.
  std::vector<int> places(size_t(count), -1);
  int m = std::numeric_limits<int>::min();
  for (int i = 0; i < count; ++i) {
    const StaffRecords r =
        SeekStaff(score, 0, i) > 0 ? StaffRecords::OfRow(score, 0) : StaffRecords(nullptr, 0);
    const int x = point.x - r.StaffRect().left;
    places[size_t(i)] = r ? TimeSignaturePlace(r, x, measureStart) : -1;
    if (places[size_t(i)] < 0) {
      SeekStaff(score, 0, entry);
      return -1;
    }
    m = std::max(m, x);
  }
  // 2., 3. One record per staff, placed at the column's common x.
  SignatureEditServices& services = CurrentSignatureEditServices();
  std::vector<int> made(size_t(count), -1);
  for (int i = 0; i < count; ++i) {
    SeekStaff(score, 0, i);
    const int x = point.x - StaffRecords::OfRow(score, 0).StaffRect().left;
    SeekObjectOffset(score, 0, places[size_t(i)]);
    uint8_t* record = CreateRawObject(score, 0, kTimeSize, kKindTmsg);
    if (!record)
      continue;  // this staff could not grow; the others still get theirs
    const int off = places[size_t(i)];
    RecordHeadView head(record);
    head.SetFlags(uint8_t(head.Flags() | flags));
    head.SetAnchor(int16_t(h >> 2));
    head.SetRect(Rect16{int16_t(m - (h >> 3) - (h >> 2)), 0, int16_t(m - (h >> 3) + (h >> 2)), int16_t(h)});
    kv::StoreI16LE(record, 16, int16_t(x));
    record[kTimeNumerator] = uint8_t(numerator);
    record[kTimeDenominator] = uint8_t(denominator);
    services.RelayoutSignature(score, 0, off, m - (h >> 3) - (h >> 2));
    RefreshStaffSignatures(score, 0);
    SolveMeasure(score, 0, off);
    made[size_t(i)] = off;
  }
  // 4. The column stands right of the widest opening of all staves.
  int right = std::numeric_limits<int>::min();
  for (int i = 0; i < count; ++i)
    if (made[size_t(i)] >= 0 && SeekStaff(score, 0, i) > 0)
      right = std::max(right, RightEdgeBefore(StaffRecords::OfRow(score, 0), made[size_t(i)]));
  for (int i = 0; i < count; ++i)
    if (made[size_t(i)] >= 0 && SeekStaff(score, 0, i) > 0)
      services.RelayoutSignature(score, 0, made[size_t(i)], right + (h >> 3));
  // 5.
  SeekStaff(score, 0, entry);
  ResyncMeterReach(score);
  const int result = made[size_t(entry)];
  if (result >= 0)
    SeekObjectOffset(score, 0, result);
  if (!PartFlag(score, 0, 0x10 | 0x40 | 0x80))
    services.AlignSystemSignatures(score, 0);
  // The opening meter of the score sets the beat of its default tempo.
  if (result >= 1 && result <= 92 && GetPartIndex(score, 0) == 0 && GetPageIndex(score, 0) == 0 &&
      GetSystemIndex(score, 0) == 0 && denominator > 0) {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    if (r.KindAt(result) == kKindTmsg && RectAt(r, result).left < 4 * h) {
      int beat = 2;
      for (int d = denominator; d > 1; d >>= 1) ++beat;
      ScoreView(score).SetTempoBeat(int16_t(beat));
    }
    SeekObjectOffset(score, 0, result);
  }
  return result;
}

int UnifyClefs(ScoreBuffer* score, int mode)
{
  if (GetCursorLevel(score, 0) < (mode ? kLevelPart : kLevelSystem))
    return -1;
  uint8_t slots[32] = {};
  bool collected = false;
  SignatureEditServices& services = CurrentSignatureEditServices();
  ForEachSystem(score, mode == 1, [&](int staves) {
    for (int i = 0; i < staves && i < 32; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      StaffRecords r = StaffRecords::OfRow(score, 0);
      const int hs = SystemBeginHeight(r);
      const int h = StaffHeight(r);
      if (!collected) {
        // The clefs of the first system's openings.
        const int stop = ScanOpening(r, [&](int kind, const Rect16& box) {
          return kind == kKindClef || kind == kKindKysg || kind == kKindGrcn || kind == kKindVrte ||
                 kind == kKindTril || (kind == kKindBarl && box.left > h / 2) || box.left > 4 * h;
        });
        if (stop >= 0 && r.KindAt(stop) == kKindClef && RectAt(r, stop).right < 2 * hs)
          slots[i] = r.At(stop)[ConstClefRecordView::kType];
      }
      int stop = ScanOpening(r, [&](int kind, const Rect16& box) {
        return kind == kKindClef || kind == kKindKysg || kind == kKindTmsg || kind == kKindVrte ||
               kind == kKindGrcn || kind == kKindTril || (kind == kKindBarl && box.left > hs / 2) ||
               box.left >= 2 * hs;
      });
      int clef = -1;
      if (stop >= 0 && r.KindAt(stop) == kKindClef && RectAt(r, stop).right < 2 * hs) {
        clef = stop;
        if (!slots[i])
          slots[i] = r.At(stop)[ConstClefRecordView::kType];
      } else {
        clef = SetObjectValueAtX(score, 0, (hs + 2) >> 2, slots[i] ? slots[i] : 1);
        r = StaffRecords::OfRow(score, 0);
        if (uint8_t* record = r.At(clef)) {
          Rect16 box = ConstRecordHeadView(record).Rect();
          box.left = int16_t((hs + 2) >> 2);
          box.right = int16_t((hs + 1) >> 1);
          RecordHeadView(record).SetRect(box);
        }
      }
      if (uint8_t* record = r.AtKind(clef, kKindClef, ConstClefRecordView::kSize)) {
        record[ConstClefRecordView::kType] = uint8_t((slots[i] ? slots[i] : 1) & 0x7f);
        services.RelayoutSignature(score, 0, clef, (hs + 2) >> 2);
      }
      // The rest of the staff: clef changes carried on (mode 1) or removed.
      for (int off = r.Next(clef); off >= 0;) {
        r = StaffRecords::OfRow(score, 0);
        if (r.KindAt(off) != kKindClef) {
          off = r.Next(off);
          continue;
        }
        if (mode == 1) {
          slots[i] = r.At(off)[ConstClefRecordView::kType] & 0x7f;
          off = r.Next(off);
        } else {
          const Rect16 box = RectAt(r, off);
          const POINT16 middle{int16_t((box.left + box.right) / 2), int16_t((box.top + box.bottom) / 2)};
          if (!services.RemoveClefAtPoint(score, 0, middle))
            off = r.Next(off);
        }
      }
      RefreshStaffSignatures(score, 0);
    }
    collected = true;
  });
  return 1;
}

namespace {

// The staff slot of staff i of row 0's system (byte 1 of its staff list
// entry), so that a staff line keeps its values from system to system.
int SlotOfStaff(ScoreBuffer* score, int i)
{
  uint8_t* list = GetEffectiveStaffList(score, 0);
  if (!list || i >= StaffList(list).Count())
    return i & 31;
  return StaffList(list).Entry(i).PartNumber() & 31;
}

// The key in force at staff x (the last key signature at or before it).
KeySlot KeyInForceAt(const StaffRecords& r, int x)
{
  KeySlot key;
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
    if (RectAt(r, off).left > x)
      break;
    const uint8_t* record = r.AtKind(off, kKindKysg, ConstKeySigRecordView::kSize);
    if (record && !ConstRecordHeadView(record).IsContinuation()) {
      key.kind = record[ConstKeySigRecordView::kFlats];
      key.count = record[ConstKeySigRecordView::kCount];
    }
  }
  return key;
}

// Whether a key signature may go in at staff x: something that a key follows
// (a barline, clef or time signature) stands before x, and no key signature
// stands where it would go. Recognised and unified keys are placed by this
// rule; the key tool's click by the stricter one below.
bool KeyFitsAt(const StaffRecords& r, int x)
{
  bool opened = false;
  for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (ConstRecordHeadView(record).IsContinuation())
      continue;
    const int kind = GetObjectType(record);
    if (kind >= 16)
      continue;  // markings
    // A record starting at x follows the new key (a meter that a refresh
    // moved left into the place of a deleted key).
    if (RectAt(r, off).left >= x || off >= r.Last())
      return opened && kind != kKindKysg;
    if (RectAt(r, off).right > x)
      return false;  // x lies inside a record
    opened = opened || kind == kKindBarl || kind == kKindClef || kind == kKindTmsg || kind == kKindSbeg;
  }
  return false;
}

// Whether a key signature may go in at staff x: the measure opens before
// x (the staff's start, a barline, clef or time signature, with no note or
// anything past the opening area after it unless a barline follows), and
// neither a key signature nor an opening clef stands at the place.
bool KeyFitsAtMeasureStart(const StaffRecords& r, int x)
{
  const int h = StaffHeight(r);
  MeasureOpening opening;
  std::vector<int> walked;
  int stop = r.Last();
  for (int off = NextStaffObject(r, 0); off >= 0 && off < r.Last(); off = NextStaffObject(r, off)) {
    const int kind = r.KindAt(off);
    const Rect16 box = RectAt(r, off);
    if (box.left > x) {
      stop = off;
      break;
    }
    if (box.left > h)
      opening.Close();
    opening.Take(kind, box.left, kKindTmsg);
    walked.push_back(off);
    if (box.right >= x) {  // x lies on this object: the key goes after it
      stop = NextStaffObject(r, off);
      break;
    }
  }
  if (!opening.Open() || stop < 0)
    return false;
  const int stopKind = stop < r.Last() ? r.KindAt(stop) : kKindSend;
  if (stopKind == kKindKysg)
    return false;
  if (stopKind == kKindTmsg) {
    const int after = NextStaffObject(r, stop);
    if (after >= 0 && after < r.Last() && r.KindAt(after) == kKindKysg)
      return false;
  }
  if (stopKind == kKindClef && !(r.At(stop)[ConstClefRecordView::kType] & kClefChange))
    return false;
  if (walked.empty())
    return true;  // right after the staff's start
  const int before = r.KindAt(walked.back());
  const int beforeThat = walked.size() >= 2 ? r.KindAt(walked[walked.size() - 2]) : kKindSbeg;
  return before == kKindClef || before == kKindBarl ||
         (before == kKindTmsg &&
          (beforeThat == kKindBarl || beforeThat == kKindClef || beforeThat == kKindSbeg)) ||
         RectAt(r, walked.back()).left <= h;
}

}  // namespace

int StoreStaffKeySignatures(ScoreBuffer* score, int pointX, const KeySlot* slots, bool atMeasureStart)
{
  const int entry = GetStaffIndex(score, 0);
  const int staves = GetStaffCount(score, 0);
  if (entry < 0 || staves <= 0 || !slots)
    return -1;
  // 1.-3. Something to change, and room for it on every staff.
  bool differs = false;
  bool anyKey = false;
  for (int i = 0; i < staves; ++i) {
    if (SeekStaff(score, 0, i) < 0)
      return -1;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const int x = pointX - r.StaffRect().left;
    const KeySlot& want = slots[SlotOfStaff(score, i)];
    const KeySlot found = KeyInForceAt(r, x);
    differs = differs || found.kind != want.kind || found.count != want.count ||
              found.kind != slots[0].kind || found.count != slots[0].count;
    anyKey = anyKey || want.kind || want.count || found.count;
    if ((want.kind || want.count) && !(atMeasureStart ? KeyFitsAtMeasureStart(r, x) : KeyFitsAt(r, x)))
      return -1;
  }
  if (!differs || !anyKey)
    return -1;
  // 4. The keys, each staff refreshed (which drops a key with nothing to do).
  int kept = -1;
  for (int i = 0; i < staves; ++i) {
    const KeySlot& want = slots[SlotOfStaff(score, i)];
    if (!(want.kind || want.count) || SeekStaff(score, 0, i) < 0)
      continue;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const int x = pointX - r.StaffRect().left + want.xOffset;
    uint8_t* record = CreateObjectAt(score, 0, x, ConstKeySigRecordView::kSize, kKindKysg);
    if (!record)
      continue;
    RecordHeadView head(record);
    Rect16 box = head.Rect();
    box.left = int16_t(x);
    box.right = int16_t(x + std::max(0, want.width));
    head.SetRect(box);
    record[ConstKeySigRecordView::kFlats] = uint8_t(want.kind);
    record[ConstKeySigRecordView::kCount] = uint8_t(want.count);
    const int offset = GetCurrentObjectOffset(score, 0);
    RefreshStaffSignatures(score, 0);
    if (StaffRecords::OfRow(score, 0).KindAt(offset) == kKindKysg) {
      kept = offset;
      SolveMeasure(score, 0, offset);
    }
  }
  // 5.
  if (!PartFlag(score, 0, 0x40 | 0x80))
    CurrentSignatureEditServices().AlignSystemSignatures(score, 0);
  SeekStaff(score, 0, entry);
  return kept >= 0 ? GetCurrentObjectOffset(score, 0) : -1;
}

namespace {

// The keys of the opening area of every staff of row 0's system go into the
// slots not yet known (0xff marks a slot looked at without a key).
void CollectSystemKeys(ScoreBuffer* score, int staves, KeySlot* slots, bool* known)
{
  for (int i = 0; i < staves; ++i) {
    const int slot = SlotOfStaff(score, i);
    if (known[slot] || SeekStaff(score, 0, i) < 0)
      continue;
    known[slot] = true;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const int hs = SystemBeginHeight(r);
    const int stop = ScanOpening(r, [&](int kind, const Rect16& box) {
      return kind == kKindKysg || kind == kKindTmsg || kind == kKindVrte || kind == kKindGrcn || kind == kKindTril ||
             ((kind == kKindClef || kind == kKindBarl) && box.left > hs / 2) || box.left >= 2 * hs;
    });
    if (stop >= 0 && r.KindAt(stop) == kKindKysg) {
      const uint8_t* record = r.At(stop);
      slots[slot] = {record[ConstKeySigRecordView::kFlats], record[ConstKeySigRecordView::kCount],
                     RectAt(r, stop).right - RectAt(r, stop).left, 0};
    }
  }
}

// Where a staff's opening key goes (staff-relative): after its opening
// clef, else a staff height and a quarter in.
int OpeningKeyX(const StaffRecords& r)
{
  const int hs = StaffHeight(r);
  const int clef = ScanOpening(r, [&](int kind, const Rect16& box) {
    return kind == kKindClef || kind == kKindVrte || kind == kKindGrcn || box.left >= 2 * hs;
  });
  return clef >= 0 && r.KindAt(clef) == kKindClef ? RectAt(r, clef).right : hs + hs / 4;
}

struct KeyColumnEntry {
  int offset = -1;  // -1: the staff has no further key signature
  Rect16 box{};     // staff-relative
  int left = 0;     // page x
};

// Row 0's system, column by column: every key signature column is written
// again in every staff (mode 0 with the topmost staff's key, mode 1 with
// each staff's own), a column that changes nothing is removed, and a system
// that opens without its keys gets them.
void ApplySystemKeys(ScoreBuffer* score, int staves, int mode, KeySlot* slots)
{
  staves = std::min(staves, 32);
  int after[32];
  std::fill(after, after + 32, 0);  // page x before which each staff is done
  int done = std::numeric_limits<int>::min();
  for (bool first = true;; first = false) {
    // 1. Each staff's next key signature; the leftmost makes the column.
    KeyColumnEntry next[32];
    int column = -1;
    int h = 0;
    for (int i = 0; i < staves; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      const StaffRecords r = StaffRecords::OfRow(score, 0);
      for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
        if (r.KindAt(off) != kKindKysg || ConstRecordHeadView(r.At(off)).IsContinuation())
          continue;
        const int left = r.StaffRect().left + RectAt(r, off).left;
        if (left <= done)
          continue;
        next[i] = {off, RectAt(r, off), left};
        break;
      }
      if (next[i].offset >= 0 && (column < 0 || next[i].left < next[column].left)) {
        column = i;
        h = StaffHeight(r);
      }
    }
    const bool opening = column >= 0 && next[column].box.left <= 2 * h;
    // 2. A system without opening keys gets the remembered ones.
    if (first && !opening) {
      if (SeekStaff(score, 0, 0) >= 0) {
        const StaffRecords r = StaffRecords::OfRow(score, 0);
        StoreStaffKeySignatures(score, r.StaffRect().left + OpeningKeyX(r), slots);
      }
      if (column < 0)
        break;
      continue;  // the column is looked for again past the new keys
    }
    if (column < 0)
      break;
    // 3. The column's new keys; the opening column is always written again.
    const int16_t colLeft = int16_t(next[column].left);
    const int16_t colRight = int16_t(colLeft + next[column].box.right - next[column].box.left);
    KeySlot wanted[32];
    std::copy(slots, slots + 32, wanted);
    bool changed = opening;
    // A system's own opening key becomes the key in force.
    for (int i = 0; i < staves; ++i) {
      const bool inColumn = next[i].offset >= 0 && next[i].left <= colRight;
      // Mode 0 follows the topmost staff alone. A staff without a key in the
      // column keeps the one in force.
      if (!inColumn || (mode == 0 && i != 0) || SeekStaff(score, 0, i) < 0)
        continue;
      const uint8_t* record = StaffRecords::OfRow(score, 0).At(next[i].offset);
      const KeySlot key{record[ConstKeySigRecordView::kFlats], record[ConstKeySigRecordView::kCount],
                        next[i].box.right - next[i].box.left, 0};
      if (mode == 0)
        std::fill(wanted, wanted + 32, key);
      else
        wanted[SlotOfStaff(score, i)] = key;
    }
    for (int s = 0; s < 32; ++s)
      changed = changed || wanted[s].kind != slots[s].kind || wanted[s].count != slots[s].count;
    // The opening column is put right staff by staff, each key at its own
    // place: a rotated page's staves do not share one x.
    if (opening) {
      for (int i = 0; i < staves; ++i) {
        if (SeekStaff(score, 0, i) < 0)
          continue;
        const KeySlot& want = wanted[SlotOfStaff(score, i)];
        const bool wantKey = want.kind || want.count;
        StaffRecords r = StaffRecords::OfRow(score, 0);
        const bool has = next[i].offset >= 0 && next[i].left <= colRight;
        if (has) {
          const uint8_t* record = r.At(next[i].offset);
          if (record[ConstKeySigRecordView::kFlats] == want.kind && record[ConstKeySigRecordView::kCount] == want.count)
            continue;
          const int x = RectAt(r, next[i].offset).left;
          DeleteRecord(score, 0, next[i].offset);
          if (wantKey)
            InsertKeySignatureAtX(score, 0, x, want.kind, want.count);
        } else if (wantKey) {
          InsertKeySignatureAtX(score, 0, OpeningKeyX(r), want.kind, want.count);
        }
        RefreshStaffSignatures(score, 0);
      }
      std::copy(wanted, wanted + 32, slots);
      done = colRight;
      continue;
    }
    // A column that already shows every staff's key stays as it is: deleting
    // it first would leave a later cancellation in the staff cancelling
    // nothing, and the refresh would drop it.
    bool intact = true;
    for (int i = 0; i < staves && intact; ++i) {
      const bool has = next[i].offset >= 0 && next[i].left <= colRight;
      if (!has || SeekStaff(score, 0, i) < 0) {
        intact = false;
        break;
      }
      const uint8_t* record = StaffRecords::OfRow(score, 0).At(next[i].offset);
      const KeySlot& want = wanted[SlotOfStaff(score, i)];
      intact = record[ConstKeySigRecordView::kFlats] == want.kind && record[ConstKeySigRecordView::kCount] == want.count;
    }
    if (intact) {
      std::copy(wanted, wanted + 32, slots);
      done = colRight;
      continue;
    }
    // Delete the column in every staff, then write it again when it changes
    // a key.
    for (int i = 0; i < staves; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      for (;;) {
        const StaffRecords r = StaffRecords::OfRow(score, 0);
        int found = -1;
        for (int off = r.Next(0); off >= 0 && off < r.Last() && found < 0; off = r.Next(off)) {
          const int left = r.StaffRect().left + RectAt(r, off).left;
          const int right = r.StaffRect().left + RectAt(r, off).right;
          if (r.KindAt(off) == kKindKysg && left <= colRight && right >= colLeft)
            found = off;
        }
        if (found < 0)
          break;
        DeleteRecord(score, 0, found);
      }
      RefreshStaffSignatures(score, 0);
    }
    std::copy(wanted, wanted + 32, slots);
    if (changed) {
      SeekStaff(score, 0, column);
      StoreStaffKeySignatures(score, colLeft, slots);
    }
    done = colRight;
  }
  // 4.
  if (!PartFlag(score, 0, 0x40 | 0x80))
    CurrentSignatureEditServices().AlignSystemSignatures(score, 0);
}

}  // namespace

int UnifyKeySignatures(ScoreBuffer* score, int mode)
{
  if (GetCursorLevel(score, 0) < kLevelPart)
    return -1;
  KeySlot slots[32];
  bool known[32] = {};
  bool collected = false;
  ForEachSystem(score, true, [&](int staves) {
    if (!collected) {
      CollectSystemKeys(score, staves, slots, known);
      if (mode == 0) {
        // Every staff line takes the topmost staff's opening key.
        const KeySlot top = slots[SlotOfStaff(score, 0)];
        std::fill(slots, slots + 32, top);
        std::fill(known, known + 32, true);
      }
      collected = true;
    }
    ApplySystemKeys(score, staves, mode, slots);
    if (mode == 1)
      CollectSystemKeys(score, staves, slots, known);
  });
  return 1;
}

int UnifyTimeSignatures(ScoreBuffer* score, int)
{
  if (GetCursorLevel(score, 0) < kLevelPart)
    return -1;
  int numerator = 0, denominator = 4;
  bool pending = true;
  bool first = true;
  const int unit = StoreGlobals().pageUnit;
  // Deletes the time signatures of row 0's staff whose page left lies in
  // (from, to]; each one's offset and bytes go into removed when given.
  using Removed = std::vector<std::pair<int, std::vector<uint8_t>>>;
  const auto deleteMeters = [&](int from, int to, Removed* removed) {
    for (int off = 0; off >= 0;) {
      const StaffRecords s = StaffRecords::OfRow(score, 0);
      const int left = s.StaffRect().left + RectAt(s, off).left;
      if (s.KindAt(off) == kKindTmsg && left > from && left <= to) {
        if (removed)
          removed->emplace_back(
              off, std::vector<uint8_t>(s.At(off), s.At(off) + s.At(off)[RecordHeadView::kLength]));
        DeleteRecord(score, 0, off);
        continue;
      }
      off = s.Next(off);
    }
  };
  ForEachSystem(score, true, [&](int staves) {
    if (staves <= 0 || SeekStaff(score, 0, 0) < 0)
      return;
    StaffRecords r = StaffRecords::OfRow(score, 0);
    const int hs = SystemBeginHeight(r);
    if (first) {
      const int stop = ScanOpening(r, [&](int kind, const Rect16& box) {
        return kind == kKindTmsg || (kind == kKindBarl && box.left > hs / 2) || kind == kKindGrcn ||
               kind == kKindVrte || kind == kKindTril || box.left > 4 * hs;
      });
      if (stop >= 0 && r.KindAt(stop) == kKindTmsg) {
        numerator = r.At(stop)[kTimeNumerator];
        denominator = r.At(stop)[kTimeDenominator];
      }
      first = false;
    }
    // a. The opening meters go from every staff.
    for (int i = 0; i < staves; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      const StaffRecords s = StaffRecords::OfRow(score, 0);
      const int h = StaffHeight(s);
      deleteMeters(std::numeric_limits<int>::min(), s.StaffRect().left + 4 * h - 1, nullptr);
    }
    // b. The meter in force opens the system.
    SeekStaff(score, 0, 0);
    r = StaffRecords::OfRow(score, 0);
    const int h0 = StaffHeight(r);
    if (pending) {
      InsertTimeSignatureColumn(score, POINT16{int16_t(r.StaffRect().left + h0 / 2), r.StaffRect().top}, numerator,
                                denominator, 0);
      pending = false;
    }
    // c. Each later meter of the first staff is written again as a column;
    // what the other staves had up to it goes.
    int from = r.StaffRect().left + 4 * h0 - 1;  // past the opening area
    for (;;) {
      SeekStaff(score, 0, 0);
      r = StaffRecords::OfRow(score, 0);
      int change = -1;
      for (int off = 0; off >= 0; off = r.Next(off))
        if (r.KindAt(off) == kKindTmsg && r.StaffRect().left + RectAt(r, off).left > from) {
          change = off;
          break;
        }
      if (change < 0)
        break;
      const int x = r.StaffRect().left + RectAt(r, change).left;
      const int top = r.StaffRect().top;
      numerator = r.At(change)[kTimeNumerator];
      denominator = r.At(change)[kTimeDenominator];
      pending = pending || change + 45 >= r.Last();
      std::vector<Removed> removed(static_cast<size_t>(staves), Removed{});
      for (int i = 0; i < staves; ++i)
        if (SeekStaff(score, 0, i) >= 0)
          deleteMeters(from, x + 8 * unit, &removed[size_t(i)]);
      SeekStaff(score, 0, 0);
      const int made =
          InsertTimeSignatureColumn(score, POINT16{int16_t(x), int16_t(top)}, numerator, denominator, 0);
      if (made < 0) {
        // A meter that cannot stand as a column: every staff keeps what it had.
        for (int i = 0; i < staves; ++i) {
          if (SeekStaff(score, 0, i) < 0)
            continue;
          for (const auto& [off, bytes] : removed[size_t(i)])
            if (SeekObjectOffset(score, 0, off) == off)
              if (uint8_t* record = CreateRawObject(score, 0, int(bytes.size()), kKindTmsg))
                std::copy(bytes.begin(), bytes.end(), record);
        }
      }
      SeekStaff(score, 0, 0);
      r = StaffRecords::OfRow(score, 0);
      from = std::max(x + 8 * unit, made >= 0 ? r.StaffRect().left + RectAt(r, made).right : 0);
    }
    // d.
    SeekStaff(score, 0, 0);
    if (!PartFlag(score, 0, 0x40 | 0x80))
      CurrentSignatureEditServices().AlignSystemSignatures(score, 0);
  });
  return 1;
}

int InsertEmptyRests(ScoreBuffer* score, int mode)
{
  if (GetCursorLevel(score, 0) < (mode ? kLevelPart : kLevelSystem))
    return -1;
  int made = 0;
  ForEachSystem(score, mode == 1, [&](int staves) {
    for (int i = 0; i < staves; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      const StaffRecords r = StaffRecords::OfRow(score, 0);
      const int h = StaffHeight(r);
      std::vector<int> kinds, offsets;
      std::vector<POINT16> points;
      for (int off = 0; off >= 0; off = r.Next(off)) {
        if (ConstRecordHeadView(r.At(off)).IsContinuation())
          continue;
        const int kind = r.KindAt(off);
        const int n = int(kinds.size());
        if (kind == kKindBarl && n > 0) {
          const int prev = kinds[size_t(n - 1)];
          const bool afterSignature = prev == kKindBarl || prev == kKindKysg || prev == kKindTmsg ||
                                      (prev == kKindClef && n > 1 && kinds[size_t(n - 2)] == kKindBarl);
          // A key signature's record keeps the box of its first accidental;
          // its accidentals take a space each.
          int left = RectAt(r, offsets[size_t(n - 1)]).right;
          if (prev == kKindKysg && r.AtKind(offsets[size_t(n - 1)], kKindKysg, ConstKeySigRecordView::kSize))
            left = std::max(left, RectAt(r, offsets[size_t(n - 1)]).left +
                                      r.At(offsets[size_t(n - 1)])[ConstKeySigRecordView::kCount] * h / 4);
          const int right = RectAt(r, off).left;
          bool closesMeasure = false;
          for (int k = 1; k <= 5 && k <= n; ++k) {
            const int before = kinds[size_t(n - k)];
            if (before == kKindBarl || (before == kKindSbeg && k <= 4))
              closesMeasure = true;
          }
          if (afterSignature && right - left > h && closesMeasure) {
            const int gap = right - left;
            points.push_back(POINT16{int16_t(left + gap / 2 - (gap >> 3)), int16_t(h / 2)});
          }
        }
        kinds.push_back(kind);
        offsets.push_back(off);
      }
      // From the right, so the places found on the left stay where they are.
      for (auto it = points.rbegin(); it != points.rend(); ++it)
        made += CurrentSignatureEditServices().InsertRestAtPoint(score, 0, *it);
    }
  });
  return made;
}
