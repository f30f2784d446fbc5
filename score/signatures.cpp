#include "score/signatures.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/measure_solver.h"
#include "score/note_edits.h"
#include "score/object_records.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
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

int SystemBeginHeight(const StaffRecords& r)
{
  const Rect16 box = RectAt(r, 0);
  return box.bottom - box.top;
}

int StaffHeight(const StaffRecords& r)
{
  return r.StaffRect().bottom - r.StaffRect().top;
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

int PreviousRecord(const StaffRecords& r, int at)
{
  int previous = -1;
  for (int off = 0; off >= 0 && off < at; off = r.Next(off))
    if (!ConstRecordHeadView(r.At(off)).IsContinuation())
      previous = off;
  return previous;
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
  return InsertNoteAtPoint(score, page, kWholeRest, 0, 0, 0, 0, 0) >= 0 ? 1 : 0;
}

void SignatureEditServices::AlignSystemSignatures(ScoreBuffer*, int) {}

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
    return 0;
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
  return 1;
}

int SetObjectValueAtX(ScoreBuffer* score, int row, int x, int code)
{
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
  if (!RefreshStaffSignatures(score, row))
    return -1;
  SolveMeasure(score, row, offset);
  if (!PartFlag(score, row, 0x10 | 0x40 | 0x80))
    CurrentSignatureEditServices().AlignSystemSignatures(score, row);
  return offset;
}

int InsertTimeSignatureColumn(ScoreBuffer* score, POINT16 point, int numerator, int denominator, int flags)
{
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return -1;
  const int entry = GetStaffIndex(score, 0);
  const int count = GetStaffCount(score, 0);
  // Every staff is checked first: no time signature right before or at the place.
  std::vector<int> places(size_t(count), -1);
  for (int i = 0; i < count; ++i) {
    SeekStaff(score, 0, i);
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const int x = point.x - r.StaffRect().left;
    int place = -1;
    for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
      if (ConstRecordHeadView(r.At(off)).IsContinuation())
        continue;
      if (off == r.Last() || RectAt(r, off).left > x) {
        place = off;
        break;
      }
    }
    const int before = place >= 0 ? PreviousRecord(r, place) : -1;
    if (place < 0 || r.KindAt(place) == kKindTmsg || (before >= 0 && r.KindAt(before) == kKindTmsg)) {
      SeekStaff(score, 0, entry);
      return -1;
    }
    places[size_t(i)] = place;
  }
  int result = -1;
  for (int i = 0; i < count; ++i) {
    SeekStaff(score, 0, i);
    StaffRecords r = StaffRecords::OfRow(score, 0);
    const int h = StaffHeight(r);
    const int x = point.x - r.StaffRect().left;
    SeekObjectOffset(score, 0, places[size_t(i)]);
    uint8_t* record = CreateRawObject(score, 0, kTimeSize, kKindTmsg);
    if (!record)
      continue;
    const int off = places[size_t(i)];
    RecordHeadView(record).SetFlags(uint8_t(flags));
    RecordHeadView(record).SetRect(
        Rect16{int16_t(x - (h >> 3) - (h >> 2)), 0, int16_t(x - (h >> 3) + (h >> 2)), int16_t(h)});
    kv::StoreI16LE(record, 16, int16_t(x));
    record[kTimeNumerator] = uint8_t(numerator);
    record[kTimeDenominator] = uint8_t(denominator);
    RefreshStaffSignatures(score, 0);
    SolveMeasure(score, 0, off);
    if (i == entry)
      result = off;
  }
  SeekStaff(score, 0, entry);
  if (result >= 0)
    SeekObjectOffset(score, 0, result);
  if (!PartFlag(score, 0, 0x10 | 0x40 | 0x80))
    CurrentSignatureEditServices().AlignSystemSignatures(score, 0);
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

int UnifyKeySignatures(ScoreBuffer* score, int mode)
{
  if (GetCursorLevel(score, 0) < kLevelPart)
    return -1;
  struct Key {
    bool known = false;
    int kind = 0, count = 0;
  };
  Key slots[32];
  ForEachSystem(score, true, [&](int staves) {
    if (mode == 0 && staves > 0 && !slots[0].known) {
      // Mode 0: every staff takes the topmost staff's opening key.
      SeekStaff(score, 0, 0);
      const StaffRecords r = StaffRecords::OfRow(score, 0);
      const int hs = SystemBeginHeight(r);
      const int stop = ScanOpening(r, [&](int kind, const Rect16& box) {
        return kind == kKindKysg || kind == kKindTmsg || kind == kKindVrte || kind == kKindGrcn ||
               kind == kKindTril || ((kind == kKindClef || kind == kKindBarl) && box.left > hs / 2) ||
               box.left >= 2 * hs;
      });
      Key key;
      key.known = true;
      if (stop >= 0 && r.KindAt(stop) == kKindKysg) {
        key.kind = r.At(stop)[ConstKeySigRecordView::kFlats];
        key.count = r.At(stop)[ConstKeySigRecordView::kCount];
      }
      std::fill(slots, slots + 32, key);
    }
    for (int i = 0; i < staves && i < 32; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      StaffRecords r = StaffRecords::OfRow(score, 0);
      const int hs = SystemBeginHeight(r);
      const int stop = ScanOpening(r, [&](int kind, const Rect16& box) {
        return kind == kKindKysg || kind == kKindTmsg || kind == kKindVrte || kind == kKindGrcn ||
               kind == kKindTril || ((kind == kKindClef || kind == kKindBarl) && box.left > hs / 2) ||
               box.left >= 2 * hs;
      });
      const bool hasOpening = stop >= 0 && r.KindAt(stop) == kKindKysg;
      Key& key = slots[i];
      if (!key.known) {
        key.known = true;
        if (hasOpening) {
          key.kind = r.At(stop)[ConstKeySigRecordView::kFlats];
          key.count = r.At(stop)[ConstKeySigRecordView::kCount];
        }
      }
      // A system's own opening key becomes the key in force (mode 1 per
      // staff, mode 0 the topmost staff's for all); in mode 0 a lower
      // staff's differing opening key is replaced by it.
      if (hasOpening && (mode == 1 || i == 0)) {
        const Key found{true, r.At(stop)[ConstKeySigRecordView::kFlats], r.At(stop)[ConstKeySigRecordView::kCount]};
        if (mode == 1)
          key = found;
        else
          std::fill(slots, slots + 32, found);
      }
      if (hasOpening && (r.At(stop)[ConstKeySigRecordView::kFlats] != key.kind ||
                         r.At(stop)[ConstKeySigRecordView::kCount] != key.count)) {
        DeleteRecord(score, 0, stop);
        r = StaffRecords::OfRow(score, 0);
      }
      const bool keep = hasOpening && r.KindAt(stop) == kKindKysg;
      if (!keep && key.count > 0) {
        int x = ((StaffHeight(r) * 5) >> 2);
        for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off))
          if (r.KindAt(off) == kKindClef && RectAt(r, off).left < 2 * hs) {
            x = RectAt(r, off).right;
            break;
          }
        InsertKeySignatureAtX(score, 0, x, key.kind, key.count);
        r = StaffRecords::OfRow(score, 0);
      }
      // Changes inside the system set the key for the next one.
      const int opening = ScanOpening(r, [&](int kind, const Rect16& box) {
        return kind == kKindVrte || kind == kKindGrcn || kind == kKindTril || box.left >= 2 * hs;
      });
      for (int off = opening; off >= 0; off = r.Next(off)) {
        if (r.KindAt(off) != kKindKysg)
          continue;
        if (mode == 1 || i == 0) {
          const Key found{true, r.At(off)[ConstKeySigRecordView::kFlats], r.At(off)[ConstKeySigRecordView::kCount]};
          if (mode == 1)
            key = found;
          else
            std::fill(slots, slots + 32, found);
        }
      }
      RefreshStaffSignatures(score, 0);
    }
    if (!PartFlag(score, 0, 0x40 | 0x80))
      CurrentSignatureEditServices().AlignSystemSignatures(score, 0);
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
    // The meter changes of the first staff, in order.
    struct Change {
      int x, numerator, denominator;
      bool last;
    };
    std::vector<Change> changes;
    const int h0 = StaffHeight(r);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindTmsg && RectAt(r, off).left >= 4 * h0)
        changes.push_back({RectAt(r, off).left + r.StaffRect().left, r.At(off)[kTimeNumerator],
                           r.At(off)[kTimeDenominator], off + 45 >= r.Last()});
    // Every staff's time signatures go; the columns are made again.
    for (int i = 0; i < staves; ++i) {
      if (SeekStaff(score, 0, i) < 0)
        continue;
      for (int off = 0; off >= 0;) {
        const StaffRecords s = StaffRecords::OfRow(score, 0);
        if (s.KindAt(off) == kKindTmsg) {
          DeleteRecord(score, 0, off);
          continue;
        }
        off = s.Next(off);
      }
    }
    SeekStaff(score, 0, 0);
    r = StaffRecords::OfRow(score, 0);
    if (pending) {
      InsertTimeSignatureColumn(score, POINT16{int16_t(r.StaffRect().left + h0 / 2), r.StaffRect().top}, numerator,
                                denominator, 0);
      pending = false;
    }
    for (const auto& change : changes) {
      numerator = change.numerator;
      denominator = change.denominator;
      pending = pending || change.last;
      SeekStaff(score, 0, 0);
      InsertTimeSignatureColumn(score, POINT16{int16_t(change.x), r.StaffRect().top}, numerator, denominator, 0);
    }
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
          const int left = RectAt(r, offsets[size_t(n - 1)]).right;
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
