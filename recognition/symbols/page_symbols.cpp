#include "recognition/symbols/page_symbols.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "platform/core/questions.h"
#include "platform/core/resources.h"

#include "recognition/page/recog_strings.h"
#include "recognition/page/staves.h"
#include "recognition/page/symbol_services.h"
#include "recognition/symbols/clef_changes.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/grid_boxes.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/measure_signs.h"
#include "recognition/symbols/time_signatures.h"
#include "score/cursors.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/signatures.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "score/symbol_edits.h"

namespace {

// The text candidate list's length limit in words.
constexpr int kTextCandidateWords = 1000;

// Calls f(stave, system, staffInSystem) for every staff of row 0's page in
// page order, with the staff open; leaves no system open.
template <class F>
void ForEachStaff(PageContext& ctx, ScoreBuffer* score, F&& f)
{
  CloseSystem(score, 0);
  int stave = 0;
  for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count; ++t, ++stave)
      if (SeekStaff(score, 0, t) == kLevelStaff)
        f(stave, s, t);
  }
  CloseSystem(score, 0);
}

// The staff's grids above and below it, while the list has room.
void AppendTextCandidates(const RecognitionWorkArea& work, Rect16List& list)
{
  for (const Rect16List* grids : {&work.gridBoxes, &work.nextGridBoxes})
    for (int i = 0; i < grids->Count() && list.UsedWords() < kTextCandidateWords; ++i) {
      const Rect16 r = grids->Entry(i);
      const size_t at = size_t(list.UsedWords());
      list.w[at] = r.left;
      list.w[at + 1] = r.top;
      list.w[at + 2] = r.right;
      list.w[at + 3] = r.bottom;
      list.UsedWords() = int16_t(at + 4);
    }
}

Rect16 StaffRect(ScoreBuffer* score)
{
  return StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
}

// The box {x, top line, x, bottom line} at the stave's first sample.
Rect16 EmptyBoxAtStart(const StaveRecord& stave)
{
  const StaveSample& s = stave.samples[0];
  return MakeRect16(s.x, s.y[0], s.x, s.y[4]);
}

int KeyCount(int key)
{
  return key > 0 ? key & 0xff : 0;
}

// Gives the staff's opening time signature a meter of its own.
void SetOpeningMeter(ScoreBuffer* score, int staff, int code)
{
  if (SeekStaff(score, 0, staff) != kLevelStaff)
    return;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
    uint8_t* record = r.AtKind(off, kKindTmsg, ConstTimeSigRecordView::kMinSize);
    if (!record)
      continue;
    record[ConstTimeSigRecordView::kNumerator] = uint8_t(code >> 8);
    record[ConstTimeSigRecordView::kDenominator] = uint8_t(code & 0xff);
    SolveMeasure(score, 0, off);
    return;
  }
}

// Takes the staff's opening time signature out again: it printed none.
void RemoveOpeningMeter(ScoreBuffer* score, int staff)
{
  if (SeekStaff(score, 0, staff) != kLevelStaff)
    return;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = r.Next(0); off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kKindTmsg) {
      RemoveObjectAtOffset(score, kKindTmsg, off);
      return;
    }
}

}  // namespace

int StaveSigns::SignsEnd() const
{
  return std::max({int(boxes.slot[0].right), int(boxes.slot[7].right), int(boxes.slot[8].right)});
}

int PageSymbolStage::RecognizeSymbols(PageContext& ctx, ScoreBuffer* score)
{
  m_memoryMessage = kStrChordsNoMemory;
  try {
    return RecognizePage(ctx, score);
  } catch (const std::bad_alloc&) {
    // The page's lists go with the page; the score keeps what was written.
    m_work = {};
    m_signs = {};
    m_starts = {};
    kv::ShowMessage(kv::LoadString(m_memoryMessage), kv::LoadString(kStrCaptionError),
                    kv::MessageIcon::Error);
    CloseSystem(score, 0);
    return 0;
  }
}

int PageSymbolStage::RecognizePage(PageContext& ctx, ScoreBuffer* score)
{
  m_work.assign(3 * static_cast<size_t>(std::max(ctx.PageW(), ctx.PageH())), 0);
  m_signs.assign(static_cast<size_t>(ctx.staveTable.count), StaveSigns{});
  m_systemStaves.clear();
  m_ownMeters.clear();
  m_changes.clear();
  m_area.Prepare(ctx);
  ctx.textCandidates.Clear();
  RecognizeClefs(ctx, score);
  RecognizeKeysAndTimes(ctx, score);
  NoteOpeningKeys();
  return RecognizeMeasures(ctx, score) ? 1 : 0;
}

void PageSymbolStage::InsertEmptyRests(ScoreBuffer* score, int flag)
{
  ::InsertEmptyRests(score, flag);
}

void PageSymbolStage::UnifyKeySignatures(ScoreBuffer* score, int manyStaves)
{
  ::UnifyKeySignatures(score, manyStaves || StavesKeepOwnKeys() ? 1 : 0);
  m_openingKeys = {};
}

void PageSymbolStage::NoteOpeningKeys()
{
  size_t first = 0;
  for (int staves : m_systemStaves) {
    const size_t n = size_t(staves);
    if (first + n > m_signs.size())
      break;
    if (m_openingKeys.systems == 0)
      for (size_t t = 0; t < n; ++t) m_openingKeys.keys.push_back(m_signs[first + t].key);
    else if (n != m_openingKeys.keys.size())
      m_openingKeys.same = false;
    else
      for (size_t t = 0; t < n; ++t) m_openingKeys.same = m_openingKeys.same && m_signs[first + t].key == m_openingKeys.keys[t];
    ++m_openingKeys.systems;
    first += n;
  }
}

bool PageSymbolStage::StavesKeepOwnKeys() const
{
  // Staves of a transposing instrument open with keys of their own: where
  // every system shows the same keys staff by staff, and they differ, they
  // are no misreading to be put right from the top staff.
  const std::vector<int>& keys = m_openingKeys.keys;
  return m_openingKeys.systems >= 2 && m_openingKeys.same &&
         std::any_of(keys.begin(), keys.end(), [&](int key) { return key != keys.front(); });
}

int PageSymbolStage::RecognizeMeasure(PageContext&, ScoreBuffer*, const MeasureRegion&)
{
  return 1;
}

void PageSymbolStage::RecognizeClefs(PageContext& ctx, ScoreBuffer* score)
{
  ForEachStaff(ctx, score, [&](int stave, int system, int) {
    if (size_t(system) >= m_systemStaves.size())
      m_systemStaves.resize(size_t(system) + 1, 0);
    ++m_systemStaves[size_t(system)];
    StaveSigns& signs = m_signs[size_t(stave)];
    const StaveRecord& rec = ctx.staveTable.records[size_t(stave)];
    Rect16 box{};
    signs.clef = RecognizeClef(ctx, rec, box, m_work);
    signs.boxes.slot[0] = signs.clef != kClefNone ? box : EmptyBoxAtStart(rec);
    if (signs.clef == kClefNone)
      return;
    const Rect16 staff = StaffRect(score);
    uint8_t* record = CreateObjectAt(score, 0, box.left - staff.left, ConstClefRecordView::kSize, kKindClef);
    if (!record)
      return;
    RecordHeadView head(record);
    head.SetRect(Rect16{int16_t(box.left - staff.left), int16_t(box.top - staff.top),
                        int16_t(box.right - staff.left), int16_t(box.bottom - staff.top)});
    head.SetAnchor(0);
    record[ConstClefRecordView::kType] = uint8_t(signs.clef);
  });
}

// A clef a scan broke is still the clef every system gives that staff: the
// key signature after it is read with the clef the same staff shows in the
// nearest system of as many staves. Failing that, with the clef of the
// nearest staff of its own system (guessed). Either is read after the
// columns of the clef read nearest it in its own system: a system's clefs
// stand one above another.
int PageSymbolStage::KeyClefOfUnreadClef(const PageContext& ctx, const std::vector<size_t>& firsts,
                                         size_t system, size_t index, Rect16& box, bool& guessed) const
{
  const size_t count = size_t(m_systemStaves[system]);
  const size_t stave = firsts[system] + index;
  int clef = kClefNone;
  for (size_t d = 1; d < firsts.size() && clef == kClefNone; ++d)
    for (const size_t other : {system - d, system + d})
      if (other < firsts.size() && size_t(m_systemStaves[other]) == count &&
          m_signs[firsts[other] + index].clef != kClefNone) {
        clef = m_signs[firsts[other] + index].clef;
        break;
      }
  guessed = clef == kClefNone;
  for (size_t d = 1; d < count; ++d)
    for (const size_t near : {index - d, index + d})
      if (near < count && m_signs[firsts[system] + near].clef != kClefNone) {
        const StaveSigns& read = m_signs[firsts[system] + near];
        const StaveSample& sample = ctx.staveTable.records[stave].samples[0];
        box = MakeRect16(read.boxes.slot[0].left, sample.y[0], read.boxes.slot[0].right, sample.y[4]);
        return guessed ? read.clef : clef;
      }
  return kClefNone;
}

void PageSymbolStage::RecognizeKeysAndTimes(PageContext& ctx, ScoreBuffer* score)
{
  auto read = [&](size_t s, int clef) {
    StaveSigns& signs = m_signs[s];
    AccidentalBoxes boxes{};
    signs.key =
        RecognizeKeySignature(ctx, ctx.staveTable.records[s], clef, signs.boxes.slot[0], true, boxes, m_work);
    signs.boxes.slot[1] = signs.boxes.slot[0];
    for (int i = 0; i < KeyCount(signs.key); ++i) signs.boxes.slot[size_t(i + 1)] = boxes[size_t(i)];
  };
  for (size_t s = 0; s < m_signs.size(); ++s) read(s, m_signs[s].clef);
  // Staves whose clef was not read are read again once every clef's key is
  // known: a key read with a guessed clef stands only where another staff
  // of its system shows that key.
  std::vector<size_t> firsts;
  size_t staves = 0;
  for (int count : m_systemStaves) {
    firsts.push_back(staves);
    staves += size_t(count);
  }
  for (size_t system = 0; system < firsts.size() && staves == m_signs.size(); ++system) {
    const size_t first = firsts[system], end = first + size_t(m_systemStaves[system]);
    for (size_t s = first; s < end; ++s) {
      if (m_signs[s].clef != kClefNone)
        continue;
      Rect16 box{};
      bool guessed = false;
      const int clef = KeyClefOfUnreadClef(ctx, firsts, system, s - first, box, guessed);
      if (clef == kClefNone)
        continue;
      const StaveSigns before = m_signs[s];
      m_signs[s].boxes.slot[0] = box;
      read(s, clef);
      const int key = m_signs[s].key;
      if (guessed && key != 0 &&
          std::none_of(m_signs.begin() + ptrdiff_t(first), m_signs.begin() + ptrdiff_t(end),
                       [&](const StaveSigns& other) { return other.clef != kClefNone && other.key == key; }))
        m_signs[s] = before;
    }
  }
  StoreKeySignatures(ctx, score);
  StoreTimeSignatures(ctx, score);
}

void PageSymbolStage::StoreKeySignatures(PageContext& ctx, ScoreBuffer* score)
{
  int first = 0;
  for (size_t system = 0; system < m_systemStaves.size(); ++system) {
    const int end = first + m_systemStaves[system];
    Rect16 keyEnd{};
    bool any = false;
    for (int s = first; s < end; ++s) {
      const StaveSigns& signs = m_signs[size_t(s)];
      const int count = KeyCount(signs.key);
      if (count == 0)
        continue;
      const Rect16& last = signs.boxes.slot[size_t(count)];
      if (any)
        UnionRect16(keyEnd, Rect16(keyEnd), last);
      else
        keyEnd = last;
      any = true;
    }
    for (int s = first; s < end; ++s) {
      Rect16& slot7 = m_signs[size_t(s)].boxes.slot[7];
      slot7 = any ? keyEnd : MakeRect16(-1, 0, -1, 0);
    }
    first = end;
  }
  ForEachStaff(ctx, score, [&](int stave, int, int) {
    const StaveSigns& signs = m_signs[size_t(stave)];
    const int count = KeyCount(signs.key);
    if (count == 0)
      return;
    const int x = signs.boxes.slot[1].left - StaffRect(score).left;
    InsertKeySignatureAtX(score, 0, x, (signs.key & kKeySharps) ? kAccidentalSharp : kAccidentalFlat, count);
  });
}

namespace {

// Looks for the symbol form `code` on the staves [first, end) of a system
// in the columns of every symbol read there, widened by 2U; a staff whose
// symbol does not stand there loses its code. The codes cleared.
int ClearUnconfirmedSymbols(PageContext& ctx, std::vector<StaveSigns>& signs, int first, int end, int code,
                            std::span<int16_t> work)
{
  Rect16 area{};
  bool any = false;
  for (int s = first; s < end; ++s)
    if (signs[size_t(s)].time > 0) {
      const Rect16 box = signs[size_t(s)].boxes.slot[8];
      if (any)
        UnionRect16(area, Rect16(area), box);
      else
        area = box;
      any = true;
    }
  const int u = ctx.U();
  int cleared = 0;
  for (int s = first; s < end && any; ++s) {
    StaveSigns& st = signs[size_t(s)];
    if (st.time != code)
      continue;
    const StaveRecord& rec = ctx.staveTable.records[size_t(s)];
    int32_t io[6] = {area.left - 2 * u, 0, 0, 0, 0, 0};
    StaffLinesAtX(rec, io);
    const Rect16 box = MakeRect16(area.left - 2 * u, io[1] - 2 * u, area.right + 2 * u, io[5] + 2 * u);
    if (code == kTimeCut ? VerifyCutTime(ctx, rec, box, work) : VerifyCommonTime(ctx, rec, box, work))
      continue;
    st.time = 0;
    st.boxes.slot[8] = st.boxes.slot[size_t(KeyCount(st.key))];
    ++cleared;
  }
  return cleared;
}

// A meter's measure length in 64ths, 0 for a code of no known length.
int MeterLength(int time)
{
  if (time == kTimeCommon || time == kTimeCut)
    return 64;
  const int n = time >> 8, d = time & 0xff;
  return d > 0 && d <= 64 && 64 % d == 0 ? n * (64 / d) : 0;
}

// The staves of a system share their barlines: a meter read with another
// measure length than the system's is misread there and takes the meter
// most staves read (the first staff's of those as many). Meters of the
// same length (three-four over six-eight) stay.
void UniteUnequalMeters(std::vector<StaveSigns>& signs, int first, int end)
{
  int best = 0, bestVotes = 0;
  for (int s = first; s < end; ++s) {
    const int time = signs[size_t(s)].time;
    const int votes = int(std::count_if(signs.begin() + first, signs.begin() + end,
                                        [&](const StaveSigns& o) { return o.time == time; }));
    if (time > 0 && votes > bestVotes)
      best = time, bestVotes = votes;
  }
  const int length = MeterLength(best);
  if (length == 0)
    return;
  for (int s = first; s < end; ++s) {
    int& time = signs[size_t(s)].time;
    if (time > 0 && MeterLength(time) != length)
      time = best;
  }
}

}  // namespace

void UniteMisreadMeters(std::vector<StaveSigns>& signs, int first, int end, int u)
{
  int lower = -1, minWidth = INT_MAX, maxWidth = 0;
  for (int s = first; s < end; ++s) {
    const int time = signs[size_t(s)].time;
    if (time <= 0)
      continue;
    if (time < 0x100 || (lower >= 0 && (time & 0xff) != lower))
      return;
    lower = time & 0xff;
    const Rect16& b = signs[size_t(s)].boxes.slot[8];
    minWidth = std::min(minWidth, b.right - b.left);
    maxWidth = std::max(maxWidth, b.right - b.left);
  }
  int best = 0, bestVotes = 0, kinds = 0;
  for (int s = first; s < end; ++s) {
    const int time = signs[size_t(s)].time;
    if (time <= 0)
      continue;
    int votes = 0, earlier = 0;
    for (int k = first; k < end; ++k) {
      votes += signs[size_t(k)].time == time;
      earlier += k < s && signs[size_t(k)].time == time;
    }
    if (earlier == 0)
      ++kinds;
    if (votes > bestVotes)
      best = time, bestVotes = votes;
  }
  if (kinds < 2 || maxWidth - minWidth > std::max(2 * u, maxWidth / 5))
    return;
  for (int s = first; s < end; ++s)
    if (signs[size_t(s)].time > 0)
      signs[size_t(s)].time = best;
}

void PageSymbolStage::StoreTimeSignatures(PageContext& ctx, ScoreBuffer* score)
{
  int first = 0;
  for (size_t system = 0; system < m_systemStaves.size(); ++system) {
    const int end = first + m_systemStaves[system];
    int found = 0, anchor = -1;
    for (int s = first; s < end; ++s) {
      StaveSigns& signs = m_signs[size_t(s)];
      const Rect16 after = signs.boxes.slot[size_t(KeyCount(signs.key))];
      Rect16 box = after;
      signs.time = RecognizeTimeSignature(ctx, ctx.staveTable.records[size_t(s)], box, m_work);
      signs.boxes.slot[8] = signs.time > 0 ? box : after;
      if (signs.time > 0) {
        ++found;
        if (anchor < 0)
          anchor = s;
      }
    }
    // A symbol read on some staves is looked for in the columns of them
    // all: a staff where it does not stand there read something else.
    if (anchor >= 0 &&
        (m_signs[size_t(anchor)].time == kTimeCommon || m_signs[size_t(anchor)].time == kTimeCut)) {
      found -= ClearUnconfirmedSymbols(ctx, m_signs, first, end, m_signs[size_t(anchor)].time, m_work);
      anchor = -1;
      for (int s = first; s < end && anchor < 0; ++s)
        if (m_signs[size_t(s)].time > 0)
          anchor = s;
    }
    if (anchor >= 0)
      UniteMisreadMeters(m_signs, first, end, ctx.U());
    // Codes that differ from the first staff's keep their staff's own
    // meter; they count towards the system's showing one, as a digit
    // misread on one staff leaves the meter printed there.
    int conflicting = 0;
    if (anchor >= 0)
      for (int s = first; s < end; ++s)
        if (m_signs[size_t(s)].time != m_signs[size_t(anchor)].time && m_signs[size_t(s)].time > 0) {
          --found;
          ++conflicting;
        }
    // A meter is printed on every staff of a system: a quarter of them
    // must show it (a staff's reading may fail on a worn print). On later
    // systems a rest or a chord after the key may pass for one on a single
    // staff, but not a meter on two, nor a pair of digits or a common or
    // cut sign (confirmed in its columns above) where no other staff reads
    // a different meter: a meter read on one staff only must be such a
    // pair or sign.
    // A staff that joins the system (one more than the system before
    // has) prints its meter though the others print none.
    const int staves = end - first;
    const bool joined = system > 0 && staves > m_systemStaves[system - 1];
    const int anchorTime = anchor >= 0 ? m_signs[size_t(anchor)].time : 0;
    const bool alone = !joined && found == 1 && conflicting == 0 &&
                       (anchorTime >= 256 || anchorTime == kTimeCommon || anchorTime == kTimeCut);
    const int readings = found + conflicting;
    const bool shown = 4 * readings >= staves && (system == 0 || readings >= std::min(2, staves) || alone);
    if (shown && conflicting > 0)
      UniteUnequalMeters(m_signs, first, end);
    m_ownMeters.push_back(anchor >= 0 && !shown && joined);
    if (anchor < 0 || !(shown || m_ownMeters.back())) {
      for (int s = first; s < end; ++s) {
        StaveSigns& signs = m_signs[size_t(s)];
        signs.time = 0;
        const int right =
            signs.key ? signs.boxes.slot[size_t(KeyCount(signs.key))].right : -signs.boxes.slot[0].right;
        signs.boxes.slot[8].left = signs.boxes.slot[8].right = int16_t(right);
      }
    } else if (!m_ownMeters.back()) {
      for (int s = first; s < end; ++s)
        if (m_signs[size_t(s)].time == 0)
          m_signs[size_t(s)].boxes.slot[8] = m_signs[size_t(anchor)].boxes.slot[8];
    }
    first = end;
  }
  int system = -1;
  ForEachStaff(ctx, score, [&](int stave, int s, int t) {
    const StaveSigns& signs = m_signs[size_t(stave)];
    if (t != 0 || s == system)
      return;
    // The first staff of the system with a time code anchors the column.
    for (int k = stave; k < stave + m_systemStaves[size_t(s)]; ++k) {
      const StaveSigns& o = m_signs[size_t(k)];
      if (o.time <= 0)
        continue;
      system = s;
      const Rect16& b = o.boxes.slot[8];
      const POINT16 point{int16_t((b.left + b.right) / 2), int16_t((b.top + b.bottom) / 2)};
      InsertTimeSignatureColumn(score, point, o.time >> 8, o.time & 0xff, 0);
      for (int t2 = 0; t2 < m_systemStaves[size_t(s)]; ++t2) {
        const int own = m_signs[size_t(stave + t2)].time;
        if (own > 0 && own != o.time)
          SetOpeningMeter(score, t2, own);
        else if (own <= 0 && m_ownMeters[size_t(s)])
          RemoveOpeningMeter(score, t2);
      }
      SeekStaff(score, 0, t);
      break;
    }
    (void)signs;
  });
}

namespace {

// The barlines of a stave that open measures, from column left on: doubtful
// lines (often stems) are not written as barlines.
std::vector<int> UsableBarlines(const BarlineBlock& bars, int left)
{
  std::vector<int> usable;
  for (int j = 1, x = left; j <= bars.Count(); ++j)
    if (bars[j].x1 > x && bars[j].kind != 0 && !(bars[j].kind & kBarDoubtful))
      usable.push_back(j), x = bars[j].x1;
  return usable;
}

// Whether signs after usable barline u open a measure. Behind the last
// barline, or in a narrow last stretch up to the stave's end, signs are the
// courtesy signs of the next system.
bool OpensMeasure(const StaveRecord& rec, const BarlineBlock& bars, const std::vector<int>& usable, size_t u)
{
  const int h = rec.samples[0].y[4] - rec.samples[0].y[0];
  const BarlineEntry& bar = bars[usable[u]];
  const bool last = u + 1 == usable.size();
  const bool courtesy = !last && u + 2 == usable.size() && bars[usable[u + 1]].x0 >= rec.xRight - h / 4 &&
                        rec.xRight - bar.x1 < 3 * h;
  return !last && !courtesy && rec.xRight - bar.x1 > h / 2;
}

// Whether the stretch after usable barline u may be the staff's end, holding
// no measure but room for courtesy signs: behind the last barline, or behind
// the one before a barline at the stave's end, more than half a staff height
// before that end. Beyond three staff heights only signs that fill the
// stretch (naturals cancelling a long key, then the new key) close it.
bool MayCloseStave(const StaveRecord& rec, const BarlineBlock& bars, const std::vector<int>& usable, size_t u)
{
  const int h = rec.samples[0].y[4] - rec.samples[0].y[0];
  const int x = bars[usable[u]].x1;
  const bool last = u + 1 == usable.size();
  const bool beforeEnd = u + 2 == usable.size() && bars[usable[u + 1]].x0 >= rec.xRight - h / 4;
  return (last || beforeEnd) && rec.xRight - x > h / 2;
}

bool ClosesStave(const StaveRecord& rec, int barEnd, int signsEnd)
{
  const int h = rec.samples[0].y[4] - rec.samples[0].y[0];
  return rec.xRight - barEnd < 3 * h || signsEnd >= rec.xRight - h / 2;
}

}  // namespace

void PageSymbolStage::RecognizeMeasureStarts(PageContext& ctx)
{
  m_starts.assign(m_signs.size(), {});
  for (size_t k = 0; k < m_signs.size(); ++k) {
    const StaveRecord& rec = ctx.staveTable.records[k];
    const BarlineBlock& bars = ctx.barlineTable.block[k];
    int left = std::max(m_signs[k].SignsEnd(), int(rec.xLeft));
    int key = m_signs[k].key;
    const std::vector<int> usable = UsableBarlines(bars, left);
    for (size_t u = 0; u < usable.size(); ++u) {
      const BarlineEntry& bar = bars[usable[u]];
      if (bar.x1 <= left)
        continue;
      left = bar.x1;
      MeasureStart start{usable[u], {}, key};
      if (OpensMeasure(rec, bars, usable, u)) {
        // A new key or meter stands after a start repeat's dots: the dots
        // are no part of a sign.
        const int from = (bar.kind & kBarRepeatDots) ? PastRepeatDots(ctx, rec, bar.x1, m_work) : bar.x1;
        if (!RecognizeMeasureStartSigns(ctx, rec, from, m_signs[k].clef, key, start.signs, m_work,
                                        bars[usable[u + 1]].x0))
          continue;
      } else {
        // A key changed at the end of a line shows there: a cancel to no key
        // leaves no other trace on the next system. A meter shown there is
        // shown again at the next system's start.
        if (!MayCloseStave(rec, bars, usable, u) ||
            !RecognizeMeasureStartSigns(ctx, rec, bar.x1, m_signs[k].clef, key, start.signs, m_work,
                                        u + 1 < usable.size() ? bars[usable[u + 1]].x0 : INT16_MAX) ||
            start.signs.key == 0 || !ClosesStave(rec, bar.x1, start.signs.End()))
          continue;
        const int count = KeyCount(start.signs.key);
        start.signs.time = 0;
        start.signs.slot[8] = count > 0 ? start.signs.slot[size_t(count)] : start.signs.slot[0];
      }
      if (start.signs.key != 0)
        key = start.signs.key > 0 ? start.signs.key : 0;
      left = std::max(left, start.signs.End());
      m_starts[k].push_back(start);
    }
  }
  // A time change stands where at least a quarter of its system's staves
  // show one at that barline.
  size_t first = 0;
  for (int n : m_systemStaves) {
    const size_t end = std::min(first + size_t(n), m_starts.size());
    for (size_t k = first; k < end; ++k) {
      const StaveRecord& rec = ctx.staveTable.records[k];
      const int h = rec.samples[0].y[4] - rec.samples[0].y[0];
      for (MeasureStart& start : m_starts[k]) {
        if (start.signs.time == 0)
          continue;
        const int x = ctx.barlineTable.block[k][start.bar].x1;
        int agreeing = 0;
        for (size_t t = first; t < end; ++t)
          agreeing += std::any_of(m_starts[t].begin(), m_starts[t].end(), [&](const MeasureStart& o) {
            return o.signs.time != 0 && std::abs(ctx.barlineTable.block[t][o.bar].x1 - x) <= h;
          });
        if (4 * agreeing < n) {
          const int count = KeyCount(start.signs.key);
          start.signs.time = 0;
          start.signs.slot[8] = start.signs.key > 0 && count > 0 ? start.signs.slot[size_t(count)] : start.signs.slot[0];
        }
      }
    }
    first = end;
  }
}

int PageSymbolStage::StoreMeasureStart(ScoreBuffer* score, int stave, const MeasureStart& start)
{
  const MeasureStartSigns& found = start.signs;
  const Rect16 staff = StaffRect(score);
  if (found.key != 0) {
    // A cancel to no key keeps the kind of the key it cancels.
    const int code = found.key > 0 ? found.key : start.keyBefore;
    const int kind = (code & kKeySharps) ? kAccidentalSharp : kAccidentalFlat;
    const int count = found.key > 0 ? KeyCount(found.key) : 0;
    const int at = (found.key > 0 ? found.slot[1].left : found.slot[0].left) - staff.left;
    InsertKeySignatureAtX(score, 0, at, kind, count);
  }
  if (found.time > 0) {
    const Rect16& b = found.slot[8];
    const POINT16 point{int16_t((b.left + b.right) / 2), int16_t((b.top + b.bottom) / 2)};
    InsertTimeSignatureColumn(score, point, found.time >> 8, found.time & 0xff, 0);
  }
  if (found.key != 0 || found.time != 0)
    m_changes.push_back({stave, found.slot[0].left, found.key, found.time});
  return found.End();
}

bool PageSymbolStage::RecognizeMeasures(PageContext& ctx, ScoreBuffer* score)
{
  bool cancelled = false;
  m_memoryMessage = kStrSignsNoMemory;
  RecognizeMeasureStarts(ctx);
  m_memoryMessage = kStrChordsNoMemory;
  ForEachStaff(ctx, score, [&](int stave, int, int) {
    if (cancelled)
      return;
    const StaveRecord& rec = ctx.staveTable.records[size_t(stave)];
    const StaveSigns& signs = m_signs[size_t(stave)];
    const BarlineBlock& bars = ctx.barlineTable.block[size_t(stave)];
    const int h = rec.samples[0].y[4] - rec.samples[0].y[0];
    int32_t io[6] = {rec.xRight, 0, 0, 0, 0, 0};
    StaffLinesAtX(rec, io);
    const int top = std::min<int>(rec.samples[0].y[0], io[1]) - h / 2;
    const int bottom = std::max<int>(rec.samples[0].y[4], io[5]) + h / 2;
    int left = std::max(signs.SignsEnd(), int(rec.xLeft));
    int measure = 1;
    const StaveNeighbours nb = NeighboursOf(ctx.staveTable, stave);
    StaffZones zones;
    PrepareStaffObstacles(ctx, nb, m_area, zones);
    auto region = [&](int right) {
      if (right - left > h / 2) {
        const MeasureRegion m{stave, measure,
                              MakeRect16(left, std::max(top, 0), right, std::min(bottom, ctx.PageH()))};
        std::vector<FoundClefChange> found;
        RecognizeClefChanges(ctx, rec, m.region, score, m_work, &found);
        for (const FoundClefChange& c : found) m_signs[size_t(stave)].clefChanges.push_back(c.box);
        RecognizeMeasure(ctx, score, m);
      }
    };
    const std::vector<MeasureStart>& starts = m_starts[size_t(stave)];
    auto next = starts.begin();
    for (int j : UsableBarlines(bars, left)) {
      const BarlineEntry& bar = bars[j];
      if (bar.x1 <= left)
        continue;
      region(bar.x0);
      left = bar.x1;
      ++measure;
      // Key and time changes open the next measure.
      while (next != starts.end() && next->bar < j) ++next;
      if (next != starts.end() && next->bar == j)
        left = std::max(left, StoreMeasureStart(score, stave, *next));
    }
    // After the last barline a stretch narrower than one and a half staff
    // heights holds no measure, only a courtesy sign for the next system
    // (read as notes, its ink would add a measure). A stave without
    // barlines holds one when it is wider than eight line spacings.
    if (measure > 1 ? rec.xRight - left >= 3 * h / 2 : rec.xRight - left > 8 * int(rec.staffSpace))
      region(rec.xRight);
    RecFixVerticals(score, 0);
    AppendTextCandidates(m_area, ctx.textCandidates);
    cancelled = !ReportStaffProgress(stave + 1, ctx.staveTable.count, kMeasuresProgressFrom, kMeasuresProgressTo);
  });
  return !cancelled;
}
