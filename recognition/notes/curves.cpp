#include "recognition/notes/curves.h"

#include <algorithm>
#include <cmath>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

int Px(double spaces, int s)
{
  return int(std::lround(spaces * s));
}

// Ink of column x over rows [top, bottom): per row whether it is black,
// whether it belongs to a staff line alone (a run no thicker than a line on
// a line's rows), and the length of its vertical run.
struct ColumnInk {
  std::vector<uint8_t> black, line;
  std::vector<int16_t> run;

  void Read(const StaffBand& band, const StaveGeometry& geo, int x, int top, int bottom)
  {
    const int h = bottom - top;
    black.assign(size_t(h), 0);
    line.assign(size_t(h), 0);
    run.assign(size_t(h), 0);
    double lines[5];
    geo.LinesAt(x, lines);
    const int lineRun = geo.thickness + 2;
    for (int y = 0; y < h;) {
      if (!band.Black(x, top + y)) {
        ++y;
        continue;
      }
      int end = y;
      while (end < h && band.Black(x, top + end)) ++end;
      // the run may reach beyond the rows looked at
      int runTop = 0, runBottom = 0;
      band.VerticalRun(x, top + y, runTop, runBottom);
      const int length = runBottom - runTop;
      const double mid = (runTop + runBottom - 1) / 2.0;
      const bool onLine = length <= lineRun && std::any_of(std::begin(lines), std::end(lines), [&](double ly) {
                            return std::abs(mid - ly) <= geo.thickness / 2.0 + 1;
                          });
      for (int k = y; k < end; ++k) {
        black[size_t(k)] = 1;
        line[size_t(k)] = onLine ? 1 : 0;
        run[size_t(k)] = int16_t(std::min(length, 32767));
      }
      y = end;
    }
  }
};

Rect16 ToStaff(const Rect16& r, const Rect16& staff)
{
  return Rect16{int16_t(r.left - staff.left), int16_t(r.top - staff.top), int16_t(r.right - staff.left),
                int16_t(r.bottom - staff.top)};
}

// Start, two control points and end of a curve record (staff relative):
// the Bezier's middle passes through the arc's extreme point.
void StoreArcPoints(uint8_t* record, const ArcTrace& arc, const Rect16& staff)
{
  const int w = arc.x1 - arc.x0;
  const int ends = arc.y0 + arc.y1;
  const int control = int(std::lround((8.0 * arc.apexY - ends) / 6.0));
  const int points[8] = {arc.x0, arc.y0, arc.x0 + w / 4, control, arc.x1 - w / 4, control, arc.x1, arc.y1};
  for (int i = 0; i < 8; ++i)
    kv::StoreI16LE(record, 20 + 2 * size_t(i), int16_t(points[i] - ((i & 1) ? staff.top : staff.left)));
}

bool SameArc(const ArcTrace& a, const ArcTrace& b, int tolerance)
{
  return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.x1 - b.x1) <= tolerance &&
         std::abs(a.apexY - b.apexY) <= tolerance;
}

}  // namespace

bool TraceArcBetween(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, bool above,
                     ArcTrace& arc, const CurveParams& p)
{
  const int s = geo.space;
  top = std::max(top, band.Top());
  bottom = std::min(bottom, band.Bottom());
  const int w = xb - xa + 1, h = bottom - top;
  if (w < std::max(4, s / 2) || h < 3)
    return false;
  const int gap = std::max(2, Px(p.endGap, s));
  const int maxThick = std::max(3, Px(p.maxThickness, s));
  // Cheapest path through the columns, a line pixel costing 1: the arc
  // rather than a staff line when both reach across.
  constexpr int kNone = 1 << 30;
  std::vector<int> cost(size_t(h), kNone), next(size_t(h), kNone);
  std::vector<int8_t> from(size_t(w) * size_t(h), 0);  // -1, 0, 1: row step from the previous column; 2 start
  std::vector<ColumnInk> ink(static_cast<size_t>(w));
  int endColumn = -1, endRow = -1, endCost = kNone;
  for (int i = 0; i < w; ++i) {
    ColumnInk& c = ink[size_t(i)];
    c.Read(band, geo, xa + i, top, bottom);
    for (int y = 0; y < h; ++y) {
      next[size_t(y)] = kNone;
      if (!c.black[size_t(y)])
        continue;
      int best = kNone, step = 2;
      for (int d : {0, -1, 1}) {
        const int py = y + d;
        if (i > 0 && py >= 0 && py < h && cost[size_t(py)] < best) {
          best = cost[size_t(py)];
          step = int8_t(d);
        }
      }
      if (best == kNone && i < gap)
        best = 0;
      if (best == kNone)
        continue;
      next[size_t(y)] = best + (c.line[size_t(y)] || c.run[size_t(y)] > maxThick ? 1 : 0);
      from[size_t(i) * size_t(h) + size_t(y)] = int8_t(best == 0 && step == 2 ? 2 : step);
      if (i >= w - gap) {
        // the furthest end, then the cheapest
        const int score = next[size_t(y)] * 2 - i;
        if (endCost == kNone || score < endCost) {
          endCost = score;
          endColumn = i;
          endRow = y;
        }
      }
    }
    cost.swap(next);
  }
  if (endColumn < 0)
    return false;
  // Back along the path.
  std::vector<int> rows(size_t(endColumn) + 1, -1);
  int y = endRow, first = endColumn;
  for (int i = endColumn; i >= 0; --i) {
    rows[size_t(i)] = y;
    first = i;
    const int8_t step = from[size_t(i) * size_t(h) + size_t(y)];
    if (step == 2 || i == 0)
      break;
    y += step;
  }
  if (first >= gap)
    return false;
  const int length = endColumn - first + 1;
  int lines = 0, thick = 0;
  for (int i = first; i <= endColumn; ++i) {
    const ColumnInk& c = ink[size_t(i)];
    lines += c.line[size_t(rows[size_t(i)])];
    thick += c.run[size_t(rows[size_t(i)])] > maxThick ? 1 : 0;
  }
  if (lines * 2 > length || thick > p.thickShare * length)
    return false;
  const int y0 = top + rows[size_t(first)], y1 = top + rows[size_t(endColumn)];
  // The extreme point beyond the line through the ends, on the arc's side.
  double bulge = 0, wrongWay = 0;
  int apex = first;
  for (int i = first; i <= endColumn; ++i) {
    const double line = y0 + double(y1 - y0) * (i - first) / std::max(1, endColumn - first);
    const double off = above ? line - (top + rows[size_t(i)]) : (top + rows[size_t(i)]) - line;
    if (off > bulge) {
      bulge = off;
      apex = i;
    }
    wrongWay = std::max(wrongWay, -off);
  }
  if (bulge < std::max(2.0, p.minBulge * s) || wrongWay > 2 || apex - first < length / 7 ||
      endColumn - apex < length / 7)
    return false;
  arc = {};
  arc.above = above;
  arc.x0 = xa + first;
  arc.y0 = y0;
  arc.x1 = xa + endColumn;
  arc.y1 = y1;
  arc.apexX = xa + apex;
  arc.apexY = top + rows[size_t(apex)];
  int boxTop = arc.apexY, boxBottom = arc.apexY;
  for (int i = first; i <= endColumn; ++i) {
    boxTop = std::min(boxTop, top + rows[size_t(i)]);
    boxBottom = std::max(boxBottom, top + rows[size_t(i)] + 1);
  }
  arc.box = MakeRect16(arc.x0, boxTop, arc.x1 + 1, boxBottom);
  return true;
}

std::vector<ScoreChordColumn> ReadStaffChords(ScoreBuffer* score)
{
  std::vector<ScoreChordColumn> out;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return out;
  const Rect16 staff = r.StaffRect();
  const std::span<const uint8_t> stream = r.Bytes().first(size_t(r.Last()));
  for (int off = 0; off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) != kKindVrte)
      continue;
    ScoreChordColumn& column = out.emplace_back();
    column.offset = off;
    const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
    column.box = MakeRect16(box.left + staff.left, box.top + staff.top, box.right + staff.left, box.bottom + staff.top);
    for (size_t stem : chord::StemOffsets(stream, size_t(off)))
      for (size_t note : chord::NoteOffsets(stream, stem))
        column.heads.push_back({stream[note + chord::kNoteStep], int(note)});
  }
  return out;
}

namespace {

// The tie records of one tie after its two heads, the heads' flags set.
bool WriteTie(ScoreBuffer* score, int noteA, int noteB, const ArcTrace& arc, uint16_t id)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const Rect16 staff = r.StaffRect();
  const std::span<const uint8_t> stream = r.Bytes().first(size_t(r.Last()));
  const int skipA = chord::SkipNote(stream, size_t(noteA)), skipB = chord::SkipNote(stream, size_t(noteB));
  if (!skipA || !skipB || noteB <= noteA)
    return false;
  // The later record first, so that the earlier offsets stay.
  const int placeB = noteB + skipB, placeA = noteA + skipA;
  const int places[2] = {placeB, placeA};
  const int kinds[2] = {kKindTieEnd, kKindTieb};
  for (int k = 0; k < 2; ++k) {
    SeekObjectOffset(score, 0, places[k]);
    uint8_t* record = CreateRawObject(score, 0, chord::kTieLength, kinds[k]);
    if (!record) {
      if (k == 1) {
        SeekObjectOffset(score, 0, placeB);
        DeleteBytesAtObject(score, 0, chord::kTieLength);
      }
      return false;
    }
    RecordHeadView(record).SetRect(ToStaff(arc.box, staff));
    kv::StoreU16LE(record, chord::kTieId, id);
    record[18] |= 1;
    StoreArcPoints(record, arc, staff);
  }
  // Leaving the first head (high nibble), reaching the second (low): 8
  // tied, 4 below.
  const uint8_t flag = arc.above ? 0x8 : 0xC;
  const StaffRecords after = StaffRecords::OfRow(score, 0);
  after.Bytes()[size_t(noteA) + chord::kNoteTies] |= uint8_t(flag << 4);
  after.Bytes()[size_t(noteB + chord::kTieLength) + chord::kNoteTies] |= flag;
  return true;
}

// The slur marking over the arc, its points those of the arc.
bool WriteSlur(ScoreSessionCore& context, const ArcTrace& arc)
{
  ScoreBuffer* score = context.m_pScore;
  const POINT16 p1{int16_t(arc.box.left), int16_t(arc.box.top)};
  const POINT16 p2{int16_t(arc.box.right), int16_t(arc.box.bottom)};
  const int result = InsertMarkingAtPoint(&context, p1, p2, kMarkingSlur, 0);
  if (result < 0)
    return false;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off : {result & 0xFFFF, int(uint32_t(result) >> 16)})
    if (uint8_t* record = r.At(off); record && record[RecordHeadView::kLength] >= 36)
      StoreArcPoints(record, arc, r.StaffRect());
  return true;
}

}  // namespace

CurveCounts RecognizeTiesAndSlurs(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                                  const CurveParams& p)
{
  CurveCounts counts;
  ScoreBuffer* score = context.m_pScore;
  const int s = geo.space;
  const int reach = Px(p.reach, s), endReach = Px(p.endReach, s);
  std::vector<ScoreChordColumn> chords = ReadStaffChords(score);
  std::vector<ArcTrace> found;
  auto known = [&](const ArcTrace& a) {
    return std::any_of(found.begin(), found.end(), [&](const ArcTrace& f) { return SameArc(a, f, s / 2); });
  };
  std::vector<bool> tiedToNext(chords.size(), false);
  // Ties: each head to the first following chord with a head on its step.
  for (size_t i = 0; i < chords.size(); ++i) {
    for (size_t k = 0; k < chords[i].heads.size(); ++k) {
      const int step = chords[i].heads[k].step;
      for (size_t j = i + 1; j < chords.size() && j <= i + size_t(p.maxFollowing); ++j) {
        const auto& heads = chords[j].heads;
        const auto target = std::find_if(heads.begin(), heads.end(), [&](const ScoreHead& h) { return h.step == step; });
        if (target == heads.end())
          continue;
        const int xa = chords[i].box.right - s / 2, xb = chords[j].box.left + s / 2;
        const int y = int(std::lround(geo.StepY(step, (xa + xb) / 2)));
        // The lowest head of several ties below, the others above.
        const bool lowest = k == 0 && chords[i].heads.size() > 1;
        const bool highest = k + 1 == chords[i].heads.size() && chords[i].heads.size() > 1;
        const bool belowFirst = lowest || (!highest && y < (chords[i].box.top + chords[i].box.bottom) / 2);
        for (bool above : {!belowFirst, belowFirst}) {
          ArcTrace arc;
          const int top = above ? y - reach : y - s / 4, bottom = above ? y + s / 4 : y + reach;
          if (!TraceArcBetween(band, geo, xa, xb, top, bottom, above, arc, p) || known(arc) ||
              std::abs(arc.y0 - y) > endReach || std::abs(arc.y1 - y) > endReach || std::abs(arc.y0 - arc.y1) > s)
            continue;
          if (WriteTie(score, chords[i].heads[k].noteOffset, target->noteOffset, arc, context.TakeGroupId())) {
            found.push_back(arc);
            ++counts.ties;
            tiedToNext[i] = true;
            chords = ReadStaffChords(score);
          }
          break;
        }
        break;
      }
    }
  }
  // Slurs between neighbouring chords that no tie joins.
  std::vector<ArcTrace> slurs;
  for (size_t i = 0; i + 1 < chords.size(); ++i) {
    const ScoreChordColumn &a = chords[i], &b = chords[i + 1];
    if (tiedToNext[i] || a.heads.empty() || b.heads.empty())
      continue;
    const int xa = a.box.right - s / 2, xb = b.box.left + s / 2;
    for (bool above : {true, false}) {
      // The ends near the heads on the arc's side or the stems' ends there.
      auto headY = [&](const ScoreChordColumn& c, int x) {
        int best = above ? 1 << 20 : -(1 << 20);
        for (const ScoreHead& h : c.heads) {
          const int hy = int(std::lround(geo.StepY(h.step, x)));
          best = above ? std::min(best, hy) : std::max(best, hy);
        }
        return best;
      };
      const int ya = headY(a, xa), yb = headY(b, xb);
      const int top = above ? std::min(a.box.top, b.box.top) - reach / 2 : std::min(ya, yb) - s / 2;
      const int bottom = above ? std::max(ya, yb) + s / 2 : std::max(a.box.bottom, b.box.bottom) + reach / 2;
      ArcTrace arc;
      if (!TraceArcBetween(band, geo, xa, xb, top, bottom, above, arc, p) || known(arc))
        continue;
      auto nearEnd = [&](int yEnd, int yHead, const ScoreChordColumn& c) {
        return above ? yEnd <= yHead + s / 2 && yEnd >= std::min<int>(c.box.top, yHead) - endReach
                     : yEnd >= yHead - s / 2 && yEnd <= std::max<int>(c.box.bottom, yHead) + endReach;
      };
      if (!nearEnd(arc.y0, ya, a) || !nearEnd(arc.y1, yb, b))
        continue;
      found.push_back(arc);
      slurs.push_back(arc);
      break;
    }
  }
  for (const ArcTrace& arc : slurs) counts.slurs += WriteSlur(context, arc) ? 1 : 0;
  return counts;
}

