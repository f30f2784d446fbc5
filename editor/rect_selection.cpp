/*
 * Keeps the selection as bits inside the score's own records: a flag bit on stream records and
 * marks in the first byte of part, page and system records. Nested walkers move a cursor row over
 * systems, staves and objects and hand each one to a callback, so most entry points differ mainly
 * in their callbacks. The system walker puts the row back through a guard; the staff walker only
 * closes the staff, which leaves the row on its system. Selecting adds to the bits already set, so
 * an old selection lasts until MarkStavesOfSystem clears it.
 */
#include "editor/rect_selection.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/system_view.h"

namespace {

constexpr uint8_t kSelectedBit = 0x01;    // record flags byte
constexpr uint8_t kMarkBit = 0x80;        // part, page and system records
constexpr uint8_t kSystemsMarked = 0x40;  // page records
constexpr uint32_t kBeginTag = kv::FourCC("sbeg");
constexpr uint32_t kEndTag = kv::FourCC("send");

bool IsEmpty(const RECT& r)
{
  return r.left >= r.right || r.top >= r.bottom;
}

void Unite(RECT& into, const RECT& r)
{
  // Empty rectangles are ignored, so a zeroed RECT can start a union, and an object without width
  // or height adds nothing to it.
  if (IsEmpty(r))
    return;
  if (IsEmpty(into)) {
    into = r;
    return;
  }
  into = {std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
          std::max(into.bottom, r.bottom)};
}

bool Meets(const RECT& a, const RECT& b)
{
  // Touching edges count: a band that ends at x 100 meets an object that starts at 100.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

/// One selectable object of a staff: a chord group or a single record with
/// a rectangle of its own.
struct StaffObject {
  int offset;
  int length;  // bytes of the record or of the whole chord group
  RECT rect;   // page units
  uint8_t* record;
};

/// Calls fn for every selectable object of the staff the row is on.
void ForEachObject(StaffRecords& records, const RECT& staff, const std::function<void(const StaffObject&)>& fn)
{
  const std::span<const uint8_t> stream = records.Bytes();
  for (int off = 0; off >= 0;) {
    uint8_t* record = records.At(off);
    if (!record)
      break;
    const ConstRecordHeadView head(record);
    const uint32_t tag = head.Tag();
    int length = head.Length();
    if (chord::IsChordTag(tag))
      length = std::max(chord::SkipChord(stream, size_t(off)), length);
    if (tag != kBeginTag && tag != kEndTag && !head.IsContinuation() && !chord::IsChordPartTag(tag)) {
      Rect16 r = head.Rect();
      r.Normalize();
      // Record rectangles are relative to the staff's top left corner: with the staff at left 50,
      // top 200, a record at left 10, top -4 lands at 60, 196.
      fn({off, length, {staff.left + r.left, staff.top + r.top, staff.left + r.right, staff.top + r.bottom},
          record});
    }
    if (tag == kEndTag)
      break;
    off += length;
  }
}

/// Sets or clears the selected bit of every record of an object.
void MarkObject(StaffRecords& records, const StaffObject& object, bool on)
{
  // Steps by each record's own length byte, so the parts of a chord group get the same state as
  // the chord. The other flag bits are kept.
  for (int off = object.offset; off < object.offset + object.length;) {
    uint8_t* record = records.At(off);
    if (!record)
      break;
    record[ConstRecordHeadView::kFlags] =
        uint8_t(on ? record[ConstRecordHeadView::kFlags] | kSelectedBit : record[ConstRecordHeadView::kFlags] & ~kSelectedBit);
    off += record[ConstRecordHeadView::kLength];
  }
}

/// Walks the systems of the row's page with the row; fn(system index)
/// runs with the row on the system. The row is put back afterwards.
void ForEachSystem(CScoreEditor& editor, int row, const std::function<void(int)>& fn)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!score || GetCursorLevel(score, row) < kLevelPage)
    return;
  ScopedCurrentScore current(editor.m_pEngine);
  // The callbacks and the seeks move the row, so the guard returns it to where it stood. Callers
  // rely on this to read the page record, or go on to the next page, after the walk.
  CScorePosGuard guard(&editor, row, false);
  const int count = GetSystemCount(score, row);
  for (int system = 0; system < count; ++system)
    if (SeekSystem(score, row, system))
      fn(system);
}

/// Walks the staves of the system the row is on; fn(records, staff frame).
void ForEachStaff(CScoreEditor& editor, int row, const std::function<void(StaffRecords&, const RECT&)>& fn)
{
  ScoreBuffer* score = editor.m_pScore;
  const int count = GetStaffCount(score, row);
  for (int staff = 0; staff < count; ++staff) {
    if (!SeekStaff(score, row, staff))
      continue;
    RECT frame;
    StaffRecords records = StaffRecords::OfRow(score, row);
    if (!records || !editor.GetStaffRect(row, &frame))
      continue;
    fn(records, frame);
  }
  // Leaves the row on its system again, whichever staff was sought last.
  CloseStaff(score, row);
}

uint8_t* SystemRecord(CScoreEditor& editor, int row)
{
  return CursorBlock(editor.m_pScore, row, kLevelSystem);
}

}  // namespace

// Clears marks and sets none: it sweeps every page of the row's part and drops the part, page,
// system and object bits. The area is the union of the cleared objects only; a cleared system mark
// adds nothing to it. The result is 1 plus the number of objects cleared, so 1 means that no
// object was selected.
int MarkStavesOfSystem(CScoreEditor& editor, int row, RECT* area)
{
  RECT cleared{};
  int count = 0;
  ScoreBuffer* score = editor.m_pScore;
  if (score && GetCursorLevel(score, row) >= kLevelPart) {
    ScopedCurrentScore current(editor.m_pEngine);
    CScorePosGuard guard(&editor, row, false);
    if (uint8_t* part = CursorBlock(score, row, kLevelPart))
      part[0] &= uint8_t(~kMarkBit);
    const int pages = GetPageCount(score, row);
    for (int page = 0; page < pages; ++page) {
      if (!SeekPage(score, row, page))
        continue;
      if (uint8_t* record = CursorBlock(score, row, kLevelPage))
        record[0] &= uint8_t(~(kMarkBit | kSystemsMarked));
      ForEachSystem(editor, row, [&](int) {
        if (uint8_t* system = SystemRecord(editor, row))
          system[0] &= uint8_t(~kMarkBit);
        ForEachStaff(editor, row, [&](StaffRecords& records, const RECT& frame) {
          ForEachObject(records, frame, [&](const StaffObject& object) {
            if (!(object.record[ConstRecordHeadView::kFlags] & kSelectedBit))
              return;
            MarkObject(records, object, false);
            Unite(cleared, object.rect);
            ++count;
          });
        });
      });
    }
  }
  // The count is reset even when there is no score or the row stands above a part.
  editor.m_nSelCount = 0;
  if (area)
    *area = cleared;
  return 1 + count;
}

// The rectangle comes in as the band and goes out as the union of the objects met, empty when
// there were none. The result is 1 plus the objects met.
int SelectObjectsInRect(CScoreEditor& editor, int row, RECT& rect)
{
  const RECT band = rect;
  RECT selected{};
  int count = 0;
  ForEachSystem(editor, row, [&](int) {
    // One band selects inside one system: the first with anything in it.
    if (count > 0)
      return;
    ForEachStaff(editor, row, [&](StaffRecords& records, const RECT& frame) {
      ForEachObject(records, frame, [&](const StaffObject& object) {
        if (!Meets(band, object.rect))
          return;
        // Only objects that were not yet selected raise the editor's count. With three objects
        // met, one of them already selected, it grows by 2 while the result is 4.
        if (!(object.record[ConstRecordHeadView::kFlags] & kSelectedBit))
          ++editor.m_nSelCount;
        MarkObject(records, object, true);
        Unite(selected, object.rect);
        ++count;
      });
    });
  });
  rect = selected;
  return 1 + count;
}

int SelectSystemsInRect(CScoreEditor& editor, int row, RECT& rect)
{
  const RECT band = rect;
  RECT selected{};
  bool any = false;
  ForEachSystem(editor, row, [&](int) {
    RECT frame;
    uint8_t* system = SystemRecord(editor, row);
    if (!system || !editor.GetSystemRect(row, &frame) || !Meets(band, frame))
      return;
    system[0] |= kMarkBit;
    Unite(selected, frame);
    any = true;
  });
  // The walk has put the row back by now, so this is the record of the page whose systems were
  // marked.
  if (any)
    if (uint8_t* page = CursorBlock(editor.m_pScore, row, kLevelPage))
      page[0] |= kSystemsMarked;
  rect = selected;
  return 1;
}

int RectSpansSystems(CScoreEditor& editor, int row, const RECT& rect)
{
  int met = 0;
  RECT only{};
  ForEachSystem(editor, row, [&](int) {
    RECT frame;
    if (editor.GetSystemRect(row, &frame) && Meets(rect, frame)) {
      ++met;
      only = frame;
    }
  });
  if (met >= 2)
    return 1;
  // With a single system met, the rectangle must start left of it and above it and end below it;
  // the right edge is not compared. For a system from 50, 100 to 500, 200, a rectangle from 40, 90
  // to 120, 210 gives 1, but one starting at x 60 gives 0.
  return met == 1 && rect.left < only.left && rect.top < only.top && rect.bottom > only.bottom;
}

// Works in one pass over each staff, so it depends on a stem standing before its tuplet records
// and a group's head before its further members. A head keeps its bit only if it and its stem are
// selected. A further member is switched on or off to match: if head 7 was kept, a later member of
// 7 is selected with a selected stem and cleared otherwise.
int SyncTupletSelection(CScoreEditor& editor, int row)
{
  ForEachSystem(editor, row, [&](int) {
    ForEachStaff(editor, row, [&](StaffRecords& records, const RECT&) {
      bool stemSelected = false;
      // Starts empty for each staff, so a member is matched only with heads of its own staff.
      std::vector<uint16_t> heads;  // groups whose head goes with its stem
      for (int off = 0; off >= 0; off = records.Next(off)) {
        uint8_t* record = records.At(off);
        if (!record)
          break;
        const uint32_t tag = ConstRecordHeadView(record).Tag();
        uint8_t& flags = record[ConstRecordHeadView::kFlags];
        const bool selected = (flags & kSelectedBit) != 0;
        if (tag == chord::kStemTag) {
          stemSelected = selected;
        } else if (tag == chord::kTupletTag) {
          if (selected && stemSelected)
            heads.push_back(ConstGroupHeadRecordView(record).Id());
          else
            flags &= uint8_t(~kSelectedBit);
        } else if (tag == chord::kTupletContTag) {
          // A further member goes only with its stem and its group's head:
          // copied alone it would name a group that is not there.
          const uint16_t id = ConstGroupContRecordView(record).Id();
          const bool follows = stemSelected && std::find(heads.begin(), heads.end(), id) != heads.end();
          flags = uint8_t(follows ? flags | kSelectedBit : flags & ~kSelectedBit);
        }
      }
    });
  });
  return 1;
}

RECT PageSelectionArea(CScoreEditor& editor, int row)
{
  RECT area{};
  ForEachSystem(editor, row, [&](int) {
    RECT frame;
    const uint8_t* system = SystemRecord(editor, row);
    // A marked system adds its whole frame, whether or not its objects carry the selected bit.
    if (system && (system[0] & kMarkBit) && editor.GetSystemRect(row, &frame))
      Unite(area, frame);
    ForEachStaff(editor, row, [&](StaffRecords& records, const RECT& staff) {
      ForEachObject(records, staff, [&](const StaffObject& object) {
        if (object.record[ConstRecordHeadView::kFlags] & kSelectedBit)
          Unite(area, object.rect);
      });
    });
  });
  return area;
}

int IsEdgeSystemMarked(CScoreEditor& editor, int row, bool last)
{
  int marked = 0;
  ForEachSystem(editor, row, [&](int) {
    const uint8_t* system = SystemRecord(editor, row);
    const int flag = system && (system[0] & kMarkBit) ? 1 : 0;
    // For the last system, each system overwrites the answer and the final one stands; otherwise
    // only index 0 sets it. A page without systems gives 0.
    if (last || GetSystemIndex(editor.m_pScore, row) == 0)
      marked = flag;
  });
  return marked;
}

// Packs the last measure into the high half and the first into the low half: measures 3 to 5 give
// 5 * 65536 + 3 = 327683. A result of 0 means that nothing is selected.
uint32_t GetSelectedMeasureRange(CScoreEditor& editor, int row)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!score || GetCursorLevel(score, row) < kLevelPart)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  CScorePosGuard guard(&editor, row, false);
  // These starting values leave last below first when no record counts, which the return turns
  // into 0.
  int first = 0x7FFF, last = 0;
  // A barline holds the number of the measure it begins; the number runs
  // on from page to page.
  int measure = 1;
  // Select All marks the part: everything in it counts.
  const uint8_t* part = CursorBlock(score, row, kLevelPart);
  const bool partMarked = part && (part[0] & kMarkBit);
  const int pages = GetPageCount(score, row);
  for (int page = 0; page < pages; ++page) {
    if (!SeekPage(score, row, page))
      continue;
    ForEachSystem(editor, row, [&](int) {
      const uint8_t* system = SystemRecord(editor, row);
      const bool whole = partMarked || (system && (system[0] & kMarkBit));
      int next = measure;
      ForEachStaff(editor, row, [&](StaffRecords& records, const RECT&) {
        // Staves run side by side, so each starts from the measure the system opened with. Records
        // before its first barline belong to that measure.
        int number = measure;
        for (int off = 0; off >= 0; off = records.Next(off)) {
          const uint8_t* record = records.At(off);
          if (!record)
            break;
          if (records.KindAt(off) == kKindBarl)
            number = std::abs(int(ConstBarlineRecordView(record).MeasureNumber()));
          if (whole || (record[ConstRecordHeadView::kFlags] & kSelectedBit)) {
            first = std::min(first, number);
            last = std::max(last, number);
          }
        }
        // The highest number reached on any staff carries over to the next system.
        next = std::max(next, number);
      });
      // The closing barline begins the next system's measure.
      if (whole)
        --last;
      // For example, a marked system that opens in measure 1 and has barlines 2, 3 and 4 reaches
      // last 4, which drops to 3, while the next system starts from 4.
      measure = next;
    });
  }
  return last < first ? 0 : uint32_t(last) << 16 | uint32_t(first);
}
