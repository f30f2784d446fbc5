#include "score/system_records.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "score/barline_columns.h"
#include "score/hooks.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"

namespace {

constexpr uint16_t kJoinBrokenAbove = 2;
constexpr uint16_t kJoinBrokenBelow = 4;
// A system has at most a few hundred barlines per staff; a sweep loop that
// runs longer than this is walking a broken stream.
constexpr int kMaxSweeps = 4096;

bool IsSignature(int kind)
{
  return kind == kKindClef || kind == kKindKysg || kind == kKindTmsg;
}

bool IsAfterSignatureKind(uint8_t code)
{
  return code == ConstBarlineRecordView::kKindAfterSignatureA ||
         code == ConstBarlineRecordView::kKindAfterSignatureB;
}

// The gap below each staff of row 0's system (row 0 is left on the last
// staff): from its bottom to the next staff's top where the staves stand one
// under the other, else the list's distance. The staves' places win, so
// that a barline meets the staff drawn below it even when the list carries
// no distances.
std::vector<int> StaffGaps(ScoreBuffer* score, StaffList list, int count)
{
  std::vector<Rect16> rects;
  for (int i = 0; i < count; ++i)
    rects.push_back(SeekStaff(score, 0, i) ? StaffRecords::OfRow(score, 0).StaffRect() : Rect16{});
  std::vector<int> gaps(size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    const bool stacked = i + 1 < count && rects[size_t(i + 1)].top > rects[size_t(i)].bottom;
    if (stacked)
      gaps[size_t(i)] = rects[size_t(i + 1)].top - rects[size_t(i)].bottom;
    else if (list && i < list.Count())
      gaps[size_t(i)] = list.Entry(i).Distance();
  }
  return gaps;
}

// The vertical extent of a barline of staff i of a system of `count` staves
// with those gaps: h is the staff's height; a barline right after "sbeg"
// joins all staves.
void BarlineExtent(StaffList list, const std::vector<int>& gaps, int i, int count, int h, bool atSystemStart,
                   int& top, int& bottom)
{
  auto gap = [&](int k) { return k >= 0 && k < int(gaps.size()) ? gaps[size_t(k)] : 0; };
  const bool last = i == count - 1;
  if (atSystemStart) {
    if (i == 0) {
      top = -(h >> 1);
      bottom = count < 2 ? h : h + gap(0);
    } else if (last) {
      top = -gap(i - 1);
      bottom = h;
    } else {
      top = -gap(i - 1);
      bottom = h + gap(i);
    }
    return;
  }
  top = i == 0 ? -(h >> 1) : 0;
  bottom = h;
  uint16_t joins = list && i < list.Count() ? list.Entry(i).Joins() : 0;
  if (!(joins & kJoinBrokenBelow) && !last)
    bottom += gap(i);
  if (!(joins & kJoinBrokenAbove) && i > 0)
    top -= gap(i - 1);
}

struct SystemStaff {
  StaffRecords records{nullptr, 0};
  int index = 0;
};

// The staves of row 0's system, through row 0 (left on the last staff).
bool OpenSystemStaves(ScoreBuffer* score, std::vector<SystemStaff>& staves)
{
  int count = GetStaffCount(score, 0);
  staves.clear();
  for (int i = 0; i < count; ++i) {
    if (!SeekStaff(score, 0, i))
      return false;
    staves.push_back({StaffRecords::OfRow(score, 0), i});
  }
  return true;
}

// Inserts a barline of the kind code at page x into every staff of row 0's
// system, each left on its new barline; false, with nothing changed, when a
// staff has no record at or after that x.
bool InsertColumnAt(ScoreBuffer* score, int pageX, uint8_t kindCode)
{
  std::vector<SystemStaff> staves;
  if (!OpenSystemStaves(score, staves))
    return false;
  for (const SystemStaff& s : staves) {
    SeekStaff(score, 0, s.index);
    if (!SeekObjectAtX(score, 0, pageX - s.records.StaffRect().left))
      return false;
  }
  StaffList list(GetEffectiveStaffList(score, 0));
  const int count = int(staves.size());
  const std::vector<int> gaps = StaffGaps(score, list, count);
  const int u = StoreGlobals().pageUnit;
  for (const SystemStaff& s : staves) {
    SeekStaff(score, 0, s.index);
    const Rect16 staff = s.records.StaffRect();
    const int x = pageX - staff.left;
    uint8_t* record = CreateObjectAt(score, 0, x, ConstBarlineRecordView::kSize, kKindBarl);
    if (!record)
      continue;
    const int offset = GetCurrentObjectOffset(score, 0);
    int top = 0;
    int bottom = 0;
    BarlineExtent(list, gaps, s.index, count, staff.bottom - staff.top, offset <= ConstSystemFrameRecordView::kSize,
                  top, bottom);
    BarlineRecordView barline(record);
    barline.Head().SetRect(Rect16{int16_t(x), int16_t(top), int16_t(x + 2 * u), int16_t(bottom)});
    barline.Head().SetAnchor(0);
    barline.SetXCopy(int16_t(x));
    barline.SetKindCode(kindCode);
    MirrorNoteRequest request;
    request.part = GetPartIndex(score, 0);
    request.page = GetPageIndex(score, 0);
    request.system = GetSystemIndex(score, 0);
    request.staff = s.index;
    request.staffIndex = s.index;
    request.track = list && s.index < list.Count() ? list.Entry(s.index).PartNumber() : s.index;
    request.recordOffset = offset;
    int16_t id = CurrentScoreMidiFacade().MirrorNote(CurScoreGet(), score, request);
    barline.Head().SetIdentifier(id);
  }
  return true;
}

// Solves again, on each staff of row 0's system, the measures numbered in
// its set (0 opens at "sbeg", n after the staff's n-th barline), the later
// ones first: solving a measure never moves the ones before it.
void SolveMeasuresOfStaves(ScoreBuffer* score, const std::vector<std::vector<int>>& measures)
{
  for (size_t i = 0; i < measures.size(); ++i) {
    if (measures[i].empty() || !SeekStaff(score, 0, int(i)))
      continue;
    std::vector<int> order = measures[i];
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (auto m = order.rbegin(); m != order.rend(); ++m) {
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      int start = *m == 0 ? 0 : -1;
      int seen = 0;
      for (int off = 0; off >= 0 && start < 0; off = records.Next(off))
        if (records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize) && ++seen == *m)
          start = off;
      if (start >= 0)
        SolveMeasure(score, 0, start);
    }
  }
}

}  // namespace

int AlignSystemBarlines(ScoreBuffer* score, int option)
{
  const int level = GetCursorLevel(score, 0);
  if (level < kLevelSystem)
    return -1;
  if (level == kLevelSystem && !SeekStaff(score, 0, 0))
    return -1;
  StaffRecords first = StaffRecords::OfRow(score, 0);
  if (!first)
    return -1;
  const int leftX = first.StaffRect().left;
  const int unit = StoreGlobals().pageUnit;
  bool changed = false;

  // Merge pass on staff 0: a barline closer than two page units to the one
  // before it goes with its column.
  if (!SeekStaff(score, 0, 0))
    return -1;
  for (int guard = 0; guard < kMaxSweeps; ++guard) {
    StaffRecords staff0 = StaffRecords::OfRow(score, 0);
    const int middle = (staff0.StaffRect().bottom - staff0.StaffRect().top) / 2;
    int previousX = 0;
    bool havePrevious = false;
    bool merged = false;
    for (int off = 0; off >= 0 && !merged; off = staff0.Next(off)) {
      const uint8_t* record = staff0.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize);
      if (!record)
        continue;
      const int x = ConstRecordHeadView(record).Rect().left;
      const POINT16 at{int16_t(leftX + x), int16_t(staff0.StaffRect().top + middle)};
      if (havePrevious && std::abs(x - previousX) < 2 * unit && DeleteBarlineColumn(score, at) >= 0)
        merged = changed = true;
      previousX = x;
      havePrevious = true;
    }
    if (!SeekStaff(score, 0, 0))
      return -1;
    if (!merged)
      break;
  }

  std::vector<SystemStaff> staves;
  if (!OpenSystemStaves(score, staves))
    return -1;
  StaffList list(GetEffectiveStaffList(score, 0));
  const int count = int(staves.size());
  const std::vector<int> gaps = StaffGaps(score, list, count);
  // Each staff's position in the sweeps: the record reached so far.
  std::vector<int> current(size_t(count), 0);
  // Per staff: barlines passed, and the measures next to rebuilt columns.
  std::vector<int> passed(size_t(count), 0);
  std::vector<std::vector<int>> touched(static_cast<size_t>(count));

  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    // Each staff's next barline after its position (-1: none left).
    std::vector<int> next(size_t(count), -1);
    int firstStaff = -1;
    for (int i = 0; i < count; ++i) {
      if (!SeekStaff(score, 0, i))
        return -1;
      StaffRecords records = StaffRecords::OfRow(score, 0);
      for (int off = records.Next(current[size_t(i)]); off >= 0; off = records.Next(off)) {
        if (records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize)) {
          next[size_t(i)] = off;
          break;
        }
      }
      if (next[size_t(i)] >= 0 && firstStaff < 0)
        firstStaff = i;
    }
    if (firstStaff < 0)
      break;
    SeekStaff(score, 0, firstStaff);
    ConstBarlineRecordView column(StaffRecords::OfRow(score, 0).At(next[size_t(firstStaff)]));
    const int columnX = column.Rect().left;
    const uint8_t kindCode = column.KindCode();
    const uint8_t ending = column.Ending();
    const uint8_t endingCount = column.EndingCount();

    if (option != 0) {
      for (int i = 0; i < count; ++i) {
        int off = next[size_t(i)];
        if (off < 0)
          continue;
        SeekStaff(score, 0, i);
        StaffRecords records = StaffRecords::OfRow(score, 0);
        const Rect16 staff = records.StaffRect();
        int top = 0;
        int bottom = 0;
        BarlineExtent(list, gaps, i, count, staff.bottom - staff.top, off <= ConstSystemFrameRecordView::kSize,
                      top, bottom);
        BarlineRecordView barline(records.At(off));
        Rect16 box = barline.Rect();
        box.top = int16_t(top);
        box.bottom = int16_t(bottom);
        barline.Head().SetRect(box);
        current[size_t(i)] = off;
      }
      continue;
    }

    // Option 0: the column is taken out of every staff and inserted again at
    // the first staff's x. A column that some staff could not take back is
    // left as it is.
    bool fits = true;
    for (int i = 0; i < count && fits; ++i) {
      SeekStaff(score, 0, i);
      fits = SeekObjectAtX(score, 0, columnX + leftX - StaffRecords::OfRow(score, 0).StaffRect().left) !=
             nullptr;
    }
    for (int i = 0; i < count; ++i) {
      int off = next[size_t(i)];
      if (off < 0)
        continue;
      current[size_t(i)] = off;
      ++passed[size_t(i)];
      if (!fits)
        continue;
      SeekStaff(score, 0, i);
      StaffRecords records = StaffRecords::OfRow(score, 0);
      CursorOf(score, 0).Position(i).SetRecord(off);
      DeleteBytesAtObject(score, 0, records.At(off)[RecordHeadView::kLength]);
    }
    if (!fits)
      continue;
    SeekStaff(score, 0, 0);
    if (!InsertColumnAt(score, columnX + leftX, kindCode)) {
      for (int i = 0; i < count; ++i) passed[size_t(i)] -= next[size_t(i)] >= 0 ? 1 : 0;
      continue;
    }
    changed = true;
    for (int i = 0; i < count; ++i) {
      SeekStaff(score, 0, i);
      StaffRecords records = StaffRecords::OfRow(score, 0);
      int off = GetCurrentObjectOffset(score, 0);
      if (uint8_t* record = records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize)) {
        // A staff that had no barline in this column has one now.
        if (next[size_t(i)] < 0)
          ++passed[size_t(i)];
        touched[size_t(i)].push_back(passed[size_t(i)] - 1);
        touched[size_t(i)].push_back(passed[size_t(i)]);
        BarlineRecordView(record).SetEnding(ending);
        BarlineRecordView(record).SetEndingCount(endingCount);
        current[size_t(i)] = off;
      }
    }
  }
  if (option == 0 && changed) {
    SyncSystemRecords(score, GetPartIndex(score, 0));
    SolveMeasuresOfStaves(score, touched);
  }
  return 0;
}

int RealignBarlinesInScope(ScoreBuffer* score, int scopeLevel)
{
  const int columns = AlignBarlinesInScope(score, scopeLevel, 0);
  if (columns < 0)
    return columns;
  return AlignBarlinesInScope(score, scopeLevel, 1);
}

int AlignBarlinesInScope(ScoreBuffer* score, int scopeLevel, int option)
{
  const int level = GetCursorLevel(score, 0);
  if (level < scopeLevel)
    return -1;
  if (scopeLevel == kLevelPage)
    scopeLevel = kLevelPart;
  const int part = GetPartIndex(score, 0);
  const int page = GetPageIndex(score, 0);
  const int system = GetSystemIndex(score, 0);
  const int staff = GetStaffIndex(score, 0);
  int result = 1;
  auto alignPages = [&] {
    ClosePage(score, 0);
    while (SeekPage(score, 0, kNextIndex)) {
      while (SeekSystem(score, 0, kNextIndex)) {
        result &= AlignSystemBarlines(score, option);
        CloseStaff(score, 0);
      }
    }
  };
  if (scopeLevel == kLevelScore) {
    ClosePart(score, 0);
    while (SeekPart(score, 0, kNextIndex)) alignPages();
  } else if (scopeLevel == kLevelPart) {
    alignPages();
  } else {
    result &= AlignSystemBarlines(score, option);
  }
  ResetCursor(score, 0);
  if (part < 0 || !SeekPart(score, 0, part))
    return -1;
  SyncSystemRecords(score, part);
  if (level >= kLevelPage && !SeekPage(score, 0, page))
    return -1;
  if (level >= kLevelSystem && !SeekSystem(score, 0, system))
    return -1;
  if (level >= kLevelStaff && !SeekStaff(score, 0, staff))
    return -1;
  return result;
}

namespace {

// One staff's place in the numbering sweeps.
struct NumberingStaff {
  StaffRecords records{nullptr, 0};
  int current = 0;
  int previous = -1;
  int beforePrevious = -1;
  bool ended = false;

  bool AtEnd() const { return ended || current >= records.Last(); }
  int Kind(int off) const { return off >= 0 ? records.KindAt(off) : -1; }
  BarlineRecordView Barline() const
  {
    return BarlineRecordView(records.AtKind(current, kKindBarl, ConstBarlineRecordView::kSize));
  }
  // On to the next barline or the closing record; true at a barline.
  bool Advance()
  {
    while (!AtEnd()) {
      int next = records.Next(current);
      if (next < 0) {
        ended = true;
        return false;
      }
      beforePrevious = previous;
      previous = current;
      current = next;
      int kind = records.KindAt(current);
      if (kind == kKindBarl && records.AtKind(current, kKindBarl, ConstBarlineRecordView::kSize))
        return true;
      if (kind == kKindSend)
        return false;
    }
    return false;
  }
};

// A barline before only courtesy signatures near the staff's right end.
bool IsCourtesyBarline(const NumberingStaff& s)
{
  const Rect16 staff = s.records.StaffRect();
  const int h = staff.bottom - staff.top;
  const int x = s.Barline().Rect().left;
  if (staff.right - staff.left - x >= 2 * h)
    return false;
  for (int off = s.records.Next(s.current); off >= 0; off = s.records.Next(off)) {
    int kind = s.records.KindAt(off);
    if (kind == kKindSend)
      return true;
    if (!IsSignature(kind))
      return false;
  }
  return true;
}

void NumberSystem(std::vector<NumberingStaff>& staves, int& counter)
{
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool left = false;
    for (size_t i = 0; i < staves.size(); ++i) {
      NumberingStaff& s = staves[i];
      if (i == 0 && !s.AtEnd()) {
        const int kind = s.Kind(s.current);
        if (kind == kKindSbeg && s.Kind(s.records.Next(s.current)) != kKindBarl)
          ++counter;
        if (kind == kKindBarl && s.records.AtKind(s.current, kKindBarl, ConstBarlineRecordView::kSize)) {
          BarlineRecordView barline = s.Barline();
          const bool afterSignature =
              IsSignature(s.Kind(s.previous)) && IsAfterSignatureKind(barline.KindCode());
          if (!afterSignature)
            ++counter;
          // A measure rest spanning n measures counts n.
          const uint8_t* chordRecord =
              s.records.AtKind(s.beforePrevious, kKindVrte, ConstChordRecordView::kSize);
          const uint8_t* stemRecord = s.records.AtKind(s.previous, kKindStem, ConstStemRecordView::kSize);
          if (chordRecord && stemRecord && ConstChordRecordView(chordRecord).StemCount() == 1 &&
              (ConstStemRecordView(stemRecord).NoteValue() & ConstStemRecordView::kMeasureRest)) {
            counter += (ConstStemRecordView(stemRecord).NoteValue() & 0x7f) - 1;
          }
          const bool negate = afterSignature || IsCourtesyBarline(s);
          const int16_t number = int16_t(negate ? -counter : counter);
          for (NumberingStaff& other : staves) {
            if (&other != &s && (other.AtEnd() || other.Kind(other.current) != kKindBarl))
              continue;
            BarlineRecordView column = other.Barline();
            if (!column)
              continue;
            column.SetMeasureNumber(number);
            column.SetXCopy(column.Rect().left);
          }
        }
      }
      if (s.AtEnd())
        continue;
      if (s.Advance()) {
        s.Barline().SetMeasureNumber(int16_t(counter));
      } else if (i == 0 && !s.ended && s.Kind(s.current) == kKindSend) {
        // A measure closed by a barline (or signatures) at the system's end
        // is begun again by the next system's start.
        const int kind = s.Kind(s.previous);
        if (kind == kKindTmsg || kind == kKindKysg || kind == kKindBarl)
          --counter;
      }
      left = left || !s.AtEnd();
    }
    if (!left)
      break;
  }
}

}  // namespace

namespace {

// The score whose numbering is deferred, and its parts waiting (bit n: part n).
ScoreBuffer* g_deferredScore = nullptr;
unsigned g_deferredParts = 0;

}  // namespace

ScopedMeasureNumberingDeferral::ScopedMeasureNumberingDeferral(ScoreBuffer* score)
    : m_score(score), m_outer(g_deferredScore), m_outerParts(g_deferredParts)
{
  g_deferredScore = score;
  g_deferredParts = 0;
}

ScopedMeasureNumberingDeferral::~ScopedMeasureNumberingDeferral()
{
  const unsigned parts = g_deferredParts;
  g_deferredScore = m_outer;
  g_deferredParts = m_outerParts;
  for (int part = 0; part < 32; ++part)
    if (parts & (1u << part))
      SyncSystemRecords(m_score, part);
}

int SyncSystemRecords(ScoreBuffer* score, int partIndex)
{
  if (!score)
    return -1;
  if (score == g_deferredScore && partIndex >= 0 && partIndex < 32) {
    g_deferredParts |= 1u << partIndex;
    return 1;
  }
  ResetCursor(score, 3);
  if (!SeekPart(score, 3, partIndex) || !SeekPage(score, 3, 0) || !SeekSystem(score, 3, 0))
    return -1;
  CurrentTempoListService().RebuildTempoAt(score, partIndex, 1);
  int counter = 0;
  std::vector<NumberingStaff> staves;
  ClosePage(score, 3);
  while (SeekPage(score, 3, kNextIndex)) {
    while (SeekSystem(score, 3, kNextIndex)) {
      staves.clear();
      const int count = GetStaffCount(score, 3);
      for (int i = 0; i < count; ++i) {
        if (!SeekStaff(score, 3, i))
          break;
        NumberingStaff s;
        s.records = StaffRecords::OfRow(score, 3);
        s.ended = !s.records;
        staves.push_back(s);
      }
      NumberSystem(staves, counter);
      CloseStaff(score, 3);
    }
  }
  CurrentTempoListService().RebuildTempoAt(score, partIndex, 0);
  return 1;
}
