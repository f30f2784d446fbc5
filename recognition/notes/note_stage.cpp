#include "recognition/notes/note_stage.h"

#include <algorithm>
#include <cmath>

#include "recognition/notes/beam_profiles.h"
#include "recognition/notes/chord_writer.h"
#include "recognition/notes/cross_staff_beams.h"
#include "recognition/notes/curve_pass.h"
#include "recognition/notes/dot_columns.h"
#include "recognition/notes/flags.h"
#include "recognition/notes/grace_notes.h"
#include "recognition/notes/head_width.h"
#include "recognition/notes/measure_rests.h"
#include "recognition/notes/recognised_beams.h"
#include "recognition/notes/rests.h"
#include "recognition/notes/tuplets.h"
#include "recognition/notes/voice_time.h"
#include "recognition/notes/voices.h"
#include "recognition/page/rect16_list.h"
#include "recognition/page/staves.h"
#include "recognition/symbols/clef_changes.h"
#include "recognition/symbols/key_signatures.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace {

int TopLine(const StaveRecord& s)
{
  int y = s.samples[0].y[0];
  for (int i = 1; i < std::clamp(int(s.sampleCount), 1, kStaveSampleMax); ++i) y = std::min<int>(y, s.samples[i].y[0]);
  return y;
}

int BottomLine(const StaveRecord& s)
{
  int y = s.samples[0].y[4];
  for (int i = 1; i < std::clamp(int(s.sampleCount), 1, kStaveSampleMax); ++i) y = std::max<int>(y, s.samples[i].y[4]);
  return y;
}

// The unmarked tuplets of a measure whose two voices meet only in columns
// of both stem directions: the measure is read as one line, each column
// taking the time of its upper chord (a voice that sounds with the other
// only there rests unseen in between).
std::vector<RecognizedTuplet> InferTupletsThroughColumns(const std::vector<RecognizedChord>& chords,
                                                         const std::vector<uint8_t>& beamLevels,
                                                         const std::vector<RecognizedRest>& rests,
                                                         const std::vector<RecognizedTuplet>& tuplets,
                                                         const StaveGeometry& geo, const ChordParams& params,
                                                         int meter, int beat)
{
  bool paired = false;
  std::vector<RecognizedChord> line;
  std::vector<uint8_t> lineLevels;
  std::vector<size_t> source;
  std::vector<size_t> lineOf(chords.size(), chords.size());
  for (const VoiceColumn& c : SplitVoices(chords, geo, paired, params)) {
    const size_t i = c.source.front();
    lineOf[i] = line.size();
    source.push_back(i);
    line.push_back(c.stems.front());
    lineLevels.push_back(i < beamLevels.size() ? beamLevels[i] : 0);
  }
  if (!std::is_sorted(source.begin(), source.end()))
    return {};
  std::vector<RecognizedTuplet> marked;
  for (RecognizedTuplet t : tuplets) {
    if (t.first >= chords.size() || t.last >= chords.size() || lineOf[t.first] == chords.size() ||
        lineOf[t.last] == chords.size())
      return {};
    t.first = lineOf[t.first];
    t.last = lineOf[t.last];
    marked.push_back(t);
  }
  std::vector<RecognizedTuplet> out = InferUnmarkedTuplets(line, lineLevels, rests, marked, meter, beat);
  for (RecognizedTuplet& t : out) {
    t.first = source[t.first];
    t.last = source[t.last];
  }
  return out;
}

// One voice of a measure of two: the chords whose stems point its way (up
// for voice 0) and the rests raised or lowered to its side, with the index
// of each in the measure's lists, and the boxes of the other voice's
// symbols.
struct VoiceOfMeasure {
  std::vector<RecognizedChord> chords;
  std::vector<uint8_t> beamLevels;
  std::vector<RecognizedRest> rests;
  std::vector<size_t> chordIndex, restIndex;
  std::vector<Rect16> otherInk;
};

VoiceOfMeasure TakeVoice(const std::vector<RecognizedChord>& chords, const std::vector<uint8_t>& beamLevels,
                         const std::vector<RecognizedRest>& rests, const StaveGeometry& geo, int voice)
{
  VoiceOfMeasure v;
  for (size_t i = 0; i < chords.size(); ++i) {
    if (chords[i].up != (voice == 0)) {
      v.otherInk.push_back(chords[i].box);
      continue;
    }
    v.chords.push_back(chords[i]);
    v.beamLevels.push_back(i < beamLevels.size() ? beamLevels[i] : 0);
    v.chordIndex.push_back(i);
  }
  for (size_t i = 0; i < rests.size(); ++i) {
    if (VoiceOfRest(rests[i], geo) != voice) {
      v.otherInk.push_back(rests[i].box);
      continue;
    }
    v.rests.push_back(rests[i]);
    v.restIndex.push_back(i);
  }
  return v;
}

// The tuplet of a voice's lists in the measure's lists.
RecognizedTuplet TupletOfMeasure(RecognizedTuplet t, const VoiceOfMeasure& v, int voice)
{
  t.first = v.chordIndex[t.first];
  t.last = v.chordIndex[t.last];
  for (size_t& r : t.rests) r = v.restIndex[r];
  t.voice = voice;
  return t;
}

// The columns of the stave's sure barlines, with a margin: no chord stands
// there.
std::vector<std::pair<int, int>> BarlineColumns(const PageContext& ctx, int k)
{
  std::vector<std::pair<int, int>> columns;
  const BarlineBlock& bars = ctx.barlineTable.block[size_t(k)];
  const int margin = std::max(2, ctx.U() / 2);
  for (int j = 1; j < bars.Next(); ++j)
    if (bars[j].kind != 0 && !(bars[j].kind & kBarDoubtful))
      columns.emplace_back(bars[j].x0 - margin, bars[j].x1 + margin);
  return columns;
}

}  // namespace

int SkipUnreadTimeSignature(const StaffBand& band, const StaveGeometry& geo, int x)
{
  const int s = geo.space, t = geo.thickness / 2 + 1;
  auto halfInked = [&](int cx, int from, int to) {
    double y[5];
    geo.LinesAt(cx, y);
    int ink = 0;
    for (int line = from; line < to; ++line)
      ink += band.Count(cx, int(y[line]) + t + 1, cx + 1, int(y[line + 1]) - t);
    return ink > 0;
  };
  int cx = x;
  while (cx < x + 2 * s && !(halfInked(cx, 0, 2) && halfInked(cx, 2, 4))) ++cx;
  if (cx >= x + 2 * s)
    return x;
  // The block ends at the first column holding no more than the lines.
  const int lineInk = int(geo.stave->lineInk);
  auto inked = [&](int column) {
    double y[5];
    geo.LinesAt(column, y);
    return band.Count(column, int(y[0]) - t, column + 1, int(y[4]) + t + 1) > lineInk + 1;
  };
  int end = cx;
  while (end < cx + 3 * s && inked(end)) ++end;
  const int width = end - cx;
  // Two digits (or a C) reach into the staff's top and bottom spaces; a
  // flagged rest opening the measure stands in its middle ones.
  bool top = false, bottom = false;
  for (int c = cx; c < end; ++c) {
    top = top || halfInked(c, 0, 1);
    bottom = bottom || halfInked(c, 3, 4);
  }
  return width >= s / 2 && width <= 5 * s / 2 && top && bottom ? end + 1 : x;
}

// Rows a fraction of the gap between an upper and a lower stave away from
// each side of it, taken at the columns where they lie furthest out.
struct GapEdges {
  int eighthBelow = 0, quarterBelow = 0;  // from the upper stave's bottom line
  int eighthAbove = 0, quarterAbove = 0;  // from the lower stave's top line
};

GapEdges GapBetween(const StaveRecord& upper, const StaveRecord& lower)
{
  GapEdges e;
  e.eighthBelow = e.quarterBelow = INT32_MAX;
  e.eighthAbove = e.quarterAbove = INT32_MIN;
  const int n = std::clamp(int(lower.sampleCount), 1, kStaveSampleMax);
  const int m = std::clamp(int(upper.sampleCount), 1, kStaveSampleMax);
  auto measure = [&](int bottom, int top) {
    const int gap = top - bottom;
    e.eighthBelow = std::min(e.eighthBelow, bottom + gap / 8);
    e.quarterBelow = std::min(e.quarterBelow, bottom + gap / 4);
    e.eighthAbove = std::max(e.eighthAbove, top - gap / 8);
    e.quarterAbove = std::max(e.quarterAbove, top - gap / 4);
  };
  for (int i = 0; i < n; ++i) {
    int32_t io[6] = {lower.samples[i].x};
    StaffLinesAtX(upper, io);
    measure(io[5], lower.samples[i].y[0]);
  }
  for (int i = 0; i < m; ++i) {
    int32_t io[6] = {upper.samples[i].x};
    StaffLinesAtX(lower, io);
    measure(upper.samples[i].y[4], io[1]);
  }
  return e;
}

void LoadStaveBand(PageContext& ctx, int k, StaffBand& band, BandTables tables)
{
  const StaveTable& st = ctx.staveTable;
  const StaveRecord& stave = st.records[size_t(k)];
  const int s = StaveGeometry(stave).space;
  int top = TopLine(stave) - 20 * s, bottom = BottomLine(stave) + 20 * s;
  // An eighth of the gap to a neighbouring stave is left to it, and a
  // quarter is its own: beams in the gap close to a stave may be the other
  // stave's.
  // The gap is measured column by column: on a turned page the two staves'
  // extremes lie at opposite ends and leave a narrower gap than any column
  // has, which cut beams close to the neighbour out of the band.
  int ownTop = top, ownBottom = bottom;
  if (k > 0) {
    const GapEdges edges = GapBetween(st.records[size_t(k - 1)], stave);
    top = std::max(top, edges.eighthBelow);
    ownTop = std::max(ownTop, edges.quarterBelow);
  }
  if (k + 1 < st.count) {
    const GapEdges edges = GapBetween(stave, st.records[size_t(k + 1)]);
    bottom = std::min(bottom, edges.eighthAbove);
    ownBottom = std::min(ownBottom, edges.quarterAbove);
  }
  band.Load(ctx, stave.xLeft, top, stave.xRight + 1, bottom, tables);
  band.SetOwnRows(ownTop, ownBottom);
}

std::vector<RecognizedChord> RecognizeChordsBetween(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                    bool skipTime, const std::vector<std::pair<int, int>>& skip,
                                                    const ChordParams& p)
{
  if (skipTime)
    x0 = SkipUnreadTimeSignature(band, geo, x0);
  std::vector<RecognizedChord> chords = RecognizeChordsInRegion(band, geo, x0, x1, skip, p);
  const std::vector<WholeHeadSpot> spots = ScanWholeHeads(band, geo, x0, x1, p);
  DropRingSides(chords, FindStemlessHeads(band, geo, spots, skip, {}, p));
  std::vector<RecognizedChord> whole = FindStemlessHeads(band, geo, spots, skip, chords, p);
  chords.insert(chords.end(), whole.begin(), whole.end());
  std::sort(chords.begin(), chords.end(),
            [](const RecognizedChord& a, const RecognizedChord& b) { return a.stem.left < b.stem.left; });
  return chords;
}

std::vector<RecognizedChord> RecognizeStaveChords(PageContext& ctx, int k, int opening, bool skipTime,
                                                  const ChordParams& p, const std::vector<std::pair<int, int>>& signs)
{
  const StaveRecord& stave = ctx.staveTable.records[size_t(k)];
  const StaveGeometry geo(stave);
  StaffBand band;
  LoadStaveBand(ctx, k, band);
  std::vector<std::pair<int, int>> skip = BarlineColumns(ctx, k);
  skip.insert(skip.end(), signs.begin(), signs.end());
  return RecognizeChordsBetween(band, geo, std::max<int>(opening, stave.xLeft), stave.xRight, skipTime, skip, p);
}

void NoteRecognitionStage::MeasurePageHeads(PageContext& ctx, int k)
{
  // The first two staves decide: a page whose staves hold few stems keeps
  // the default widths.
  if (m_headsMeasured || m_headAttempts >= 2)
    return;
  ++m_headAttempts;
  const StaveRecord& stave = ctx.staveTable.records[size_t(k)];
  const StaveGeometry geo(stave);
  const std::vector<StrokeCandidate> strokes =
      CollectStrokeCandidates(m_band, geo, stave.xLeft, stave.xRight, {}, params);
  const double width = MeasureHeadWidth(m_band, geo, strokes);
  m_pageParams = ParamsForHeadWidth(params, width);
  m_headsMeasured = width > 0.0;
  // Spread ink thickens every beam alike. A page whose beams measure no
  // more than a pixel and a half thicker than usual keeps the usual count.
  const BeamMeasure beams = MeasureBeams(m_band, geo, strokes);
  if (beams.thickness > params.beamThickness + 1.5 / std::max(1, geo.space)) {
    m_pageParams.beamThickness = beams.thickness;
    m_pageParams.beamSpacing = beams.spacing;
  }
}

void NoteRecognitionStage::MeasurePageWholeHeads(PageContext& ctx, ScoreBuffer* score, int k)
{
  // A font's whole head may be a good deal narrower than the usual window,
  // which then finds none. The narrower window also fits a half note's
  // head beside its stem and rings off the staff (fingerings), so only
  // heads on the staff that no stemmed chord takes count, and the narrower
  // width wins only by a clear margin.
  constexpr double kNarrowWhole = 0.8;
  constexpr size_t kMinNarrowWholes = 4;
  if (m_wholeAttempts >= 2)
    return;
  ++m_wholeAttempts;
  const StaveRecord& stave = ctx.staveTable.records[size_t(k)];
  const StaveGeometry geo(stave);
  std::vector<std::pair<int, int>> skip = BarlineColumns(ctx, k);
  // Clefs, keys and times inside the stave hold rings too; clef changes
  // are read measure by measure later, so here they are looked for at once.
  if (const StaffRecords r = StaffRecords::OfRow(score, 0)) {
    const int left = r.StaffRect().left;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind != kKindClef && kind != kKindKysg && kind != kKindTmsg)
        continue;
      const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
      skip.emplace_back(left + box.left, left + box.right);
    }
  }
  {
    std::vector<int16_t> work(3 * size_t(std::max(ctx.PageW(), ctx.PageH())), 0);
    std::vector<FoundClefChange> clefs;
    const int h = 4 * geo.space;
    const Rect16 row = MakeRect16(stave.xLeft, std::max(0, TopLine(stave) - h / 2), stave.xRight,
                                  std::min(ctx.PageH(), BottomLine(stave) + h / 2));
    RecognizeClefChanges(ctx, stave, row, nullptr, work, &clefs);
    for (const FoundClefChange& c : clefs) skip.emplace_back(c.box.left, c.box.right);
  }
  int x0 = stave.xLeft;
  if (size_t(k) < Signs().size())
    x0 = std::max(x0, Signs()[size_t(k)].SignsEnd() + std::max(2, ctx.U() / 2));
  const int x1 = stave.xRight;
  ChordParams usual = m_pageParams;
  usual.wholeWidth = params.wholeWidth;
  ChordParams narrow = usual;
  narrow.wholeWidth = params.wholeWidth * kNarrowWhole;
  const std::vector<RecognizedChord> chords = RecognizeChordsInRegion(m_band, geo, x0, x1, skip, usual);
  auto kept = [&](const ChordParams& q) {
    const std::vector<WholeHeadSpot> spots = ScanWholeHeads(m_band, geo, x0, x1, q);
    size_t heads = 0;
    for (const RecognizedChord& c : FindStemlessHeads(m_band, geo, spots, skip, chords, q))
      for (const RecognizedHead& h : c.heads) heads += h.step >= kBottomLineStep && h.step <= kTopLineStep;
    return heads;
  };
  m_usualWholes += kept(usual);
  m_narrowWholes += kept(narrow);
  if (m_narrowWholes >= kMinNarrowWholes && m_narrowWholes >= 2 * m_usualWholes)
    m_pageParams.wholeWidth = narrow.wholeWidth;
}

int NoteRecognitionStage::RecognizePage(PageContext& ctx, ScoreBuffer* score)
{
  m_bandStave = -1;
  m_pageParams = params;
  m_headsMeasured = false;
  m_wholeAttempts = 0;
  m_usualWholes = m_narrowWholes = 0;
  m_headAttempts = 0;
  m_staveHeads.assign(size_t(std::max(0, int(ctx.staveTable.count))), {});
  m_members.clear();
  m_tupletEdges.clear();
  m_sharedTuplets.clear();
  if (!PageSymbolStage::RecognizePage(ctx, score))
    return 0;
  GiveSharedTuplets(score);
  // The measures are read: the curve pass loads its own bands in this one's
  // memory.
  m_band = StaffBand{};
  m_bandStave = -1;
  // Every measure that got chords is solved once its staff is complete.
  CloseSystem(score, 0);
  int stave = 0;
  for (int sys = 0; SeekSystem(score, 0, sys) == kLevelSystem; ++sys) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count; ++t, ++stave)
      if (SeekStaff(score, 0, t) == kLevelStaff)
        SolveStaffMeasures(score);
  }
  CloseSystem(score, 0);
  ScoreSessionCore context(nullptr, score);
  context.m_nNextGroupId = m_nextGroupId;
  const PageCurveCounts curves = RecognizeSlursAndHairpins(ctx, context, &m_pageTurn);
  m_nextGroupId = context.m_nNextGroupId;
  tiesInserted += curves.ties;
  slursInserted += curves.slurs;
  hairpinsInserted += curves.hairpins;
  return curves.cancelled ? 0 : 1;
}

void NoteRecognitionStage::SetMeter(int staffIndex, int n, int d)
{
  if (n <= 0 || d <= 0 || size_t(staffIndex) >= m_meters.size() || size_t(staffIndex) >= m_compoundBeats.size())
    return;
  const bool compound = n % 3 == 0 && (n > 3 || d >= 8);
  m_meters[size_t(staffIndex)] = n * 768 / d;
  m_compoundBeats[size_t(staffIndex)] = compound ? 3 * 768 / d : 0;
}

namespace {

// The value most of the first `count` entries hold (the first of equals).
int CommonValue(const std::vector<int>& values, size_t count)
{
  const auto end = values.begin() + std::ptrdiff_t(std::min(count, values.size()));
  int best = values.empty() ? 0 : values.front();
  long bestCount = 0;
  for (auto it = values.begin(); it != end; ++it)
    if (const long c = std::count(values.begin(), end, *it); c > bestCount) {
      best = *it;
      bestCount = c;
    }
  return best;
}

}  // namespace

void NoteRecognitionStage::StartSystem(int staves)
{
  // Where staves join or leave, a staff's index no longer names the staff
  // it named: those that print no meter of their own take the meter most
  // staves had.
  if (m_systemStaves > 0 && staves != m_systemStaves) {
    const size_t before = size_t(m_systemStaves);
    const int meter = CommonValue(m_meters, before), beat = CommonValue(m_compoundBeats, before);
    m_meters.assign(std::max(m_meters.size(), size_t(staves)), meter);
    m_compoundBeats.assign(std::max(m_compoundBeats.size(), size_t(staves)), beat);
  }
  m_systemStaves = staves;
}

int NoteRecognitionStage::RecognizeMeasure(PageContext& ctx, ScoreBuffer* score, const MeasureRegion& region)
{
  const int k = region.stave;
  if (k < 0 || k >= ctx.staveTable.count)
    return 0;
  const StaveRecord& rec = ctx.staveTable.records[size_t(k)];
  if (m_bandStave != k) {
    LoadStaveBand(ctx, k, m_band);
    m_bandStave = k;
    MeasurePageHeads(ctx, k);
    MeasurePageWholeHeads(ctx, score, k);
  }
  const StaveGeometry geo(rec);
  // The barlines around the region and the signs in it (clef changes
  // written by the stage before) are left out.
  const int margin = std::max(2, ctx.U() / 2);
  int x0 = region.region.left + margin, x1 = region.region.right - margin;
  const StaveSigns* signs = size_t(k) < Signs().size() ? &Signs()[size_t(k)] : nullptr;
  if (region.measure == 1 && signs)
    x0 = region.region.left + std::max(1, int(rec.staffSpace) / 4);
  std::vector<std::pair<int, int>> skip;
  const int staffIndex = std::max(0, int(GetStaffIndex(score, 0)));
  if (region.measure == 1 && staffIndex == 0)
    StartSystem(GetStaffCount(score, 0));
  if (m_meters.size() <= size_t(staffIndex))
    m_meters.resize(size_t(staffIndex) + 1, m_meters.empty() ? 0 : m_meters.front());
  if (m_compoundBeats.size() <= size_t(staffIndex))
    m_compoundBeats.resize(size_t(staffIndex) + 1, m_compoundBeats.empty() ? 0 : m_compoundBeats.front());
  if (const StaffRecords r = StaffRecords::OfRow(score, 0)) {
    const Rect16 staff = r.StaffRect();
    int latestTime = -1, latestTimeLeft = -1;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind != kKindClef && kind != kKindKysg && kind != kKindTmsg)
        continue;
      const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
      if (staff.left + box.right >= x0 && staff.left + box.left <= x1)
        skip.emplace_back(staff.left + box.left, staff.left + box.right);
      if (kind == kKindTmsg && staff.left + box.left < x0 && box.left >= latestTimeLeft) {
        latestTimeLeft = box.left;
        latestTime = off;
      }
    }
    // The ink of the clef changes read in the measure: their records hold
    // the typed clef's narrower box.
    if (signs)
      for (const Rect16& c : signs->clefChanges)
        if (c.right >= x0 && c.left <= x1)
          skip.emplace_back(c.left, c.right);
    // The last time signature before the measure, one inside the system
    // too, gives the meter in force.
    if (latestTime >= 0) {
      const ConstTimeSigRecordView sig(r.At(latestTime));
      SetMeter(staffIndex, sig.Numerator(), sig.Denominator());
    }
  }
  // The meter the staff's opening time signature gives.
  if (region.measure == 1 && signs && signs->time > 0) {
    const int n = signs->time == 4 ? 4 : signs->time == 2 ? 2 : signs->time >> 8;
    const int d = signs->time == 4 ? 4 : signs->time == 2 ? 2 : signs->time & 0xff;
    SetMeter(staffIndex, n, d);
  }
  // A time signature no stage read is looked for on the page's first
  // system only: on later ones the ink after the key is a rest or a chord.
  const bool skipTime = region.measure == 1 && signs && signs->time == 0 && k < FirstSystemStaves();
  std::vector<RecognizedChord> chords = RecognizeChordsBetween(m_band, geo, x0, x1, skipTime, skip, m_pageParams);
  AddSmallChords(m_band, geo, x0, x1, skip, chords, m_pageParams);
  // Heads inside ruled grids (chord diagrams) are no notes.
  auto obstructed = [&](const Rect16& b) {
    return InObstacle(Obstacles(), (b.left + b.right) / 2, (b.top + b.bottom) / 2);
  };
  std::erase_if(chords, [&](const RecognizedChord& c) {
    return !c.heads.empty() &&
           std::all_of(c.heads.begin(), c.heads.end(), [&](const RecognizedHead& h) { return obstructed(h.box); });
  });
  // Nor are the heads the stave above read, hanging on its ledger lines
  // into this stave's upper margin.
  if (size_t(k) < m_staveHeads.size()) {
    if (k > 0) {
      const std::vector<Rect16>& above = m_staveHeads[size_t(k - 1)];
      auto readAbove = [&](const RecognizedHead& h) {
        const int x = (h.box.left + h.box.right) / 2, y = (h.box.top + h.box.bottom) / 2;
        return std::any_of(above.begin(), above.end(), [&](const Rect16& b) {
          return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        });
      };
      std::erase_if(chords, [&](const RecognizedChord& c) {
        return !c.heads.empty() && std::all_of(c.heads.begin(), c.heads.end(), readAbove);
      });
    }
    for (const RecognizedChord& c : chords)
      for (const RecognizedHead& h : c.heads) m_staveHeads[size_t(k)].push_back(h.box);
  }
  // A measure without chords may hold a rest of several measures. Two old
  // blocks of four measures side by side (a rest of eight to ten) read as
  // stemless heads around the middle line: such a measure is looked at too.
  const bool onlyBlocks =
      !chords.empty() && std::all_of(chords.begin(), chords.end(), [](const RecognizedChord& c) {
        // (a stemless chord keeps a one-column stem at its middle)
        return c.value <= kValueWhole && c.stem.right - c.stem.left <= 1 &&
               std::all_of(c.heads.begin(), c.heads.end(),
                           [](const RecognizedHead& h) { return h.step >= 130 && h.step <= 134; });
      });
  if (chords.empty() || onlyBlocks) {
    const int count = FindMultiMeasureRest(m_band, geo, x0, x1);
    if (count > 0 && (!onlyBlocks || count >= 8) &&
        InsertMultiMeasureRest(score, geo, (x0 + x1) / 2, count)) {
      ++restsInserted;
      return 1;
    }
  }
  // Rests in what the chords left, past a time signature no stage read; a
  // rest raised or lowered out of its place is one voice of two.
  const int restX0 = skipTime ? SkipUnreadTimeSignature(m_band, geo, x0) : x0;
  // The measure's ink without the staff lines serves the rests and the
  // tuplet numbers.
  const LineFreeInk ink(m_band, geo, x0, x1, kMeasureInkReach);
  std::vector<RecognizedRest> rests = RecognizeRestsBetween(ink, restX0, x1, skip, chords);
  std::erase_if(rests, [&](const RecognizedRest& r) { return obstructed(r.box); });
  // Stems that run out of the band end at beams by the next stave.
  const bool reached = ReadStemsPastBand(ctx, k, m_band, x0, x1, chords, m_reach);
  // Grace chords stand apart from the measure's time.
  RecountBeamsOnProfiles(m_band, geo, chords, &ctx);
  std::vector<uint8_t> beamLevels = LinkBeamedChords(m_band, geo, chords), graceLevels;
  JoinChordsUnderBeams(m_band, geo, chords, beamLevels);
  TakeFlagsOfUnbeamedChords(chords, beamLevels);
  ReadDotsInVoiceColumns(m_band, geo, chords);
  const std::vector<RecognizedChord> graces = TakeGraceChords(m_band, geo, chords, beamLevels, graceLevels, m_pageParams);
  // A beamed group opened or closed by a note of the next staff keeps that
  // note's time.
  for (const RecognizedRest& slot : FindCrossStaffBeamSlots(m_band, geo, chords, beamLevels)) {
    const auto at = std::find_if(rests.begin(), rests.end(),
                                 [&](const RecognizedRest& r) { return r.box.left > slot.box.left; });
    rests.insert(at, slot);
  }
  // So do the notes of the other stave on a beam that runs to it: their
  // stems end past the middle of the gap.
  int otherAbove = INT32_MIN, otherBelow = INT32_MAX;
  {
    const int cx = (x0 + x1) / 2;
    double own[5], other[5];
    geo.LinesAt(cx, own);
    if (k > 0) {
      StaveGeometry(ctx.staveTable.records[size_t(k - 1)]).LinesAt(cx, other);
      otherAbove = int(std::lround((other[4] + own[0]) / 2));
    }
    if (k + 1 < ctx.staveTable.count) {
      StaveGeometry(ctx.staveTable.records[size_t(k + 1)]).LinesAt(cx, other);
      otherBelow = int(std::lround((own[4] + other[0]) / 2));
    }
  }
  std::vector<RecognizedRest> crossing = FindSlotsOnCrossingBeams(
      reached ? m_reach : m_band, geo, chords, beamLevels, skip, rests, otherAbove, otherBelow);
  // A beam followed out of the measure meets its barline.
  std::erase_if(crossing, [&](const RecognizedRest& r) {
    const int x = (r.box.left + r.box.right) / 2;
    return x < x0 || x >= x1;
  });
  // A measure already longer than its meter without them holds a voice of
  // its own whose stem runs into the other stave's group (or two voices):
  // that group's notes take none of its time.
  if (!crossing.empty() && m_meters[size_t(staffIndex)] > 0) {
    const int meter = m_meters[size_t(staffIndex)];
    std::vector<RecognizedRest> with = rests;
    with.insert(with.end(), crossing.begin(), crossing.end());
    std::sort(with.begin(), with.end(),
              [](const RecognizedRest& p, const RecognizedRest& q) { return p.box.left < q.box.left; });
    const int before =
        MeasureTicks(chords, rests, FindMeasureTuplets(ink, x0, x1, chords, beamLevels, rests, skip));
    const int after =
        MeasureTicks(chords, with, FindMeasureTuplets(ink, x0, x1, chords, beamLevels, with, skip));
    if (before > meter && after > before)
      crossing.clear();
  }
  for (const RecognizedRest& slot : crossing) {
    const auto at = std::find_if(rests.begin(), rests.end(),
                                 [&](const RecognizedRest& r) { return r.box.left > slot.box.left; });
    rests.insert(at, slot);
  }
  const bool besideWhole = TurnWholeNotesBesideVoice(chords, rests, m_meters[size_t(staffIndex)]);
  if (besideWhole)
    FillVoiceBesideWholeNote(chords, rests, geo, m_meters[size_t(staffIndex)]);
  const bool twoVoices = besideWhole || MeasureHasTwoVoices(chords, rests, geo, m_pageParams);
  if (twoVoices)
    TurnStemlessChordsAgainstRests(chords, rests, geo);
  const int beat = m_compoundBeats[size_t(staffIndex)], measure = m_meters[size_t(staffIndex)];
  std::vector<RecognizedTuplet> tuplets;
  const bool restsOfVoices =
      twoVoices && std::any_of(rests.begin(), rests.end(),
                               [&](const RecognizedRest& r) { return VoiceOfRest(r, geo) != kRestVoiceAny; });
  if (restsOfVoices) {
    // Rests raised and lowered for their voices: each voice fills the
    // measure on its own, and a number counts its own voice's notes.
    for (int voice : {0, 1}) {
      const VoiceOfMeasure v = TakeVoice(chords, beamLevels, rests, geo, voice);
      if (v.chords.empty())
        continue;
      for (const RecognizedTuplet& t : TupletsOfLine(ink, x0, x1, v.chords, v.beamLevels, v.rests, skip,
                                                     v.otherInk, false, false, beat, measure, voice))
        tuplets.push_back(TupletOfMeasure(t, v, voice));
    }
  } else {
    tuplets = TupletsOfLine(ink, x0, x1, chords, beamLevels, rests, skip, {}, twoVoices, !crossing.empty(),
                            beat, measure);
    if (twoVoices && m_markedTuplets > 0 && measure > 0) {
      // Two voices only in columns of both stem directions, no rest out of
      // its place: the measure's time runs through one line.
      const std::vector<RecognizedTuplet> unmarked =
          InferTupletsThroughColumns(chords, beamLevels, rests, tuplets, geo, m_pageParams, measure, beat);
      tuplets.insert(tuplets.end(), unmarked.begin(), unmarked.end());
    }
  }
  // A voice holding more time than the measure is two voices one way.
  if (twoVoices && measure > 0)
    CountOutCrowdedVoice(chords, rests, tuplets, geo, measure);
  chordsInserted += InsertMeasureChords(score, chords, beamLevels, geo, m_pageParams, twoVoices);
  // Each chord's accidentals, as one box, join the page's box list: the
  // hairpins and the page text keep off them.
  for (const RecognizedChord& c : chords) {
    if (c.accidentals.empty())
      continue;
    Rect16 all = c.accidentals.front();
    for (const Rect16& r : c.accidentals) UnionRect16(all, all, r);
    InsertBoxSorted(all, ctx.textCandidates);
  }
  restsInserted += InsertMeasureRests(score, rests, chords, geo, twoVoices);
  gracesInserted += InsertGraceChords(score, graces, graceLevels);
  tupletsInserted += InsertMeasureTuplets(score, m_nextGroupId, tuplets, chords, rests);
  // What the staves of a shared group need to find each other.
  const int system = GetSystemIndex(score, 0);
  for (const RecognizedChord& c : chords)
    m_members.push_back({system, staffIndex, (c.stem.left + c.stem.right) / 2});
  for (const RecognizedRest& r : rests)
    m_members.push_back({system, staffIndex, (r.box.left + r.box.right) / 2});
  for (const RecognizedTuplet& t : tuplets) {
    int side = 0, left = INT32_MAX, right = INT32_MIN, members = 0;
    std::vector<int> places;
    auto add = [&](int x) {
      left = std::min(left, x);
      right = std::max(right, x);
      ++members;
    };
    for (size_t i = t.first; i <= t.last && i < chords.size(); ++i)
      if (t.voice < 0 || chords[i].up == (t.voice == 0))
        add((chords[i].stem.left + chords[i].stem.right) / 2);
    for (size_t i : t.rests)
      if (i < rests.size()) {
        add((rests[i].box.left + rests[i].box.right) / 2);
        side = side ? side : rests[i].otherStave;
        if (rests[i].otherStave != 0)
          places.push_back((rests[i].box.left + rests[i].box.right) / 2);
      }
    if (members == 0)
      continue;
    m_tupletEdges.push_back({system, staffIndex, left});
    m_tupletEdges.push_back({system, staffIndex, right});
    if (side != 0 && staffIndex + side >= 0)
      m_sharedTuplets.push_back({system, staffIndex + side, left, right, members, geo.space, t.actual,
                                 t.normal, t.below, std::move(places)});
  }
  return 1;
}

std::vector<RecognizedTuplet> NoteRecognitionStage::TupletsOfLine(
    const LineFreeInk& ink, int x0, int x1, const std::vector<RecognizedChord>& chords,
    const std::vector<uint8_t>& beamLevels, const std::vector<RecognizedRest>& rests,
    const std::vector<std::pair<int, int>>& skip, const std::vector<Rect16>& otherInk, bool twoVoices,
    bool crossing, int beat, int measure, int voice)
{
  std::vector<RecognizedTuplet> bare;
  std::vector<RecognizedTuplet> tuplets =
      FindMeasureTuplets(ink, x0, x1, chords, beamLevels, rests, skip, &bare, otherInk);
  // A voice of two prints its numbers on its stems' side: a digit by the
  // heads is a fingering.
  if (voice >= 0) {
    const auto otherSide = [&](const RecognizedTuplet& t) { return t.below != (voice == 1); };
    std::erase_if(tuplets, otherSide);
    std::erase_if(bare, otherSide);
  }
  // Numbers over unbeamed chords count where the measure overruns its
  // meter without them and fits it with them.
  const int meter = beat ? 0 : measure;
  std::erase_if(bare, [&](const RecognizedTuplet& b) {
    return std::any_of(tuplets.begin(), tuplets.end(),
                       [&](const RecognizedTuplet& t) { return b.first <= t.last && t.first <= b.last; });
  });
  if (!twoVoices && meter > 0 && !bare.empty() && MeasureTicks(chords, rests, tuplets) > meter) {
    std::vector<RecognizedTuplet> with = tuplets;
    with.insert(with.end(), bare.begin(), bare.end());
    if (MeasureTicks(chords, rests, with) == meter)
      tuplets.swap(with);
  }
  // In a compound meter four or eight under a number are the beat's thirds
  // in the time of three or six, whatever the measure's length.
  if (beat > 0)
    std::copy_if(bare.begin(), bare.end(), std::back_inserter(tuplets),
                 [](const RecognizedTuplet& b) { return b.actual == 4 || b.actual == 8; });
  FitTupletsToCompoundMeter(tuplets, chords, rests, beat);
  // Seven in the time of four leaves a measure short where seven in the
  // time of eight (seven thirty-seconds in a quarter) fills it.
  if (!twoVoices && meter > 0 && MeasureTicks(chords, rests, tuplets) < meter) {
    std::vector<RecognizedTuplet> eights = tuplets;
    for (RecognizedTuplet& t : eights)
      if (t.actual == 7 && t.normal == 4)
        t.normal = 8;
    if (MeasureTicks(chords, rests, eights) == meter)
      tuplets.swap(eights);
  }
  // A measure that fills its meter as written holds no tuplet: a number
  // there is some other digit (a letter, a fingering). Four or eight in the
  // time of three or six stand in compound meters, whose measures the
  // other voices may have misread.
  if (measure > 0 && !tuplets.empty() && MeasureTicks(chords, rests, {}) == measure &&
      MeasureTicks(chords, rests, tuplets) != measure)
    std::erase_if(tuplets, [](const RecognizedTuplet& t) { return t.actual & (t.actual - 1); });
  // Tuplets are taken from a group's values only in a run that printed
  // some tuplet's number before: the number printed on the first groups
  // and then left out; or in a measure whose groups run to beams by the
  // other stave, where their numbers may stand.
  m_markedTuplets += int(tuplets.size());
  if (!twoVoices && (m_markedTuplets > 0 || crossing)) {
    std::vector<RecognizedTuplet> unmarked =
        InferUnmarkedTuplets(chords, beamLevels, rests, tuplets, measure, beat);
    // A measure whose barline was missed holds two or more measures of the
    // meter: its tuplets fill whole measures.
    const int written = MeasureTicks(chords, rests, tuplets);
    for (int measures = 2; unmarked.empty() && measure > 0 && measures <= 4 && measures * measure < written;
         ++measures)
      unmarked = InferUnmarkedTuplets(chords, beamLevels, rests, tuplets, measures * measure, beat);
    tuplets.insert(tuplets.end(), unmarked.begin(), unmarked.end());
  }
  return tuplets;
}

void NoteRecognitionStage::GiveSharedTuplets(ScoreBuffer* score)
{
  for (const SharedTuplet& t : m_sharedTuplets) {
    const int slack = std::max(1, t.space / 2);
    auto here = [&](const StaffColumn& c) { return c.system == t.system && c.staff == t.staff; };
    // The other staff holds a note at each place kept for one, no more
    // members in those columns (it may have missed places kept for this
    // staff's notes), and no tuplet of its own there.
    const auto members = std::count_if(m_members.begin(), m_members.end(), [&](const StaffColumn& c) {
      return here(c) && c.x >= t.left - slack && c.x <= t.right + slack;
    });
    const bool notesThere = std::all_of(t.places.begin(), t.places.end(), [&](int x) {
      return std::any_of(m_members.begin(), m_members.end(),
                         [&](const StaffColumn& c) { return here(c) && std::abs(c.x - x) <= slack; });
    });
    const bool taken = std::any_of(m_tupletEdges.begin(), m_tupletEdges.end(), [&](const StaffColumn& c) {
      return here(c) && c.x >= t.left - slack && c.x <= t.right + slack;
    });
    if (members > t.members || !notesThere || taken || SeekSystem(score, 0, t.system) != kLevelSystem ||
        SeekStaff(score, 0, t.staff) != kLevelStaff)
      continue;
    const int reach = std::max(1, t.space / 4);
    if (InsertTupletInBox(score, m_nextGroupId, MakeRect16(t.left - reach, 0, t.right + reach + 1, INT16_MAX),
                          t.actual, t.normal, t.below)) {
      ++tupletsInserted;
      m_tupletEdges.push_back({t.system, t.staff, t.left});
      m_tupletEdges.push_back({t.system, t.staff, t.right});
    }
  }
}
