// The walks of the tempo list over one staff's object stream: derivation of
// entries from the tempo markings, and the measure range of a staff.
#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <vector>

#include "editor/pos_guard.h"
#include "editor/score_session.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "midi_ui/tempo/tempo_records.h"
#include "midi_ui/tempo/tempo_walk.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"

namespace {

constexpr double kRitenutoFactor = 0.35;
constexpr double kAccelerandoFactor = 1.5;
constexpr int kAcceleratingKind = 4;
constexpr int kDeceleratingKind = 8;
constexpr int kTempoWordStep = 30;
constexpr int kRampSteps = 10;
// One ninth: ten steps have nine gaps, so the tenth step reaches the full change.
constexpr double kRampStepFraction = 0.1111111111111111;

// A ritt or acct line whose end record has not come yet, held under its link number with the
// position of its left edge.
struct OpenLine {
  TempoPosition start;
  const uint8_t* record = nullptr;
};

// The same kinds make the anchors in StaffAnchors; the two must be changed together.
bool IsAnchor(int kind)
{
  return kind == kKindBarl || kind == kKindSend || kind == kKindVrte;
}

}  // namespace

// Collects the records up to the last one the head names. The list ends early at a record that is
// shorter than the minimum or runs past the used bytes, so what comes back is always whole
// records. The pointers lead into the staff block itself and last only as long as it stays in
// place.
std::vector<StaffWalkRecord> StaffWalkRecords(const uint8_t* staff)
{
  std::vector<StaffWalkRecord> records;
  if (!staff)
    return records;
  ConstStaffHeadView head(staff);
  int limit = std::min<int>(head.Used(), head.Size() - ConstStaffHeadView::kHeadSize);
  int last = head.Last();
  if (last < 0 || limit <= 0)
    return records;
  const uint8_t* stream = head.Stream();
  // Continuation records ("bea~", "tup~") are shorter than a kind-data
  // head; the views read their missing fields as 0.
  constexpr int kMinLength = int(chord::kMinRecordLength);
  // The minimum length is checked against the limit before the length byte is read. Refusing
  // shorter lengths also keeps a zero length from holding the loop at one offset.
  for (int offset = 0; offset <= last && offset + kMinLength <= limit;) {
    const uint8_t* record = stream + offset;
    int length = record[TempoRecordView::kLength];
    if (length < kMinLength || offset + length > limit)
      break;
    records.push_back({offset, GetObjectType(record), record});
    offset += length;
  }
  return records;
}

// Prepares what the walks share. If no barline is found, hasBarline keeps its initial value and
// the walks give up, as no measure can be named.
StaffWalkStart OpenStaffWalk(const uint8_t* staff)
{
  StaffWalkStart walk;
  walk.records = StaffWalkRecords(staff);
  if (walk.records.empty())
    return walk;
  walk.width = StaffWidth(staff);
  // The staff end closes the last measure the staff reaches.
  walk.staffEndMeasure = CGrCtTempoBuffer::GetStaveMeasureRange(staff).last;
  for (size_t i = 1; i < walk.records.size(); ++i) {
    if (walk.records[i].kind == kKindBarl) {
      // What stands before the first barline belongs to the measure before it: a staff whose first
      // barline is 5 starts in measure 4.
      walk.startMeasure = std::abs(TempoRecordView(walk.records[i].record).BarNumber()) - 1;
      walk.hasBarline = true;
      break;
    }
  }
  return walk;
}

int StaffWidth(const uint8_t* staff)
{
  Rect16 rect = ConstStaffHeadView(staff).Rect();
  return std::max(0, rect.right - rect.left);
}

int AnchorX(const uint8_t* record, int width)
{
  Rect16 rect = TempoRecordView(record).Rect();
  return std::clamp((rect.left + rect.right) / 2, 0, width);
}

// Turns an x between two anchors into a measure and offset. Inside one measure the offsets are
// interpolated directly; across a barline the way goes through time. If the next anchor is not
// later, or both share one x, the last anchor's position is the answer.
TempoPosition InterpolatePosition(const TempoAnchor& last, const TempoAnchor& next, int x)
{
  bool after = next.measure > last.measure || (next.measure == last.measure && next.offset > last.offset);
  int64_t dx = next.x - last.x;
  if (!after || dx == 0)
    return {last.measure, last.offset};
  // A marking left of the last anchor stays in its measure.
  if (next.measure == last.measure) {
    // Adding half of dx rounds to the nearest unit. Offsets 384 at x 100 and 768 at x 200 give 384
    // + 192 = 576 at x 150.
    int64_t offset = last.offset + ((next.offset - last.offset) * (x - last.x) + dx / 2) / dx;
    return {last.measure, std::max<int64_t>(0, offset)};
  }
  int64_t startTime = last.time + last.offset;
  int64_t t = startTime + (((next.time + next.offset) - startTime) * (x - last.x) + dx / 2) / dx;
  int64_t r = std::max<int64_t>(0, t - last.time);
  // Before the first barline the length is 0, and the division below must not be reached.
  if (last.length == 0)
    return {last.measure, r};
  // Whole measures are carried out of the time. From measure 5, offset 768, length 1536 at x 100
  // to barline 7 at time 3072 and x 300, an x of 250 gives r = 2496, which is measure 6, offset
  // 960.
  return {int(last.measure + r / last.length), int64_t(uint64_t(r) % uint64_t(last.length))};
}

int TempoWordBpm(int code)
{
  // Code 4 gives 120; code 0 is raised to 20 and code 12, which would be 360, is held at 300.
  return std::clamp(code * kTempoWordStep, 20, 300);
}

// The code has the numerator in the high byte and the denominator in the low one. True for 2/2,
// 2/4 and the symbol form (numerator 0) with 2 in the low four bits.
bool IsHalfBeatMeter(int code)
{
  int high = (code >> 8) & 0xFF;
  int low = code & 0x0F;
  return (high == 0 && low == 2) || (high == 2 && (low == 2 || low == 4));
}

// Answers the measures as first up to but not including last. Chords, barline 5, chords, barline 6
// gives 4 and 6; more chords after barline 6 make it 4 and 7. Without a barline both stay -1, even
// if there are chords.
CGrCtTempoBuffer::MeasureRange CGrCtTempoBuffer::GetStaveMeasureRange(const uint8_t* staff)
{
  MeasureRange range;
  if (!staff || ConstStaffHeadView(staff).Last() < 0)
    return range;
  bool chordsBefore = false;
  bool chordsAfter = false;
  bool barSeen = false;
  for (const StaffWalkRecord& r : StaffWalkRecords(staff)) {
    TempoRecordView view(r.record);
    if (r.kind == kKindBarl) {
      int n = std::abs(view.BarNumber());
      if (range.first == -1)
        range.first = n;
      range.last = n;
      barSeen = true;
      // Each barline starts the question anew, so only chords behind the last one count.
      chordsAfter = false;
    } else if (r.kind == kKindVrte) {
      chordsAfter = true;
      if (!barSeen)
        chordsBefore = true;
    } else if (r.kind == kKindRitt || r.kind == kKindAcct) {
      range.hasLines = true;
    }
  }
  if (chordsBefore && range.first != -1)
    --range.first;
  if (chordsAfter && range.last != -1)
    ++range.last;
  return range;
}

int CGrCtTempoBuffer::StaffPartNumber(int row) const
{
  ScoreBuffer* score = m_pScoreBuffer;
  if (!score || GetCursorLevel(score, row) < kLevelStaff)
    return -1;
  StaffList list(GetEffectiveStaffList(score, row));
  int index = GetStaffIndex(score, row);
  if (!list || index < 0 || index >= list.Count())
    return -1;
  return list.Entry(index).PartNumber();
}

int CGrCtTempoBuffer::AddMarkingEntry(int part, int measure, uint32_t offset, int tempo, int sign, int* index)
{
  TEMPOENTRY e;
  e.nMeasure = int16_t(measure);
  e.dX = offset;
  e.nValue = int16_t(tempo);
  // Part 5 gives 5 * 8 + 2 = 42, or 170 with the sign bit. Part 17 gives 138, cut to 10, which
  // keeps only its low four bits; e.part holds the whole number.
  e.bFlags = uint16_t(sign * TEMPOENTRY::kSignBit + ((part * 8 + TEMPOENTRY::kOriginMarking) & 127));
  e.part = int16_t(part);
  int at = InsertEntry(e, true);
  if (index)
    *index = at;
  return tempo;
}

// Writes a line as ten step entries and one closing entry, and returns the tempo aimed at, or -1
// without both records. It needs the measure lengths that ScanStave has gathered up to this point.
int CGrCtTempoBuffer::AddTempoRamp(int part, int measure, uint32_t start, const uint8_t* startRecord,
                                   int endMeasure, uint32_t endOffset, const uint8_t* endRecord)
{
  if (!startRecord || !endRecord)
    return -1;
  // Read before any step goes into the list, as the steps would change the answer.
  int d = GetValueAt(measure, start);
  TempoRecordView line(startRecord);
  int kind = GetObjectType(startRecord);
  // An acct line of any other kind keeps this target and gives a level ramp.
  int target = d;
  if (kind == kKindRitt)
    target = std::max<int>(m_nMin, int(std::trunc(d * kRitenutoFactor)));
  else if (kind == kKindAcct && line.LineKind() == kAcceleratingKind)
    target = std::min<int>(m_nMax, int(std::trunc(d * kAccelerandoFactor)));
  else if (kind == kKindAcct && line.LineKind() == kDeceleratingKind)
    target = std::max<int>(m_nMin, int(std::trunc(d * kRitenutoFactor)));
  int diff = target - d;
  uint16_t stepFlags = uint16_t((part & 15) * 8 + TEMPOENTRY::kOriginStep);
  uint16_t endFlags = uint16_t((part & 15) * 8 + TEMPOENTRY::kOriginMarking);
  // A measure whose length has not been recorded counts as 0.
  auto lengthOf = [&](int m) -> int64_t {
    auto found = m_mapMeasureLen.find(m);
    return found != m_mapMeasureLen.end() ? found->second : 0;
  };
  if (endMeasure < measure || (endMeasure == measure && endOffset < start))
    return target;
  int64_t span = 0;
  if (endMeasure == measure) {
    span = int64_t(endOffset) - start;
  } else {
    // The rest of the first measure plus the part used of the last. From measure 5, offset 768 of
    // 1536, to measure 6, offset 384, the span is 1152 and each step is 115.
    span = lengthOf(measure) - start + endOffset;
    for (int m = measure + 1; m < endMeasure; ++m) span += lengthOf(m);
  }
  if (span <= 0)
    return target;
  int64_t step = span / kRampSteps;
  int m = measure;
  int64_t x = start;
  for (int i = 0; i < kRampSteps; ++i) {
    // Carries a step over the barline: in the example above the eighth step is at 768 + 7 * 115 =
    // 1573, which becomes measure 6, offset 37. A measure of length 0 is left only when there is
    // some offset to carry.
    while (m < endMeasure && x >= lengthOf(m) && (x > 0 || lengthOf(m) > 0)) {
      x -= lengthOf(m);
      ++m;
    }
    TEMPOENTRY e;
    e.nMeasure = int16_t(m);
    e.dX = uint32_t(x);
    // From 120 towards 180 the change is 60: step 0 is 120, step 1 is 127, step 3 is 140 and step
    // 9 is 180.
    e.nValue = int16_t(d + int(std::trunc(diff * i * kRampStepFraction + 0.5)));
    e.bFlags = stepFlags;
    e.part = int16_t(part);
    InsertEntry(e, true);
    x += step;
  }
  TEMPOENTRY last;
  last.nMeasure = int16_t(endMeasure);
  last.dX = endOffset;
  // Behind the line the tempo goes back to what it was before it.
  last.nValue = int16_t(d);
  last.bFlags = endFlags;
  last.part = int16_t(part);
  InsertEntry(last, true);
  return target;
}

// In build mode, derives entries from the markings of one staff. It only adds, so the earlier
// derived entries must be removed first, as UpdateFromStave does. A null staff or a negative row
// falls back to the current one.
void CGrCtTempoBuffer::ScanStave(const uint8_t* staff, int row, int mode, int first, int end)
{
  if (!staff)
    staff = m_lpStave;
  if (row < 0)
    row = m_nCursor;
  // Handled before the cursor checks, since drawing the curve needs no cursor.
  if (mode == kCurveMode) {
    ScanStaveCurve(staff);
    return;
  }
  if (!staff || !m_pScoreBuffer || GetCursorLevel(m_pScoreBuffer, row) < kLevelStaff)
    return;
  int part = std::max(0, StaffPartNumber(row));
  const StaffWalkStart walk = OpenStaffWalk(staff);
  const std::vector<StaffWalkRecord>& records = walk.records;
  const int width = walk.width;
  const int staffEndMeasure = walk.staffEndMeasure;
  m_mapMeasureLen.clear();
  std::unordered_map<int, OpenLine> openLines;
  if (!walk.hasBarline)
    return;
  // The range is half-open, and a negative bound leaves that side open.
  auto inRange = [&](int m) { return (first < 0 || m >= first) && (end < 0 || m < end); };

  // Walk state: M is the current measure, X the offset in it, T the time at which it starts, L its
  // length and C the meter in force.
  int M = walk.startMeasure;
  int64_t X = 0;
  int64_t T = 0;
  int64_t L = 0;
  int C = 0;
  int lastBarNumber = 0;
  TempoAnchor lastAnchor{0, M, 0, 0, 0};

  // The anchor after record i, placed from the walk state at i.
  auto nextAnchor = [&](size_t i, TempoAnchor* out) {
    for (size_t j = i + 1; j < records.size(); ++j) {
      int kind = records[j].kind;
      if (!IsAnchor(kind))
        continue;
      TempoRecordView view(records[j].record);
      int measure = kind == kKindBarl ? std::abs(view.BarNumber()) : kind == kKindSend ? staffEndMeasure : M;
      int64_t offset = kind == kKindVrte ? int64_t(view.ChordOffset()) : 0;
      int64_t time = measure > M ? T + int64_t(measure - M) * L : T;
      *out = TempoAnchor{AnchorX(records[j].record, width), measure, offset, time, L};
      return true;
    }
    return false;
  };
  auto positionOf = [&](size_t i, int x, TempoPosition* out) {
    TempoAnchor next;
    if (!nextAnchor(i, &next))
      return false;
    *out = InterpolatePosition(lastAnchor, next, x);
    return true;
  };

  for (size_t i = 1; i < records.size(); ++i) {
    const uint8_t* record = records[i].record;
    TempoRecordView view(record);
    const int kind = records[i].kind;
    if (kind == kKindBarl || kind == kKindSend) {
      // The length of the measure being left has to be saved before L takes the new one.
      m_mapMeasureLen[M] = L;
      int n = kind == kKindBarl ? view.BarNumber() : staffEndMeasure;
      int measure = std::abs(n);
      if (measure > M)
        T += int64_t(measure - M) * L;
      M = measure;
      X = 0;
      if (kind == kKindBarl) {
        L = view.BarLength();
        C = view.BarMeter();
        lastBarNumber = n;
      }
      lastAnchor = TempoAnchor{AnchorX(record, width), M, 0, T, L};
      continue;
    }
    if (kind == kKindVrte) {
      X = view.ChordOffset();
      lastAnchor = TempoAnchor{AnchorX(record, width), M, X, T, L};
      continue;
    }
    // Changing to a half-beat meter halves the tempo and changing back doubles it: 120 becomes 60
    // when 4/4 turns into 2/2, and 120 again on the return.
    if (kind == kKindTmsg) {
      int code = view.MeterCode();
      if (inRange(M) && IsHalfBeatMeter(code) != IsHalfBeatMeter(C)) {
        // Looks just before the signature, so an entry at its own position does not count. At the
        // start of a measure, the large offset takes in the entries of the measure before.
        int before = X > 0 ? GetValueAt(M, uint32_t(X - 1)) : GetValueAt(M - 1, 65535);
        int tempo = IsHalfBeatMeter(code) ? std::max<int>(m_nMin, (before + 1) / 2)
                                          : std::min<int>(m_nMax, before * 2);
        AddMarkingEntry(part, M, uint32_t(X), tempo, lastBarNumber < 0 ? 1 : 0, nullptr);
      }
      // Under a negative barline number, or before the first barline, C keeps the meter it had.
      if (lastBarNumber > 0)
        C = code;
      continue;
    }
    // Tested only here because barlines, chords and meters must be followed from the staff's start
    // for the state to be right inside the range.
    if (!inRange(M))
      continue;
    TempoPosition at;
    switch (kind) {
      case kKindTemp:
        if (positionOf(i, AnchorX(record, width), &at))
          AddMarkingEntry(part, at.measure, uint32_t(at.offset), TempoWordBpm(view.TempoWord()), 0, nullptr);
        break;
      case kKindTemk:
        if (positionOf(i, AnchorX(record, width), &at))
          AddMarkingEntry(part, at.measure, uint32_t(at.offset), MarkTempo(record), 0, nullptr);
        break;
      case kKindRitt:
      case kKindAcct:
        if (positionOf(i, std::clamp<int>(view.Rect().left, 0, width), &at))
          openLines[view.LineLink()] = OpenLine{at, record};
        break;
      case kKindRittEnd:
      case kKindAcctEnd: {
        // A line whose start was not opened, for instance because it lay outside the range, makes
        // no ramp.
        auto found = openLines.find(view.SpanStart());
        if (found == openLines.end())
          break;
        // The ramp ends at the right edge of the start record's rectangle; the end record only
        // gives the place in the stream to interpolate from.
        int x = std::clamp<int>(TempoRecordView(found->second.record).Rect().right, 0, width);
        if (!positionOf(i, x, &at))
          break;
        m_mapMeasureLen[at.measure] = at.offset;
        AddTempoRamp(part, found->second.start.measure, uint32_t(found->second.start.offset),
                     found->second.record, at.measure, uint32_t(at.offset), record);
        break;
      }
      default:
        break;
    }
  }
}

// The tempo of a metronome marking in quarter notes per minute, held between the list's limits.
// The length is checked first so that the span handed over does not reach past the record.
int CGrCtTempoBuffer::MarkTempo(const uint8_t* record) const
{
  if (!m_pScore)
    return m_nDefault;
  CTemkObj mark;
  if (TempoRecordView(record).Length() < CTemkObj::kSize ||
      !mark.AttachDetached(std::span<uint8_t>(const_cast<uint8_t*>(record), CTemkObj::kSize)))
    return m_nDefault;
  int bpm = mark.GetQuarterBpm();
  // A beat unit without a length gives no tempo: the default stands in.
  if (bpm <= 0)
    return m_nDefault;
  return std::clamp<int>(bpm, m_nMin, m_nMax);
}

void CGrCtTempoBuffer::UpdateFromStave(const uint8_t* staff, int part, int row, int first, int end, int sign)
{
  MeasureRange range = GetStaveMeasureRange(staff);
  if (range.hasLines) {
    // A line's ramp spans measures outside the range asked for.
    first = range.first;
    end = range.last < 0 ? -1 : range.last + 1;
  }
  // Old derived entries go first, or the scan would read them back as the tempo in force. The
  // removal uses the part given while the scan takes its part from the row, so both must mean the
  // same staff.
  RemoveEntries(first, end, true, part, sign);
  ScanStave(staff, row, kBuildMode, first, end);
  IndexMeasures();
}

// Moves entries along with their barlines when measures are renumbered. A nonzero phase notes each
// barline's number under its link; phase 0 reads the numbers again and compares. Links stay the
// same while numbers change, so they tie the two passes together.
void CGrCtTempoBuffer::RenumberMeasures(int partIndex, int phase)
{
  ScoreBuffer* score = m_pScoreBuffer;
  if (!m_pScore || !score)
    return;
  constexpr int kRow = 3;
  if (phase)
    m_mapBarlines.clear();
  ScopedCurrentScore current(m_pScore->m_pEngine);
  bool reached = false;
  {
    CScorePosGuard guard(m_pScore, kRow, false);
    ResetCursor(score, kRow);
    reached = SeekPart(score, kRow, partIndex) != 0;
    ClosePage(score, kRow);
    while (reached && SeekPage(score, kRow, kNextIndex)) {
      CloseSystem(score, kRow);
      while (SeekSystem(score, kRow, kNextIndex)) {
        // Only staff 0 of each system is read for the numbers.
        if (!SeekStaff(score, kRow, 0))
          continue;
        for (const StaffWalkRecord& r : StaffWalkRecords(CursorBlock(score, kRow, kLevelStaff))) {
          TempoRecordView view(r.record);
          int n = view.BarNumber();
          if (r.kind != kKindBarl || n <= 0)
            continue;
          if (phase) {
            m_mapBarlines[view.BarLink()] = uint32_t(n) << 16;
          } else if (auto found = m_mapBarlines.find(view.BarLink()); found != m_mapBarlines.end()) {
            // The old number stays in the high half and the new one goes in the low half: 12
            // becoming 13 is 0x000C000D.
            found->second = (found->second & 0xFFFF0000u) | uint32_t(n & 0xFFFF);
          }
        }
        CloseStaff(score, kRow);
      }
      CloseSystem(score, kRow);
    }
  }
  if (!reached || phase)
    return;
  // Old measure number to new; the entries of a measure whose number went
  // down move as well, so none stays under a number its barline left.
  std::unordered_map<int, int> moves;
  for (const auto& [link, numbers] : m_mapBarlines) {
    int before = int(numbers >> 16);
    int after = int(numbers & 0xFFFF);
    // A new number of 0 means the link was not met again; entries of that measure keep their
    // number.
    if (before != 0 && after != 0 && after != before)
      moves[before] = after;
  }
  bool moved = false;
  // Each entry is looked up once by its old number, so with 12 to 13 and 13 to 14 an entry of
  // measure 12 does not slide on to 14.
  for (TEMPOENTRY& e : m_aEntries) {
    auto found = moves.find(e.nMeasure);
    if (found == moves.end())
      continue;
    e.nMeasure = int16_t(found->second);
    moved = true;
  }
  if (!moved)
    return;
  std::vector<TEMPOENTRY> entries;
  entries.swap(m_aEntries);
  // New numbers can upset the order that the other methods count on. The stable sort keeps entries
  // at one position in their earlier sequence.
  std::stable_sort(entries.begin(), entries.end(), [](const TEMPOENTRY& a, const TEMPOENTRY& b) {
    return a.nMeasure != b.nMeasure ? a.nMeasure < b.nMeasure : a.dX < b.dX;
  });
  for (const TEMPOENTRY& e : entries) InsertEntry(e, false);
  IndexMeasures();
  StoreEntries();
}
