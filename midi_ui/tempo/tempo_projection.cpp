// The projection of the tempo list onto one staff as a curve of points for
// the tempo graph, and the writing back of an edited curve.
#include <algorithm>
#include <cmath>

#include "editor/pos_guard.h"
#include "editor/score_session.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "midi_ui/tempo/tempo_records.h"
#include "midi_ui/tempo/tempo_walk.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace {

// The cursor row used to look through earlier systems. A caller's own row is not moved by the
// search.
constexpr int kCursorRowForSearch = 3;
// Must stay equal to the constant of the same name in tempo_staff_walk.cpp: AddTempoRamp makes ten
// step entries for a line, and ScanStaveCurve spreads up to ten over that line's rectangle.
constexpr int kRampSteps = 10;

// Strict: two equal positions are not after each other in either order, which placeUpTo relies on
// to tell entries at an anchor from those it has passed.
bool PositionAfter(int measureA, int64_t offsetA, int measureB, int64_t offsetB)
{
  return measureA > measureB || (measureA == measureB && offsetA > offsetB);
}

}  // namespace

// Gives each barline, chord and staff end its x, its measure and offset, and the running time at
// which its measure starts. With barline 5 (length 1536) at time 0, a chord at offset 384 has time
// 0 and offset 384, and barline 6 has time 1536. Without a barline no measure is known and the
// result is empty.
std::vector<TempoAnchor> StaffAnchors(const StaffWalkStart& walk)
{
  std::vector<TempoAnchor> anchors;
  const std::vector<StaffWalkRecord>& records = walk.records;
  if (!walk.hasBarline)
    return anchors;
  const int width = walk.width;
  const int staffEndMeasure = walk.staffEndMeasure;
  int measure = walk.startMeasure;
  int64_t time = 0;
  int64_t length = 0;
  for (size_t i = 1; i < records.size(); ++i) {
    const int kind = records[i].kind;
    TempoRecordView view(records[i].record);
    if (kind == kKindBarl || kind == kKindSend) {
      int next = kind == kKindBarl ? std::abs(view.BarNumber()) : staffEndMeasure;
      // A jump in the numbers counts every measure skipped, all at the length in force: from 5 to
      // 8 adds three lengths. A number that stays or goes down adds nothing, so time never runs
      // backwards. Before the first barline the length is 0.
      if (next > measure)
        time += int64_t(next - measure) * length;
      measure = next;
      if (kind == kKindBarl)
        length = view.BarLength();
      anchors.push_back({AnchorX(records[i].record, width), measure, 0, time, length});
    } else if (kind == kKindVrte) {
      anchors.push_back(
          {AnchorX(records[i].record, width), measure, int64_t(view.ChordOffset()), time, length});
    }
  }
  return anchors;
}

void CGrCtTempoBuffer::SetStaveOnCursor(const uint8_t* staff, int row, uint32_t packedAddress)
{
  m_nCursor = row;
  SetStave(staff, packedAddress);
}

void CGrCtTempoBuffer::SetStave(const uint8_t* staff, uint32_t packedAddress)
{
  if (!m_pScore || !staff)
    return;
  if (!m_pScoreBuffer)
    AttachScore(m_pScore, 1);
  // The staff is compared by address only, so a staff edited in place is read again only after
  // ReleaseStave.
  if (staff == m_lpStave)
    return;
  m_dwScorePos = packedAddress;
  m_lpStave = staff;
  MeasureRange range = GetStaveMeasureRange(staff);
  m_nFirstBarLn = range.first;
  m_nLastBarLn = range.last;
  // A staff without a barline has no range of its own. Its first measure is worked out from the
  // systems before it and it counts as one measure, which keeps the half-open range from being
  // empty.
  if (m_nFirstBarLn == -1) {
    m_nFirstBarLn = FirstMeasureFromPreviousSystems(packedAddress);
    m_nLastBarLn = m_nFirstBarLn + 1;
  }
  m_nOrigin = 0;
  m_nWidth = int16_t(StaffWidth(staff));
  BuildCurve();
}

// Walks back system by system, on the same part and staff, until one with a barline turns up. The
// address packs part, page, system and staff into one byte each, from the top down. Reaching the
// front of the score or failing a seek answers 1.
int CGrCtTempoBuffer::FirstMeasureFromPreviousSystems(uint32_t packedAddress)
{
  ScoreBuffer* score = m_pScoreBuffer;
  if (!score)
    return 1;
  ScopedCurrentScore current(m_pScore->m_pEngine);
  CScorePosGuard guard(m_pScore, kCursorRowForSearch, false);
  m_nCursor = kCursorRowForSearch;
  const int part = int(packedAddress >> 24) & 0xFF;
  int page = int(packedAddress >> 16) & 0xFF;
  int system = int(packedAddress >> 8) & 0xFF;
  const int staff = int(packedAddress) & 0xFF;
  for (int steps = 1;; ++steps) {
    if (system > 0) {
      --system;
    } else {
      // The last system of the page before.
      do {
        if (--page < 0)
          return 1;
        ResetCursor(score, kCursorRowForSearch);
        if (!SeekPart(score, kCursorRowForSearch, part) || !SeekPage(score, kCursorRowForSearch, page))
          return 1;
        // A page without systems gives -1 here, which sends the loop on to the page before it.
        system = GetSystemCount(score, kCursorRowForSearch) - 1;
      } while (system < 0);
    }
    if (!GoToPosition(score, kCursorRowForSearch, part, page, system, staff, 0, false))
      return 1;
    MeasureRange range = GetStaveMeasureRange(CursorBlock(score, kCursorRowForSearch, kLevelStaff));
    if (range.last != -1)
      return range.last + steps;
  }
}

int CGrCtTempoBuffer::BuildCurve()
{
  if (!CGrCtValueBuffer::BuildCurve())
    return 0;
  if (!m_lpStave || m_nFirstBarLn == -1 || m_nLastBarLn == -1)
    return 0;
  // Must come before the scan, which begins at the entry chosen here.
  FindStartEntry();
  ScanStave(m_lpStave, m_nCursor, kCurveMode, -1, -1);
  return 1;
}

// Finds the tempo in force where the staff begins. The list must be in measure order, as the count
// of earlier entries is used as an index. With entries in measures 1, 3 and 9 and a staff from
// measure 5, two lie before, so the walk starts at index 1 and the start value is that of measure
// 3. Testing for 0 first also keeps back() off an empty list.
void CGrCtTempoBuffer::FindStartEntry()
{
  if (!m_lpStave || !m_pCurve || m_pCurve->Count() > 0)
    return;
  int before = int(std::count_if(m_aEntries.begin(), m_aEntries.end(),
                                 [&](const TEMPOENTRY& e) { return e.nMeasure < m_nFirstBarLn; }));
  if (before == 0) {
    m_nStartEntry = 0;
    m_pCurve->m_nStartValue = m_nDefault;
  } else if (before < EntryCount()) {
    m_nStartEntry = before - 1;
    m_pCurve->m_nStartValue = m_aEntries[size_t(before - 1)].nValue;
  } else {
    m_nStartEntry = -1;
    m_pCurve->m_nStartValue = m_aEntries.back().nValue;
  }
}

// Runs through the staff's records and the entry list side by side. Stored entries get an x from
// their time between two anchors, while derived ones take the x of the marking that made them, so
// derived entries must stand in the list in the order of their markings.
void CGrCtTempoBuffer::ScanStaveCurve(const uint8_t* staff)
{
  if (!staff || !m_pCurve)
    return;
  const StaffWalkStart walk = OpenStaffWalk(staff);
  if (!walk.hasBarline)
    return;
  const std::vector<StaffWalkRecord>& records = walk.records;
  const int width = walk.width;
  std::vector<TempoAnchor> anchors = StaffAnchors(walk);
  TempoAnchor last{0, walk.startMeasure, 0, 0, 0};
  size_t nextAnchor = 0;
  size_t k = size_t(std::max(0, m_nStartEntry));

  // Places the entries the walk has passed (inclusive: also those at the
  // anchor) by their time between the anchor before and the one reached.
  auto placeUpTo = [&](const TempoAnchor& current, bool inclusive) {
    const int64_t t0 = last.time + last.offset;
    const int64_t t1 = current.time + current.offset;
    while (k < m_aEntries.size()) {
      const TEMPOENTRY& e = m_aEntries[k];
      bool passed = inclusive ? !PositionAfter(e.nMeasure, e.dX, current.measure, current.offset)
                              : PositionAfter(current.measure, current.offset, e.nMeasure, e.dX);
      if (!passed)
        break;
      // With the anchor before at x 100, measure 5, time 0, length 1536, and barline 6 at x 300,
      // time 1536, an entry at offset 384 of measure 5 gets t = 384 and x = 100 + 384 * 200 / 1536
      // = 150.
      int64_t t = last.time + e.dX + int64_t(e.nMeasure - last.measure) * last.length;
      int64_t x = t1 == t0 ? last.x : last.x + (t - t0) * (current.x - last.x) / (t1 - t0);
      if (t0 <= t && t <= t1 && x >= 0 && x <= width)
        m_pCurve->AddPointAt(double(x), e.nValue, e.bFlags & 0xFF);
      // An entry outside the stretch is passed over as well, without a point, so that it cannot
      // hold up those behind it.
      ++k;
    }
  };

  TempoAnchor beforeLast = last;
  for (size_t i = 1; i < records.size(); ++i) {
    const int kind = records[i].kind;
    TempoRecordView view(records[i].record);
    // These kinds, and the start at record 1, must match StaffAnchors: the anchors are taken by
    // count, one for each such record.
    if (kind == kKindBarl || kind == kKindSend || kind == kKindVrte) {
      if (nextAnchor < anchors.size()) {
        // Exclusive, so an entry exactly at the anchor is left for a marking that follows the
        // anchor record.
        placeUpTo(anchors[nextAnchor], false);
        beforeLast = last;
        last = anchors[nextAnchor++];
      }
      continue;
    }
    if (kind == kKindTemp || kind == kKindTemk) {
      if (k < m_aEntries.size() && !m_aEntries[k].IsStored()) {
        m_pCurve->AddPointAt(AnchorX(records[i].record, width), m_aEntries[k].nValue,
                             m_aEntries[k].bFlags & 0xFF);
        ++k;
      }
    } else if (kind == kKindRitt || kind == kKindAcct) {
      Rect16 rect = view.Rect();
      // A line from x 100 to 300 has a step of 20 and puts its points at 100, 120 and so on up to
      // 280.
      int step = (rect.right - rect.left) / kRampSteps;
      for (int s = 0;
           s < kRampSteps && k < m_aEntries.size() && m_aEntries[k].Origin() == TEMPOENTRY::kOriginStep;
           ++s, ++k) {
        int x = std::clamp(rect.left + s * step, 0, width);
        m_pCurve->AddPointAt(x, m_aEntries[k].nValue, m_aEntries[k].bFlags & 0xFF);
      }
    }
  }
  // What is left at the staff end is placed against the last two anchors.
  TempoAnchor end = last;
  last = beforeLast;
  placeUpTo(end, true);
}

void CGrCtTempoBuffer::ReleaseStave()
{
  if (m_pCurve)
    m_pCurve->RemoveAll();
  m_lpStave = nullptr;
  m_nFirstBarLn = m_nLastBarLn = -1;
  m_nStartEntry = -1;
  // One below the lowest tempo, so it cannot equal a value in range.
  m_nCurrent = int16_t(m_nMin - 1);
  m_dwScorePos = 0xFFFFFFFF;
}

void CGrCtTempoBuffer::ApplyCurve(const CGrCtCurve& curve)
{
  if (!m_pScore || !m_lpStave)
    return;
  if (!m_pCurve)
    m_pCurve = std::make_unique<CGrCtCurve>();
  m_pCurve->CopyFrom(curve);
  // Takes out stored and derived entries alike. Only points with origin 0 are put back below;
  // UpdateFromStave derives the others again from the markings.
  std::erase_if(m_aEntries, [&](const TEMPOENTRY& e) {
    return e.nMeasure >= m_nFirstBarLn && e.nMeasure < m_nLastBarLn;
  });
  std::vector<TempoAnchor> anchors = StaffAnchors(OpenStaffWalk(m_lpStave));
  // The walk starts at the staff's left edge, where the first anchor's
  // position is already in force: a point at or before the first barline or
  // chord (the tempo the system starts with, or one drawn over the clef)
  // belongs there.
  if (!anchors.empty()) {
    TempoAnchor start = anchors.front();
    start.x = 0;
    anchors.insert(anchors.begin(), start);
  }
  size_t current = 0;
  // The anchor index only moves forward, so the points must come in ascending x.
  for (const GRCTPOINT& point : curve.Points()) {
    if (point.flags & TEMPOENTRY::kOriginMask)
      continue;
    const int x = int(std::lround(point.x));
    while (current < anchors.size() && anchors[current].x < x) ++current;
    if (current >= anchors.size())
      break;  // the stream ended before an anchor reached the point
    // A point on an anchor takes its position: the length of a measure the
    // staff opens in without a barline is unknown, so no time runs up to it.
    const TempoAnchor& reached = anchors[current];
    TempoPosition at = current == 0 || reached.x == x ? TempoPosition{reached.measure, reached.offset}
                                                      : InterpolatePosition(anchors[current - 1], reached, x);
    TEMPOENTRY e;
    e.nMeasure = int16_t(at.measure);
    e.dX = uint32_t(std::max<int64_t>(0, at.offset));
    e.nValue = int16_t(std::clamp<int>(point.value, m_nMin, m_nMax));
    // The edited mark matters only for the choice below and is not kept in the entry.
    e.bFlags = uint16_t(point.flags & ~TEMPOENTRY::kEditedBit);
    // Two points can round to one position, and a point on the closing barline falls in a measure
    // that was not erased. The entry already there then stays, unless the new point was edited.
    auto same = std::find_if(m_aEntries.begin(), m_aEntries.end(), [&](const TEMPOENTRY& other) {
      return other.nMeasure == e.nMeasure && other.dX == e.dX;
    });
    if (same == m_aEntries.end())
      InsertEntry(e, false);
    else if (point.flags & TEMPOENTRY::kEditedBit)
      *same = e;
  }
  IndexMeasures();
  StoreEntries();
  // Comes last, since it resets the measure range and the staff used above. The staff has to be
  // set again before another curve can be applied.
  ReleaseStave();
}

void CGrCtTempoBuffer::CopyFrom(const CGrCtTempoBuffer& other)
{
  if (&other == this)
    return;
  m_nOrigin = other.m_nOrigin;
  m_nWidth = other.m_nWidth;
  m_nDefault = other.m_nDefault;
  m_nMin = other.m_nMin;
  m_nMax = other.m_nMax;
  m_nCurrent = other.m_nCurrent;
  if (other.m_lpStave)
    SetStave(other.m_lpStave, other.m_dwScorePos);
  else
    ReleaseStave();
  m_aEntries = other.m_aEntries;
  IndexMeasures();
}

void CGrCtTempoBuffer::CopyCurveTo(CGrCtCurve& curve) const
{
  // Without a curve the target keeps its old points; it is not emptied.
  if (!m_pCurve)
    return;
  curve.RemoveAll();
  for (const GRCTPOINT& point : m_pCurve->Points()) curve.AddPoint(point);
  curve.m_nStartValue = m_pCurve->m_nStartValue;
}
