#include "recognition/notes/curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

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

}  // namespace

bool SameArc(const ArcTrace& a, const ArcTrace& b, int tolerance)
{
  return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.x1 - b.x1) <= tolerance &&
         std::abs(a.apexY - b.apexY) <= tolerance;
}

void ArcPaths::ClearCells(int* cells, size_t count)
{
  static_assert((kNone & 0xff) * 0x01010101 == kNone);
  std::memset(cells, kNone & 0xff, count * sizeof(int));
}

ArcPaths::ArcPaths(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom,
                   int startColumns, int maxBadRun, const CurveParams& p)
{
  Trace(band, geo, xa, xb, top, bottom, startColumns, maxBadRun, p);
}

bool ArcPaths::Trace(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom,
                     int startColumns, int maxBadRun, const CurveParams& p)
{
  m_xa = xa;
  m_band = &band;
  m_space = geo.space;
  m_params = p;
  const int s = geo.space;
  m_top = std::max(top, band.Top());
  bottom = std::min(bottom, band.Bottom());
  m_w = std::max(0, xb - xa + 1);
  m_h = std::max(0, bottom - m_top);
  if (m_w < std::max(4, s / 2) || m_h < 3) {
    m_w = m_h = 0;
    return false;
  }
  const int maxThick = std::max(3, Px(p.maxThickness, s));
  // Cheapest path through the columns, a line or thick pixel costing 1: the
  // arc rather than a staff line when both reach across. A path may not run
  // along more than maxBadRun such pixels in a row. The tables are reused
  // from trace to trace. Past the start columns a path moves a row at most
  // per column, so only the rows next to those the column before reached
  // are looked at; they are every cell of the column that is written.
  // The two columns' tables keep two rows of kNone beyond the rows written
  // on each side, so that a row's neighbours are read without bounds tests.
  constexpr int kPad = 2;
  for (std::vector<int>& column : m_column) {
    column.resize(size_t(m_h + 2 * kPad));
    ClearCells(column.data(), column.size());
  }
  int* cost = m_column[0].data() + kPad;
  int* next = m_column[1].data() + kPad;
  int* bad = m_column[2].data() + kPad;
  int* nextBad = m_column[3].data() + kPad;
  int* white = m_column[4].data() + kPad;
  int* nextWhite = m_column[5].data() + kPad;
  const size_t cells = size_t(m_w) * size_t(m_h);
  m_cost.Resize(cells);
  m_from.Resize(cells);
  m_bad.Resize(cells);
  m_rows.resize(size_t(m_w));
  if (m_linesStave != geo.stave || m_linesLeft != band.Left() ||
      m_lines.size() != size_t(band.Right() - band.Left())) {
    m_linesStave = geo.stave;
    m_linesLeft = band.Left();
    m_lines.assign(size_t(band.Right() - band.Left()), {std::nan(""), 0, 0, 0, 0});
  }
  const int lineRun = geo.thickness + 2;
  const ptrdiff_t stride = band.Right() - band.Left();
  // Rows a black run may reach beyond the window, relative to its top.
  const int bandTop = band.Top() - m_top, bandBottom = band.Bottom() - m_top;
  int reachedTop = 0, reachedBottom = 0;  // rows [top, bottom) the column before reached
  bool bridged = false;                   // the column before was white, stepped over
  for (int i = 0; i < m_w; ++i) {
    const int x = xa + i;
    const int lo = i < startColumns ? 0 : std::max(0, reachedTop - 1);
    const int hi = i < startColumns ? m_h : std::min(m_h, reachedBottom + 1);
    m_rows[size_t(i)] = {lo, std::max(lo, hi)};
    if (hi > lo) {
      ClearCells(next + lo - kPad, size_t(hi - lo + 2 * kPad));
      ClearCells(m_cost.data() + Index(i, lo), size_t(hi - lo));
    }
    reachedTop = m_h;
    reachedBottom = 0;
    // The column's black runs: whether each lies on a staff line alone (no
    // thicker than a line, on a line's rows), and its whole length, which
    // may reach beyond the rows looked at.
    const uint8_t* column = x >= band.Left() && x < band.Right() ? band.Row(m_top) + (x - band.Left()) : nullptr;
    auto black = [&](int y) { return column[ptrdiff_t(y) * stride] != 0; };
    const double* lines = nullptr;
    for (int y = lo; column && y < hi;) {
      for (const uint8_t* at = column + ptrdiff_t(y) * stride; !*at && ++y < hi;) at += stride;
      if (y >= hi)
        break;
      // The run's rows relative to the window's top; above a row met after
      // the first lies white, or the end of the run before.
      int runTop = y, runBottom = y + 1;
      if (y == lo)
        while (runTop > bandTop && black(runTop - 1)) --runTop;
      while (runBottom < bandBottom && black(runBottom)) ++runBottom;
      const int end = std::min(runBottom, hi);
      const int length = runBottom - runTop;
      const double mid = m_top + (runTop + runBottom - 1) / 2.0;
      const bool thick = length > maxThick;
      if ((length <= lineRun || (thick && p.offLineSide)) && !lines) {
        std::array<double, 5>& known = m_lines[size_t(x - band.Left())];
        if (std::isnan(known[0]))
          geo.LinesAt(x, known.data());
        lines = known.data();
      }
      const bool onLine = length <= lineRun && std::any_of(lines, lines + 5, [&](double ly) {
                            return std::abs(mid - ly) <= geo.thickness / 2.0 + 1;
                          });
      // Thin ink that runs into a staff line (an arc bending along a line
      // or touching one) is thin: its rows on the line are the line's. Ink
      // beyond the line on the arc's side is the arc's; ink on the near
      // side may be a head's edge, and costs as thick ink, but is no
      // arc's thick ink.
      int inkTop = runTop, inkBottom = runBottom;
      bool beyond = false, near = false;
      if (thick && p.offLineSide) {
        auto lineRow = [&](int row) {
          return std::any_of(lines, lines + 5,
                             [&](double ly) { return std::abs(m_top + row - ly) <= geo.thickness / 2.0 + 1; });
        };
        const bool below = p.offLineSide == 2;
        while (inkTop < inkBottom && lineRow(inkTop)) ++inkTop;
        while (inkBottom > inkTop && lineRow(inkBottom - 1)) --inkBottom;
        const bool thin = inkBottom > inkTop && inkBottom - inkTop <= std::max(2, Px(p.offLineThickness, s));
        // Only one end on a line.
        const bool lineAbove = inkTop > runTop, lineBelow = inkBottom < runBottom;
        beyond = thin && lineAbove != lineBelow && lineAbove == below;
        near = thin && lineAbove != lineBelow && !beyond;
      }
      for (; y < end; ++y) {
        const bool lineInk = onLine || (beyond && (y < inkTop || y >= inkBottom));
        const bool badPixel = lineInk || (thick && !beyond);
        // The cheapest of the three rows before, the same row winning ties,
        // then the one above.
        int best = kNone, step = 2, prevBad = 0;
        // A path leaves a white gap it jumped only onto thin ink off the
        // lines: the arc's own.
        if (i > 0) {
          if (cost[y] < best && (!badPixel || white[y] == 0)) {
            best = cost[y];
            step = 0;
            prevBad = bad[y];
          }
          if (cost[y - 1] < best && (!badPixel || white[y - 1] == 0)) {
            best = cost[y - 1];
            step = -1;
            prevBad = bad[y - 1];
          }
          if (cost[y + 1] < best && (!badPixel || white[y + 1] == 0)) {
            best = cost[y + 1];
            step = 1;
            prevBad = bad[y + 1];
          }
        }
        if (best == kNone && i < startColumns)
          best = 0;
        if (best == kNone)
          continue;
        const int run = badPixel ? prevBad + 1 : 0;
        if (run > maxBadRun)
          continue;
        const size_t at = Index(i, y);
        next[y] = best + (badPixel ? 1 : 0);
        nextBad[y] = run;
        nextWhite[y] = 0;
        m_cost[at] = next[y];
        m_from[at] = int8_t(best == 0 && step == 2 ? 2 : step);
        m_bad[at] = uint8_t((lineInk ? 1 : 0) | (thick && !beyond ? 2 : 0) |
                            ((beyond || near) && y >= inkTop && y < inkBottom ? kOffLine : 0));
        reachedTop = std::min(reachedTop, y);
        reachedBottom = y + 1;
      }
    }
    // A path whose thin ink breaks off (a slur worn or cut by a scan)
    // jumps a white gap of up to gapColumns columns along its row, and goes
    // on with thin ink beyond it; a tie's second half (stepOverStartGaps)
    // also among the start columns, which are nearly all of it. Ink that
    // breaks off on a staff line or thick (a stem, a head, a beam, a
    // letter's stroke) is no arc's.
    if (p.gapColumns > 0 && column && i > 0 && (i >= startColumns || p.stepOverStartGaps)) {
      for (int y = lo; y < hi; ++y) {
        if (next[y] != kNone || cost[y] == kNone || white[y] >= p.gapColumns || black(y) ||
            (white[y] == 0 && (m_bad[Index(i - 1, y)] & 3)))
          continue;
        // Dear enough that an unbroken path to the same end, or to an end
        // of the same window, wins over one that jumped.
        constexpr int kJumpCost = 4;
        const size_t at = Index(i, y);
        next[y] = cost[y] + kJumpCost;
        nextBad[y] = bad[y];
        nextWhite[y] = white[y] + 1;
        m_cost[at] = next[y];
        m_from[at] = 0;
        m_bad[at] = kJumped;
        reachedTop = std::min(reachedTop, y);
        reachedBottom = std::max(reachedBottom, y + 1);
      }
    }
    // A thin arc broken by one white column (a scan's or a worn print's
    // break) goes on across it: each path steps over it at the cost of a
    // bad pixel. Two white columns in a row end it.
    if (p.stepOverGap && reachedBottom == 0 && i >= startColumns && i > 0 && !bridged) {
      for (int y = lo; y < hi; ++y) {
        int best = kNone, step = 0;
        for (const int by : {0, -1, 1})
          if (cost[y + by] < best && white[y + by] == 0) {
            best = cost[y + by];
            step = by;
          }
        if (best == kNone)
          continue;
        const size_t at = Index(i, y);
        next[y] = best + 1;
        nextBad[y] = 0;
        nextWhite[y] = 0;
        m_cost[at] = next[y];
        m_from[at] = int8_t(step);
        m_bad[at] = kBridged;
        reachedTop = std::min(reachedTop, y);
        reachedBottom = y + 1;
      }
      bridged = reachedBottom > 0;
    } else {
      if (reachedBottom > 0)
        bridged = false;
      // Other ink may cross the column (a staff line, a stem, a tie
      // beside), or it lies among the start columns: a path on thin ink
      // that the column breaks off, white on its row and on both next to
      // it, steps over it along its row. It goes on from there onto thin
      // ink only. Among the start columns a path may start afresh beyond
      // the gap, unless the trace's whole arc lies there.
      auto inked = [&](int y) { return next[y] != kNone && nextWhite[y] == 0; };
      const bool stepsOver = p.stepOverGap && column && i > 0 && (i >= startColumns || p.stepOverStartGaps);
      for (int y = lo; stepsOver && y < hi; ++y) {
        if (cost[y] == kNone || white[y] != 0 || black(y) || inked(y - 1) || inked(y) || inked(y + 1) ||
            (m_bad[Index(i - 1, y)] & (3 | kBridged | kJumped)))
          continue;
        const size_t at = Index(i, y);
        next[y] = cost[y] + 1;
        nextBad[y] = 0;
        nextWhite[y] = 1;
        m_cost[at] = next[y];
        m_from[at] = 0;
        m_bad[at] = kBridged;
        reachedTop = std::min(reachedTop, y);
        reachedBottom = std::max(reachedBottom, y + 1);
      }
    }
    std::swap(cost, next);
    std::swap(bad, nextBad);
    std::swap(white, nextWhite);
    // No path goes on past a column that none reaches, nor ends on a
    // white column it bridged.
    if (reachedBottom == 0 && i >= startColumns) {
      m_w = bridged ? i - 1 : i;
      break;
    }
  }
  return m_w > 0;
}

int ArcPaths::CostAt(int column, int row) const
{
  const auto [lo, hi] = m_rows[size_t(column)];
  return row >= lo && row < hi ? m_cost[Index(column, row)] : kNone;
}

bool ArcPaths::BestEnd(int x0, int x1, int y0, int y1, int& x, int& y) const
{
  const int i0 = std::max(0, x0 - m_xa), i1 = std::min(m_w - 1, x1 - m_xa);
  const int r0 = std::max(0, y0 - m_top), r1 = std::min(m_h - 1, y1 - m_top);
  int bestScore = kNone;
  for (int i = i0; i <= i1; ++i) {
    // Rows the column did not look at hold no path.
    const auto [lo, hi] = m_rows[size_t(i)];
    for (int r = std::max(r0, lo); r <= std::min(r1, hi - 1); ++r) {
      const int c = m_cost[Index(i, r)];
      if (c == kNone || (m_bad[Index(i, r)] & (kBridged | kJumped)))
        continue;
      // the furthest end, then the cheapest
      const int score = c * 2 - i;
      if (bestScore == kNone || score < bestScore) {
        bestScore = score;
        x = m_xa + i;
        y = m_top + r;
      }
    }
  }
  return bestScore != kNone;
}

bool ArcPaths::Arc(int x, int y, int startColumns, bool above, ArcTrace& arc, bool outerEdge) const
{
  int endColumn = x - m_xa;
  if (endColumn < 0 || endColumn >= m_w || y < m_top || y >= m_top + m_h || CostAt(endColumn, y - m_top) == kNone)
    return false;
  const int s = m_space;
  // Back along the path.
  std::vector<int> rows(size_t(endColumn) + 1, -1);
  int r = y - m_top, first = endColumn;
  for (int i = endColumn; i >= 0; --i) {
    rows[size_t(i)] = r;
    first = i;
    const int8_t step = m_from[Index(i, r)];
    if (step == 2 || i == 0)
      break;
    r += step;
  }
  if (first >= startColumns)
    return false;
  // A path that starts in a stem's or head's ink may run a row or two away
  // from the arc's side before the arc leaves it (and back into ink at its
  // end): the arc is what lies between those hooks.
  auto awayFrom = [&](int from, int to) {
    return above ? rows[size_t(to)] > rows[size_t(from)] : rows[size_t(to)] < rows[size_t(from)];
  };
  while (first < endColumn && awayFrom(first, first + 1)) ++first;
  while (endColumn > first && awayFrom(endColumn, endColumn - 1)) --endColumn;
  const int length = endColumn - first + 1;
  int lines = 0, thick = 0;
  int jumped = 0, offLine = 0;
  for (int i = first; i <= endColumn; ++i) {
    const uint8_t b = m_bad[Index(i, rows[size_t(i)])];
    lines += b & 1;
    thick += (b & 2) && !(b & kOffLine) ? 1 : 0;
    jumped += (b & kJumped) ? 1 : 0;
    offLine += (b & kOffLine) ? 1 : 0;
  }
  // Thin ink beside a staff line is an arc's only along two spaces at
  // least, and on an arc that runs along lines for a third of its length
  // at most: else it is a letter's or a sign's stroke, or a beam's edge
  // between stems.
  if (offLine > 0 && (length < 2 * s || lines * 3 > length))
    return false;
  if (lines * 2 > length || thick > m_params.thickShare * length)
    return false;
  // Ink carried across white gaps is a slur's when it spans half a staff
  // at least and the gaps are a small share of it: short pieces in a row
  // are the strokes of letters, signs and ledger lines.
  if (jumped > 0 && (length < 2 * s || 8 * jumped > length))
    return false;
  // A short tie squeezed between the heads of a chord bulges less.
  const double minBulge = std::max(2.0, std::min(m_params.minBulge * s, length / 10.0));
  // Whether the rows bulge to the arc's side, and the extreme point.
  int apex = first;
  auto bulges = [&](const std::vector<int>& r) {
    const int r0 = r[size_t(first)], r1 = r[size_t(endColumn)];
    // The extreme point beyond the line through the ends, on the arc's side.
    double bulge = 0, wrongWay = 0;
    apex = first;
    for (int i = first; i <= endColumn; ++i) {
      const double line = r0 + double(r1 - r0) * (i - first) / std::max(1, endColumn - first);
      const double off = above ? line - r[size_t(i)] : r[size_t(i)] - line;
      if (off > bulge) {
        bulge = off;
        apex = i;
      }
      wrongWay = std::max(wrongWay, -off);
    }
    // A flat top (a thick arc whose path keeps to one row) has its extreme
    // point in the middle of the flat, not at the end of it the path
    // reaches first or the line through the ends leans towards.
    if (bulge > 0) {
      const int apexRow = r[size_t(apex)];
      int flatStart = apex, flatEnd = apex;
      while (flatStart > first && std::abs(r[size_t(flatStart - 1)] - apexRow) <= 1) --flatStart;
      while (flatEnd < endColumn && std::abs(r[size_t(flatEnd + 1)] - apexRow) <= 1) ++flatEnd;
      apex = (flatStart + flatEnd) / 2;
    }
    return bulge >= minBulge && wrongWay <= 2 && apex - first >= length / 7 && endColumn - apex >= length / 7;
  };
  if (!bulges(rows)) {
    // A short thick tie holds a flat path inside its ink: its outer edge
    // bulges where the path does not.
    if (!outerEdge || lines > 0 || thick > 0 || !m_band)
      return false;
    // Both edges of a tie bend the same way: the inner one too.
    std::vector<int> inner = rows;
    for (int i = first; i <= endColumn; ++i) {
      if (m_bad[Index(i, rows[size_t(i)])] & kBridged) {
        // A white column keeps the edges of the column before.
        rows[size_t(i)] = rows[size_t(std::max(first, i - 1))];
        inner[size_t(i)] = inner[size_t(std::max(first, i - 1))];
        continue;
      }
      int runTop = 0, runBottom = 0;
      m_band->VerticalRun(m_xa + i, m_top + rows[size_t(i)], runTop, runBottom);
      rows[size_t(i)] = (above ? runTop : runBottom - 1) - m_top;
      inner[size_t(i)] = (above ? runBottom - 1 : runTop) - m_top;
    }
    if (!bulges(inner) || !bulges(rows))
      return false;
  }
  const int y0 = m_top + rows[size_t(first)], y1 = m_top + rows[size_t(endColumn)];
  arc = {};
  arc.above = above;
  arc.x0 = m_xa + first;
  arc.y0 = y0;
  arc.x1 = m_xa + endColumn;
  arc.y1 = y1;
  arc.apexX = m_xa + apex;
  arc.apexY = m_top + rows[size_t(apex)];
  int boxTop = arc.apexY, boxBottom = arc.apexY;
  for (int i = first; i <= endColumn; ++i) {
    boxTop = std::min(boxTop, m_top + rows[size_t(i)]);
    boxBottom = std::max(boxBottom, m_top + rows[size_t(i)] + 1);
  }
  arc.box = MakeRect16(arc.x0, boxTop, arc.x1 + 1, boxBottom);
  return true;
}

bool TraceArcBetween(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, bool above,
                     ArcTrace& arc, const CurveParams& p)
{
  ArcPaths paths;
  return TraceArcBetween(band, geo, xa, xb, top, bottom, above, paths, arc, p);
}

bool TraceArcBetween(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, bool above,
                     ArcPaths& paths, ArcTrace& arc, const CurveParams& p)
{
  const int gap = std::max(2, Px(p.endGap, geo.space));
  int x = 0, y = 0;
  return paths.Trace(band, geo, xa, xb, top, bottom, gap, ArcPaths::kAnyRun, p) &&
         paths.BestEnd(xb - gap + 1, xb, top, bottom, x, y) && paths.Arc(x, y, gap, above, arc);
}

std::vector<ScoreChordColumn> ReadStaffChords(ScoreBuffer* score, bool graces)
{
  std::vector<ScoreChordColumn> out;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return out;
  const Rect16 staff = r.StaffRect();
  const std::span<const uint8_t> stream = r.Bytes().first(size_t(r.Last()));
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind != kKindVrte && !(graces && kind == kKindGrcn))
      continue;
    ScoreChordColumn& column = out.emplace_back();
    column.offset = off;
    column.grace = kind == kKindGrcn;
    const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
    column.box = MakeRect16(box.left + staff.left, box.top + staff.top, box.right + staff.left, box.bottom + staff.top);
    for (size_t stem : chord::StemOffsets(stream, size_t(off))) {
      column.dots = std::max(column.dots, stream[stem + chord::kStemDots] & 0x0f);
      const uint8_t flags = stream[stem + chord::kStemFlags];
      const int value = stream[stem + chord::kStemNoteValue] & 0x7f;
      if (value >= 5 && (flags & chord::kStemUp) && (flags & chord::kStemNotBeamed) && !(flags & chord::kStemBeamed))
        column.flagUp = true;
      (flags & chord::kStemUp ? column.stemUp : column.stemDown) = true;
      for (size_t note : chord::NoteOffsets(stream, stem))
        column.heads.push_back({stream[note + chord::kNoteStep], int(note), (flags & chord::kStemUp) != 0});
    }
  }
  return out;
}

namespace {

// A tie record of the kind right after the note and its ties, with the
// arc, the id and the tie bit; false when the staff cannot grow.
bool InsertTieRecord(ScoreBuffer* score, int note, int kind, const ArcTrace& arc, uint16_t id)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const Rect16 staff = r.StaffRect();
  const int skip = chord::SkipNote(r.Bytes().first(size_t(r.Last())), size_t(note));
  if (!skip)
    return false;
  SeekObjectOffset(score, 0, note + skip);
  uint8_t* record = CreateRawObject(score, 0, chord::kTieLength, kind);
  if (!record)
    return false;
  RecordHeadView(record).SetRect(ToStaff(arc.box, staff));
  kv::StoreU16LE(record, chord::kTieId, id);
  record[18] |= 1;
  StoreArcPoints(record, arc, staff);
  return true;
}

void OrNoteTies(ScoreBuffer* score, int note, uint8_t flags)
{
  StaffRecords::OfRow(score, 0).Bytes()[size_t(note) + chord::kNoteTies] |= flags;
}

bool LeavesTie(ScoreBuffer* score, int note)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  return size_t(note) + chord::kNoteTies < size_t(r.Last()) &&
         (r.Bytes()[size_t(note) + chord::kNoteTies] & 0xF0);
}

// A head's tie flag for the arc: 8 tied, 4 below.
uint8_t TieFlag(const ArcTrace& arc)
{
  return arc.above ? 0x8 : 0xC;
}

// The tie record of a tie with no end after its head, the head's leaving
// flag set.
bool WriteOpenTie(ScoreBuffer* score, int note, const ArcTrace& arc, uint16_t id)
{
  if (!InsertTieRecord(score, note, kKindTieb, arc, id))
    return false;
  // Leaving the head: the high nibble.
  OrNoteTies(score, note, uint8_t(TieFlag(arc) << 4));
  return true;
}

// The tie records of one tie after its two heads, the heads' flags set.
bool WriteTie(ScoreBuffer* score, int noteA, int noteB, const ArcTrace& arc, uint16_t id)
{
  if (noteB <= noteA)
    return false;
  // The later record first, so that the earlier offsets stay.
  if (!InsertTieRecord(score, noteB, kKindTieEnd, arc, id))
    return false;
  if (!WriteOpenTie(score, noteA, arc, id)) {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    SeekObjectOffset(score, 0, noteB + chord::SkipNote(r.Bytes().first(size_t(r.Last())), size_t(noteB)) -
                                   chord::kTieLength);
    DeleteBytesAtObject(score, 0, chord::kTieLength);
    return false;
  }
  // Reaching the second head (low nibble).
  OrNoteTies(score, noteB + chord::kTieLength, TieFlag(arc));
  return true;
}

// The arc with its ends clear of the staff's barlines, clefs and
// signatures: an end inside one moves past its edge by an eighth of the
// staff's height, on past the next sign it then falls in (a clef, key and
// time standing together).
ArcTrace ClearOfSigns(const StaffRecords& r, ArcTrace arc)
{
  const Rect16 staff = r.StaffRect();
  const int margin = (staff.bottom - staff.top + 4) / 8;
  std::vector<std::pair<int, int>> signs;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind != kKindBarl && kind != kKindClef && kind != kKindKysg && kind != kKindTmsg && kind != kKindSbeg)
      continue;
    const Rect16 b = ConstRecordHeadView(r.At(off)).Rect();
    signs.emplace_back(b.left + staff.left, b.right + staff.left);
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [left, right] : signs) {
      if (arc.box.left > left && arc.box.left < right && right + margin < arc.box.right) {
        arc.box.left = int16_t(right + margin);
        arc.x0 = std::max(arc.x0, right + margin);
        moved = true;
      }
      if (arc.box.right > left && arc.box.right < right && left - margin > arc.box.left) {
        arc.box.right = int16_t(left - margin);
        arc.x1 = std::min(arc.x1, left - margin);
        moved = true;
      }
    }
  }
  return arc;
}

// Whether an arc between two chords runs among their stems: both stems
// stand on its side only and reach half a space past it, where such ink is
// a beam's edge, no slur.
bool AmongStems(const ArcTrace& a, const ScoreChordColumn& c, const ScoreChordColumn& d, int s)
{
  if (a.above)
    return c.stemUp && d.stemUp && !c.stemDown && !d.stemDown && !c.flagUp && !d.flagUp &&
           a.box.top > std::max(c.box.top, d.box.top) + s / 2;
  return c.stemDown && d.stemDown && !c.stemUp && !d.stemUp &&
         a.box.bottom < std::min(c.box.bottom, d.box.bottom) - s / 2;
}

// The slur marking over the arc, its points those of the arc.
bool WriteSlur(ScoreSessionCore& context, const ArcTrace& traced)
{
  ScoreBuffer* score = context.m_pScore;
  const StaffRecords staff = StaffRecords::OfRow(score, 0);
  const ArcTrace arc = ClearOfSigns(staff, traced);
  // Narrower than a third of the staff's height (a space and a third) it is
  // a hollow head's rim or a beam's edge; the shortest slurs between close
  // chords and from grace notes are a space and a half wide.
  const Rect16 lines = staff.StaffRect();
  if (3 * (arc.box.right - arc.box.left) < lines.bottom - lines.top)
    return false;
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

namespace {

// The last chords of a staff from which a slur running off its end is
// looked for.
constexpr size_t kBrokenSlurChords = 4;

// The y at x of the chord's head nearest the arc's side.
int HeadY(const StaveGeometry& geo, const ScoreChordColumn& c, int x, bool above)
{
  int best = above ? 1 << 20 : -(1 << 20);
  for (const ScoreHead& h : c.heads) {
    const int hy = int(std::lround(geo.StepY(h.step, x)));
    best = above ? std::min(best, hy) : std::max(best, hy);
  }
  return best;
}

// The rows where an arc on the given side may end at the chord: from half a
// space inside its outer head to endReach beyond the chord's box.
std::pair<int, int> EndRows(const ScoreChordColumn& c, int headY, bool above, int s, int endReach)
{
  return above ? std::pair<int, int>{std::min<int>(c.box.top, headY) - endReach, headY + s / 2}
               : std::pair<int, int>{headY - s / 2, std::max<int>(c.box.bottom, headY) + endReach};
}

bool InRows(int y, std::pair<int, int> rows)
{
  return y >= rows.first && y <= rows.second;
}

// A slur from chord a to the next chord b.
bool FindNextChordSlur(const StaffBand& band, const StaveGeometry& geo, const ScoreChordColumn& a,
                       const ScoreChordColumn& b, const CurveParams& p, ArcPaths& paths, ArcTrace& arc, int sides = 3)
{
  if (b.heads.empty())
    return false;
  const int s = geo.space, reach = Px(p.reach, s), endReach = Px(p.endReach, s);
  const int gap = std::max(2, Px(p.endGap, s));
  // The rows searched between xa and xb on a side, and whether a traced
  // arc's ends stand at the two chords' heads.
  struct Window {
    int ya, yb, top, bottom;
  };
  auto window = [&](int xa, int xb, bool above) {
    const int ya = HeadY(geo, a, xa, above), yb = HeadY(geo, b, xb, above);
    return Window{ya, yb, above ? std::min(a.box.top, b.box.top) - reach / 2 : std::min(ya, yb) - s / 2,
                  above ? std::max(ya, yb) + s / 2 : std::max(a.box.bottom, b.box.bottom) + reach / 2};
  };
  auto endsAtHeads = [&](const ArcTrace& t, const Window& w, bool above) {
    return InRows(t.y0, EndRows(a, w.ya, above, s, endReach)) && InRows(t.y1, EndRows(b, w.yb, above, s, endReach));
  };
  for (bool above : {true, false}) {
    if (!(sides & (above ? 1 : 2)))
      continue;
    const int xa = a.box.right - s / 2, xb = b.box.left + s / 2;
    const Window w = window(xa, xb, above);
    if (TraceArcBetween(band, geo, xa, xb, w.top, w.bottom, above, paths, arc, p) && endsAtHeads(arc, w, above))
      return true;
  }
  // A short flat slur between close chords may start clear of the first
  // chord's stem and end before the second chord or over its head.
  if (b.box.left - a.box.right > 3 * s)
    return false;
  for (bool above : {true, false}) {
    if (!(sides & (above ? 1 : 2)))
      continue;
    const int xa = a.box.right - s, xb = std::max(b.box.left + s / 2, b.box.right - s / 2);
    const Window w = window(xa, xb, above);
    const int starts = s + gap;
    int x = 0, y = 0;
    if (paths.Trace(band, geo, xa, xb, w.top, w.bottom, starts, ArcPaths::kAnyRun, p) &&
        paths.BestEnd(b.box.left - gap, xb, w.top, w.bottom, x, y) && paths.Arc(x, y, starts, above, arc) &&
        arc.x1 - arc.x0 >= s && 3 * (arc.box.bottom - arc.box.top) <= 2 * (arc.box.right - arc.box.left) &&
        endsAtHeads(arc, w, above))
      return true;
  }
  return false;
}

// The "not~" records of row 0's staff counted from 0: the number of the one
// at offset, and the offset of a number (-1 when there is none).
int NoteIndex(ScoreBuffer* score, int offset)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  int index = 0;
  for (int off = 0; off >= 0 && off < offset; off = r.Next(off)) index += r.KindAt(off) == kKindNote ? 1 : 0;
  return index;
}

int NoteOffsetOfIndex(ScoreBuffer* score, int index)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = 0; off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kKindNote && index-- == 0)
      return off;
  return -1;
}

// The left of the staff's last chord column: the chords that overlap the
// last one across.
int LastColumnLeft(const std::vector<ScoreChordColumn>& chords)
{
  int left = 1 << 20;
  for (auto it = chords.rbegin(); it != chords.rend() && it->box.right >= chords.back().box.left; ++it)
    left = std::min<int>(left, it->box.left);
  return left;
}

// Whether a chord after i and before j holds a head within two steps of
// the step that stands in the way of a tie on the side. A head of the
// other voice (its chord has no stem the way chord i's tying stem goes)
// on the far side of the step leaves a tie on this side free: the lower
// voice's heads under an upper voice's tie.
bool HeadNearStepBetween(const std::vector<ScoreChordColumn>& chords, size_t i, size_t j, int step, bool above)
{
  for (size_t m = i + 1; m < j; ++m)
    for (const ScoreHead& h : chords[m].heads) {
      if (std::abs(h.step - step) > 2)
        continue;
      const bool otherVoice = above ? chords[i].stemUp && !chords[m].stemUp && h.step < step
                                    : chords[i].stemDown && !chords[m].stemDown && h.step > step;
      if (!otherVoice)
        return true;
    }
  return false;
}

// Whether the tie of head k is looked for below first: the lowest head of
// several below, the highest above, a lone head in the upper half of its
// chord's box below.
bool TieBelowFirst(const StaveGeometry& geo, const ScoreChordColumn& c, size_t k)
{
  const int step = c.heads[k].step;
  const int y = int(std::lround(geo.StepY(step, (c.box.left + c.box.right) / 2)));
  // The chord's heads come in stream order, which need not be by pitch.
  const bool several = c.heads.size() > 1;
  const bool lowest = several && std::all_of(c.heads.begin(), c.heads.end(), [&](const ScoreHead& h) { return h.step >= step; });
  const bool highest = several && std::all_of(c.heads.begin(), c.heads.end(), [&](const ScoreHead& h) { return h.step <= step; });
  return lowest || (!highest && y < (c.box.top + c.box.bottom) / 2);
}

// Whether head k of the chord is the lower head of a second on a falling
// stem: the stem's other head a step above it.
bool LeftOfFallingStem(const ScoreChordColumn& c, size_t k)
{
  const ScoreHead& h = c.heads[k];
  return !h.stemUp && std::any_of(c.heads.begin(), c.heads.end(),
                                  [&](const ScoreHead& o) { return !o.stemUp && o.step == h.step + 1; });
}

// Whether the chord's heads stand on both sides of its stem: it is over
// two spaces wide.
bool WideChord(const ScoreChordColumn& c, int s)
{
  return c.box.right - c.box.left > 2 * s;
}

constexpr int kNoNeighbour = -1000;

// The step of the chord's head nearest head k on the given side, or
// kNoNeighbour.
int NeighbourStep(const ScoreChordColumn& c, size_t k, bool above)
{
  int best = kNoNeighbour;
  const int step = c.heads[k].step;
  for (const ScoreHead& h : c.heads)
    if ((above ? h.step > step : h.step < step) && (best == kNoNeighbour || std::abs(h.step - step) < std::abs(best - step)))
      best = h.step;
  return best;
}

// The rows beyond its head that the tie of a head may take when the chord's
// next head on the arc's side lies apart steps away, narrowest first: an
// inner head's tie lies between its head and the neighbour's tie, and is
// pushed a space off its head when the heads stand a second or a third
// apart. Empty without a neighbour within two spaces.
std::vector<int> InnerTieReaches(int apart, int s, const CurveParams& p)
{
  std::vector<int> reaches;
  if (apart > 4)
    return reaches;
  const int full = Px(p.reach, s);
  for (int r : {apart * s / 4 + s / 4, apart * s / 2, apart * s / 2 + s / 2})
    if (r < full && (reaches.empty() || r > reaches.back()))
      reaches.push_back(r);
  return reaches;
}

// Whether an arc traced for a tie is a slur: it runs the whole window,
// from under (or over) the first head to under the second, and both its
// ends lie further from the heads' step than a tie's. A tie starts and ends
// beside its heads, close to their middle.
bool ClearsBothHeads(const StaveGeometry& geo, const ArcTrace& arc, std::pair<int, int> span, int step,
                     const CurveParams& p)
{
  const double clear = p.slurClearance * geo.space;
  return arc.x0 <= span.first + geo.space / 4 && arc.x1 >= span.second - geo.space / 2 &&
         std::abs(arc.y0 - geo.StepY(step, arc.x0)) >= clear && std::abs(arc.y1 - geo.StepY(step, arc.x1)) >= clear;
}

// A flat arc between columns xa and xb whose ends lie near the step's y: a
// tie or one half of a tie broken by a system end. startColumns widens the
// columns where it may start (0: the usual end gap); reachLimit, when not
// negative, holds the arc within that many rows beyond the head; shortEnd
// lets it end half a space earlier (it clears a head of the next chord);
// ownSide keeps the arc wholly on its side of the head's middle (a half
// running off the staff has no second head to tell its tie from a
// neighbour's).
bool TraceTie(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int step, bool above,
              int startColumns, const CurveParams& p, ArcPaths& paths, ArcTrace& arc, int reachLimit = -1,
              bool shortEnd = false, bool ownSide = false)
{
  const int s = geo.space, endReach = Px(p.endReach, s);
  const int gap = std::max(2, Px(p.endGap, s));
  const int y = int(std::lround(geo.StepY(step, (xa + xb) / 2)));
  int reach = Px(p.reach, s);
  if (reachLimit >= 0)
    reach = std::min(reach, reachLimit);
  const int overlap = ownSide ? 0 : s / 4;
  const int top = above ? y - reach : y - overlap, bottom = above ? y + overlap : y + reach;
  // An inner head's tie is shortened to clear the heads on the far side of
  // the stems of a chord with a second.
  const int ends = (reachLimit >= 0 ? gap + s / 2 : gap) + (shortEnd ? s / 2 : 0);
  // A flag pushes the tie's start right; it starts before the next chord,
  // whose own ink would start paths too when the chords stand close.
  const int starts = std::min(std::max(gap + s / 2, startColumns), std::max(2, xb - s / 2 - xa));
  // A tie is short and flat: one broken by white columns (a scan leaves
  // gaps of up to a unit in a thin tie) is still one. It jumps them along
  // its row onto thin ink only, never onto a head's or a line's. An inner
  // head's tie jumps no gap wider than a column: beside it lies the ink of
  // a neighbouring tie.
  CurveParams tie = p;
  tie.stepOverGap = true;
  if (reachLimit >= 0)
    tie.gapColumns = 0;
  if (!paths.Trace(band, geo, xa, xb, top, bottom, starts, ArcPaths::kAnyRun, tie))
    return false;
  auto arcEndingIn = [&](int x0, int y0, int y1) {
    int x = 0, yEnd = 0;
    return paths.BestEnd(x0, xb, y0, y1, x, yEnd) && paths.Arc(x, yEnd, starts, above, arc, true) &&
           std::abs(arc.y0 - y) <= endReach && std::abs(arc.y1 - y) <= endReach && std::abs(arc.y0 - arc.y1) <= s;
  };
  // The end is looked for only on rows near the head: a slur leaving the
  // same note runs on over the tie's end further out.
  const int endTop = above ? std::max(top, y - endReach) : top;
  const int endBottom = above ? bottom : std::min(bottom, y + endReach);
  if (arcEndingIn(xb - ends + 1, endTop, endBottom))
    return true;
  // The furthest end may lie on the head's own staff line, which runs on
  // into the next head: then the tie ends off that line, beyond the head,
  // and may stop a little short of the usual columns. Such an arc hugs the
  // heads; one further off is a slur's.
  const int x0 = xb - ends - s / 2 + 1, hug = Px(p.offLineTieReach, s);
  return (above ? arcEndingIn(x0, endTop, y - s / 3) : arcEndingIn(x0, y + s / 3 + 1, endBottom)) &&
         std::abs(arc.y0 - y) <= hug && std::abs(arc.y1 - y) <= hug;
}

// A tie with no end from head step of chord i: thin ink that leaves the
// head as a tie does, bulges away from it and ends, two spaces on at least
// and short of the next chord, near the head's step. Ink that runs on to
// the next chord is a slur's.
bool TraceOpenTie(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                  size_t i, int xa, int step, bool above, int startColumns, const CurveParams& p, ArcPaths& paths,
                  ArcTrace& arc)
{
  const int s = geo.space, endReach = Px(p.endReach, s), reach = Px(p.reach, s);
  int xb = std::min(band.Right() - 1, xa + 6 * s);
  for (size_t j = i + 1; j < chords.size(); ++j)
    if (chords[j].box.left > chords[i].box.right) {
      xb = std::min<int>(xb, chords[j].box.left - s / 4);
      break;
    }
  const int starts = std::max(std::max(2, Px(p.endGap, s)) + s / 2, startColumns);
  if (xb - xa < starts + 2 * s)
    return false;
  const int y = int(std::lround(geo.StepY(step, xa)));
  const int top = above ? y - reach : y, bottom = above ? y : y + reach;
  CurveParams tie = p;
  tie.stepOverGap = true;
  int x = 0, yEnd = 0;
  return paths.Trace(band, geo, xa, xb, top, bottom, starts, ArcPaths::kAnyRun, tie) &&
         paths.BestEnd(xa + starts + 2 * s, xb, top, bottom, x, yEnd) && x < xb - s / 2 &&
         paths.Arc(x, yEnd, starts, above, arc, true) && arc.x1 - arc.x0 >= 2 * s &&
         std::abs(arc.y0 - y) <= endReach && std::abs(arc.y1 - y) <= endReach && std::abs(arc.y0 - arc.y1) <= s;
}

}  // namespace

namespace {

// The rows a slur over chords [first, last] may take: from beyond the
// outermost chord on its side to the heads.
std::pair<int, int> SlurRows(const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords, size_t first,
                             size_t last, bool above, const CurveParams& p)
{
  const int s = geo.space, reach = Px(p.reach, s);
  int top = 1 << 20, bottom = -(1 << 20);
  for (size_t j = first; j <= last && j < chords.size(); ++j) {
    const ScoreChordColumn& c = chords[j];
    if (c.heads.empty())
      continue;
    const int y = HeadY(geo, c, (c.box.left + c.box.right) / 2, above);
    top = std::min(top, above ? c.box.top - reach : y - s / 2);
    bottom = std::max(bottom, above ? y + s / 2 : c.box.bottom + reach);
  }
  return {top, bottom};
}

// The thin-ink paths of a slur over several chords: held to a slur's
// thinness, so that they do not run along beams, and running along a staff
// line as far as a shallow slur takes to cross one.
bool TraceSlurPaths(ArcPaths& paths, const StaffBand& band, const StaveGeometry& geo, int xa, int xb,
                    std::pair<int, int> rows, int startColumns, const CurveParams& p)
{
  CurveParams thin = p;
  thin.maxThickness = p.longMaxThickness;
  return rows.first < rows.second &&
         paths.Trace(band, geo, xa, xb, rows.first, rows.second, startColumns, Px(p.maxLineRun, geo.space), thin);
}

// The furthest chord of [first, last] at which a traced path ends as an
// arc on the side; startOk checks the arc's start.
template <typename StartOk>
bool FurthestSlurEnd(const ArcPaths& paths, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                     size_t first, size_t last, bool above, int startColumns, const CurveParams& p, StartOk startOk,
                     ArcTrace& arc, size_t& end)
{
  const int s = geo.space, endReach = Px(p.endReach, s), gap = std::max(2, Px(p.endGap, s));
  for (size_t j = last + 1; j-- > first;) {
    const ScoreChordColumn& b = chords[j];
    if (b.heads.empty())
      continue;
    const int xb = b.box.left + s / 2;
    const auto rows = EndRows(b, HeadY(geo, b, xb, above), above, s, endReach);
    int x = 0, y = 0;
    if (paths.BestEnd(xb - gap + 1, xb, rows.first, rows.second, x, y) &&
        paths.Arc(x, y, startColumns, above, arc) && startOk(arc)) {
      end = j;
      return true;
    }
  }
  return false;
}

// The last chord a slur from x may reach: within the chord count and
// length limits.
size_t LastSlurChord(const std::vector<ScoreChordColumn>& chords, size_t start, size_t from, int x, int s,
                     const CurveParams& p)
{
  size_t last = from;
  for (size_t j = from; j < chords.size() && j <= start + size_t(p.maxSlurChords); ++j)
    if (chords[j].box.left + s / 2 - x <= Px(p.maxSlurLength, s))
      last = j;
  return last;
}

}  // namespace

bool FindLongSlur(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                  size_t i, bool above, ArcPaths& paths, ArcTrace& arc, size_t& end, const CurveParams& p)
{
  const int s = geo.space, endReach = Px(p.endReach, s);
  const int gap = std::max(2, Px(p.endGap, s));
  if (i + 2 >= chords.size() || chords[i].heads.empty())
    return false;
  const ScoreChordColumn& a = chords[i];
  const int xa = a.box.right - s / 2;
  const size_t last = LastSlurChord(chords, i, i + 2, xa, s, p);
  if (chords[last].box.left + s / 2 - xa > Px(p.maxSlurLength, s) ||
      !TraceSlurPaths(paths, band, geo, xa, chords[last].box.left + s / 2, SlurRows(geo, chords, i, last, above, p),
                      gap, p))
    return false;
  const auto startRows = EndRows(a, HeadY(geo, a, xa, above), above, s, endReach);
  return FurthestSlurEnd(paths, geo, chords, i + 2, last, above, gap, p,
                         [&](const ArcTrace& t) { return InRows(t.y0, startRows); }, arc, end);
}

bool FindSlurToStaffEnd(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                        size_t i, bool above, ArcPaths& paths, ArcTrace& arc, const CurveParams& p)
{
  const int s = geo.space, endReach = Px(p.endReach, s);
  const int gap = std::max(2, Px(p.endGap, s));
  if (i >= chords.size() || chords[i].heads.empty())
    return false;
  const ScoreChordColumn& a = chords[i];
  const int xa = a.box.right - s / 2, xEnd = band.Right() - 1;
  const auto rows = SlurRows(geo, chords, i, chords.size() - 1, above, p);
  if (xEnd - xa < 2 * s || !TraceSlurPaths(paths, band, geo, xa, xEnd, rows, gap, p))
    return false;
  const auto startRows = EndRows(a, HeadY(geo, a, xa, above), above, s, endReach);
  int x = 0, y = 0;
  return paths.BestEnd(xEnd - s, xEnd, rows.first, rows.second, x, y) && paths.Arc(x, y, gap, above, arc) &&
         InRows(arc.y0, startRows);
}

bool FindSlurFromStart(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                       int xa, bool above, ArcPaths& paths, ArcTrace& arc, size_t& end, const CurveParams& p,
                       const std::vector<Rect16>& hairpins)
{
  if (chords.empty())
    return false;
  const int s = geo.space;
  const int firstLeft = chords.front().box.left;
  const size_t last = LastSlurChord(chords, 0, 0, xa, s, p);
  // It starts before the first chord, so that no head starts a path.
  const int starts = firstLeft - s / 4 - xa;
  if (starts < 2 || !TraceSlurPaths(paths, band, geo, xa, chords[last].box.left + s / 2,
                                    SlurRows(geo, chords, 0, last, above, p), starts, p))
    return false;
  return FurthestSlurEnd(paths, geo, chords, 0, last, above, starts, p,
                         [&](const ArcTrace& t) { return t.x0 < firstLeft && !ArcOnHairpins(t, hairpins, s / 4); },
                         arc, end);
}

namespace {

// Whether a slur's end at (x, y) lies at a head: beside or over one of a
// chord's heads, within a space and a quarter of its middle.
bool EndAtHead(const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords, int x, int y)
{
  const int s = geo.space;
  for (const ScoreChordColumn& c : chords) {
    if (x < c.box.left - s / 2 || x > c.box.right + s / 2)
      continue;
    for (const ScoreHead& h : c.heads)
      if (std::abs(geo.StepY(h.step, x) - y) <= 1.25 * s)
        return true;
  }
  return false;
}

// Whether x lies in the columns of a chord with heads (not a rest's), or
// within a quarter space of them.
bool InChordColumns(const std::vector<ScoreChordColumn>& chords, int x, int s)
{
  return std::any_of(chords.begin(), chords.end(), [&](const ScoreChordColumn& c) {
    return !c.heads.empty() && x >= c.box.left - s / 4 && x <= c.box.right + s / 4;
  });
}

// The traced slur carried on along its ink past each end that no head
// holds: a slur from or to a rest, or one whose end the chord search cut
// at a stem. An end moves only along thin ink, at most maxExtension spaces,
// not into the chord before (or after) it, only when it gains a space or
// more and not to a chord's columns (there it would run along the chord's
// stem or beam).
ArcTrace ExtendSlurEnds(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                        ArcPaths& paths, const ArcTrace& arc, bool left, bool right, const CurveParams& p)
{
  const int s = geo.space;
  const int reach = Px(p.maxExtension, s), margin = 4 * s;
  CurveParams thin = p;
  thin.maxThickness = p.longMaxThickness;
  const int badRun = Px(p.maxLineRun, s);
  left = left && !EndAtHead(geo, chords, arc.x0, arc.y0);
  right = right && !EndAtHead(geo, chords, arc.x1, arc.y1);
  const int top = arc.box.top - margin, bottom = arc.box.bottom + margin;
  int before = band.Left(), after = band.Right() - 1;
  for (const ScoreChordColumn& c : chords) {
    if (c.heads.empty())
      continue;
    if (c.box.right < arc.x0)
      before = std::max<int>(before, c.box.right + s / 4);
    if (c.box.left > arc.x1)
      after = std::min<int>(after, c.box.left - s / 4);
  }
  ArcTrace out = arc;
  if (left) {
    const int xa = std::max(before, arc.x0 - reach);
    ArcTrace longer;
    if (arc.x0 - xa >= s && paths.Trace(band, geo, xa, arc.x1, top, bottom, arc.x0 - xa + 2, badRun, thin) &&
        paths.Arc(arc.x1, arc.y1, arc.x0 - xa + 2, arc.above, longer) && longer.x0 <= arc.x0 - s &&
        std::abs(longer.x1 - arc.x1) <= s / 2 && !InChordColumns(chords, longer.x0, s))
      out = longer;
  }
  if (right) {
    const int xb = std::min(after, out.x1 + reach);
    ArcTrace longer;
    int x = 0, y = 0;
    if (xb - out.x1 >= s && paths.Trace(band, geo, out.x0, xb, top, bottom, 2, badRun, thin) &&
        paths.BestEnd(out.x1 + s, xb, top, bottom, x, y) && paths.Arc(x, y, 2, out.above, longer) &&
        std::abs(longer.x0 - out.x0) <= s / 2 && std::abs(longer.y0 - out.y0) <= s / 2 &&
        !InChordColumns(chords, longer.x1, s))
      out = longer;
  }
  return out;
}

}  // namespace

namespace {

// One head struck by two stems (the other voice's, or a stem of the next
// staff's group reaching it) is a note on each: every copy of the head tied
// from column i's head k to column j's head t carries the tie along the same
// arc, to the target's copy of its rank where the target has copies too.
void TieHeadCopies(ScoreSessionCore& context, std::vector<ScoreChordColumn>& chords, size_t i, size_t k,
                   size_t j, size_t t, const ArcTrace& arc)
{
  ScoreBuffer* score = context.m_pScore;
  const int step = chords[i].heads[k].step;
  auto copies = [&](const ScoreChordColumn& c) {
    std::vector<size_t> at;
    for (size_t h = 0; h < c.heads.size(); ++h)
      if (c.heads[h].step == step)
        at.push_back(h);
    return at;
  };
  const std::vector<size_t> from = copies(chords[i]), to = copies(chords[j]);
  for (size_t rank = 0; rank < from.size(); ++rank) {
    const size_t h = from[rank];
    if (h == k || LeavesTie(score, chords[i].heads[h].noteOffset))
      continue;
    const size_t target = rank < to.size() ? to[rank] : t;
    if (WriteTie(score, chords[i].heads[h].noteOffset, chords[j].heads[target].noteOffset, arc,
                 context.TakeGroupId()))
      chords = ReadStaffChords(score);
  }
}

}  // namespace

bool ArcOnHairpins(const ArcTrace& arc, const std::vector<Rect16>& hairpins, int tolerance)
{
  auto held = [&](int x, int y) {
    return std::any_of(hairpins.begin(), hairpins.end(), [&](const Rect16& b) {
      return x >= b.left - tolerance && x < b.right + tolerance && y >= b.top - tolerance && y < b.bottom + tolerance;
    });
  };
  return held(arc.x0, arc.y0) && held(arc.x1, arc.y1) && held(arc.apexX, arc.apexY);
}

CurveCounts RecognizeTiesAndSlurs(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                                  BrokenCurves* broken, const CurveParams& p, const std::vector<Rect16>& hairpins)
{
  CurveCounts counts;
  ScoreBuffer* score = context.m_pScore;
  const int s = geo.space;
  std::vector<ScoreChordColumn> chords = ReadStaffChords(score);
  std::vector<ArcTrace> found;
  ArcPaths paths;  // one tracing table for every search of the staff
  // An arc from the start of one found, through its extreme point, is its
  // ink too, however far it runs on.
  auto known = [&](const ArcTrace& a) {
    return std::any_of(found.begin(), found.end(), [&](const ArcTrace& f) {
      return SameArc(a, f, s / 2) || (a.above == f.above && std::abs(a.x0 - f.x0) <= s / 4 &&
                                      std::abs(a.y0 - f.y0) <= s / 4 && std::abs(a.apexX - f.apexX) <= s / 2 &&
                                      std::abs(a.apexY - f.apexY) <= s / 4);
    });
  };
  // A new arc that is no hairpin's ink.
  auto newSlur = [&](const ArcTrace& a) { return !known(a) && !ArcOnHairpins(a, hairpins, s / 4); };
  std::vector<bool> tiedToNext(chords.size(), false);
  // The furthest chord each chord's ties reach, and their arcs.
  std::vector<size_t> tieEnd(chords.size(), 0);
  std::vector<std::vector<ArcTrace>> tieArcs(chords.size());
  // Ties: each head to the first following chord with a head on its step;
  // a head of the last chord column without one to the staff's end.
  const int lastColumn = LastColumnLeft(chords);
  for (size_t i = 0; i < chords.size(); ++i) {
    // The outer heads first: an inner head's tie lies between theirs.
    const size_t count = chords[i].heads.size();
    for (size_t order = 0; order < count; ++order) {
      const size_t k = order == 0 ? 0 : order == 1 ? count - 1 : order - 1;
      const int step = chords[i].heads[k].step;
      if (LeavesTie(score, chords[i].heads[k].noteOffset))
        continue;
      const bool belowFirst = TieBelowFirst(geo, chords[i], k);
      // A chord with heads on both sides of its stem (a second) ties from
      // either column of heads.
      const int xa = chords[i].box.right - s / 2;
      const int innerA = WideChord(chords[i], s) ? chords[i].box.left + (4 * s) / 5 : xa;
      // The tie of a dotted note leaves after its dots (and after the flag
      // the dot stands beside on a short stem).
      const int startColumns = chords[i].dots ? std::max(2, Px(p.endGap, s)) + chords[i].dots * s : 0;
      bool targetFound = false;
      for (size_t j = i + 1; j < chords.size() && j <= i + size_t(p.maxFollowing); ++j) {
        const auto& heads = chords[j].heads;
        const auto target = std::find_if(heads.begin(), heads.end(), [&](const ScoreHead& h) { return h.step == step; });
        if (target == heads.end())
          continue;
        targetFound = true;
        // A tie joins a note to the next on its line: a head between them
        // near the step (the notes a slur from one pitch back to it passes
        // over) makes the arc a slur; the other voice's heads beyond the
        // step leave the tie on the near side.
        if (HeadNearStepBetween(chords, i, j, step, true) && HeadNearStepBetween(chords, i, j, step, false))
          break;
        const int xb = chords[j].box.left + s / 2;
        const int innerB = WideChord(chords[j], s) ? chords[j].box.right - (4 * s) / 5 : xb;
        for (bool above : {!belowFirst, belowFirst}) {
          if (HeadNearStepBetween(chords, i, j, step, above))
            continue;
          ArcTrace arc;
          bool traced = false;
          const int neighbour = NeighbourStep(chords[i], k, above);
          // From the chord's right to the next one's left, else between
          // their other columns of heads; held below the neighbouring head's
          // tie when the arc found is taken.
          std::vector<std::pair<int, int>> spans = {{xa, xb}};
          if (innerB != xb)
            spans.emplace_back(xa, innerB);
          if (innerA != xa) {
            spans.emplace_back(innerA, xb);
            if (innerB != xb)
              spans.emplace_back(innerA, innerB);
            // The lower head of a second on a falling stem stands left of
            // the stem: its tie leaves from there, under the upper head's.
            if (LeftOfFallingStem(chords[i], k))
              std::rotate(spans.begin(), spans.begin() + (innerB != xb ? 2 : 1), spans.end());
          }
          // Narrow windows first, so that a neighbour's tie is not taken.
          // A tie toward a head within two spaces stays short of that
          // head's own tie.
          std::vector<int> limits;
          if (neighbour != kNoNeighbour)
            limits = InnerTieReaches(std::abs(neighbour - step), s, p);
          const bool toward = !limits.empty();
          limits.push_back(-1);
          // A neighbour below left of a falling stem ties from there: a tie
          // that starts right of the chord passes over the neighbour's.
          bool neighbourLeft = false;
          for (size_t h = 0; h < count && !above; ++h)
            neighbourLeft |= chords[i].heads[h].step == neighbour && LeftOfFallingStem(chords[i], h);
          // An arc taken at full reach toward the neighbour must end short
          // of the neighbour's head: beyond it lies the neighbour's tie.
          auto shortOfNeighbour = [&](const ArcTrace& a) {
            if (!toward)
              return true;
            if (neighbourLeft && a.x0 >= xa)
              return true;
            const double yn = geo.StepY(neighbour, (a.x0 + a.x1) / 2), ends = (a.y0 + a.y1) / 2.0;
            return above ? ends > yn : ends < yn;
          };
          // An arc that clears both heads is a slur, but for the outer ties
          // of two chords (they bend around the heads) and the tie of a
          // dotted note (it rises over the dot).
          const bool slurLike = chords[i].dots == 0 && (count == 1 || heads.size() == 1);
          // A tie over the head of a flagged stem-up note may start only
          // right of the flag's tip: looked for there when the usual start
          // finds none.
          std::vector<int> starts = {startColumns};
          if (above && chords[i].flagUp)
            starts.push_back(std::max(startColumns, Px(p.endGap, s) + s / 2 + s));
          // A head of the target chord a second or third beyond the tie's
          // side stops the tie short of that head: it ends early when the
          // usual end finds none.
          const int targetNeighbour = NeighbourStep(chords[j], size_t(target - heads.begin()), above);
          std::vector<bool> shortEnds = {false};
          if (targetNeighbour != kNoNeighbour && std::abs(targetNeighbour - step) <= 2)
            shortEnds.push_back(true);
          // Where none is found, ink that a staff line thickens as the
          // tie runs into it (a tie bent along a line, or a space below
          // its head past a flag's tip) is looked at as the tie's.
          CurveParams alongLines = p;
          alongLines.offLineSide = above ? 1 : 2;
          const CurveParams* const passes[] = {&p, &alongLines};
          for (const CurveParams* q : passes)
            for (const bool shortEnd : shortEnds)
              for (const int start : starts)
                for (const auto& span : spans)
                  for (const int limit : limits)
                    // A neighbour's tie found first, reaching over the head's
                    // middle, leaves the search to this head's own side.
                    for (const bool ownSide : {false, true})
                      if (!traced && span.second - span.first > s) {
                        const bool tie = TraceTie(band, geo, span.first, span.second, step, above, start, *q, paths,
                                                  arc, limit, shortEnd, ownSide);
                        if (tie && known(arc) && !ownSide)
                          continue;
                        traced = tie && !known(arc) && (limit >= 0 || shortOfNeighbour(arc)) &&
                                 !(slurLike && ClearsBothHeads(geo, arc, span, step, p));
                        if (!ownSide)
                          break;
                      }
          if (!traced)
            continue;
          const size_t targetIndex = size_t(target - heads.begin());
          if (WriteTie(score, chords[i].heads[k].noteOffset, target->noteOffset, arc, context.TakeGroupId())) {
            found.push_back(arc);
            ++counts.ties;
            tiedToNext[i] = true;
            tieEnd[i] = std::max(tieEnd[i], j);
            tieArcs[i].push_back(arc);
            chords = ReadStaffChords(score);
            TieHeadCopies(context, chords, i, k, j, targetIndex, arc);
          }
          break;
        }
        break;
      }
      // A tie from a head that no later head of its step ends (a tie let
      // ring, or one into a rest) stays a tie with no end.
      if (!targetFound && chords[i].box.right < lastColumn) {
        for (bool above : {!belowFirst, belowFirst}) {
          ArcTrace arc;
          if (TraceOpenTie(band, geo, chords, i, xa, step, above, startColumns, p, paths, arc) && !known(arc) &&
              WriteOpenTie(score, chords[i].heads[k].noteOffset, arc, context.TakeGroupId())) {
            found.push_back(arc);
            ++counts.ties;
            chords = ReadStaffChords(score);
            break;
          }
        }
        continue;
      }
      if (targetFound || !broken)
        continue;
      for (bool above : {!belowFirst, belowFirst}) {
        ArcTrace arc;
        // It may be a slur's first half too: which, the next system tells;
        // each head's half is its own.
        if (TraceTie(band, geo, xa, band.Right() - 1, step, above, startColumns, p, paths, arc, -1, false, true) &&
            !known(arc) && std::none_of(broken->ties.begin(), broken->ties.end(), [&](const BrokenTieStart& t) {
              return SameArc(arc, t.arc, s / 2);
            })) {
          broken->ties.push_back({NoteIndex(score, chords[i].heads[k].noteOffset), step, arc});
          break;
        }
      }
    }
  }
  // Slurs from each chord: over further chords first, then to the next
  // one; one on each side of the chord at most. A chord under a slur found
  // starts inner ones. From a tied chord a slur runs past the tie's end, or
  // to it outside the tie's arc.
  std::vector<ArcTrace> slurs;
  size_t covered = 0;
  // A slur taken, its ends carried on to the chords or rests they reach.
  auto keepSlur = [&](const std::vector<ScoreChordColumn>& columns, const ArcTrace& arc) {
    slurs.push_back(ExtendSlurEnds(band, geo, columns, paths, arc, true, true, p));
    found.push_back(slurs.back());
  };
  // Whether the arc runs along a slur found on its side: within its
  // columns, its extreme on or beyond the found one's ink (a parabola
  // through that one's ends and extreme). An inner slur keeps inside.
  auto alongSlur = [&](const ArcTrace& a) {
    return std::any_of(slurs.begin(), slurs.end(), [&](const ArcTrace& f) {
      if (f.above != a.above || a.x0 < f.x0 - s / 2 || a.x1 > f.x1 + s / 2)
        return false;
      const double u = a.apexX - f.x0, w = f.x1 - f.x0, m = f.apexX - f.x0;
      double fy = f.y0 + (f.y1 - f.y0) * (w > 0 ? u / w : 0.0);
      if (m > 0 && m < w)
        fy += (f.apexY - (f.y0 + (f.y1 - f.y0) * m / w)) * (u * (w - u)) / (m * (w - m));
      return (a.above ? fy - a.apexY : a.apexY - fy) >= -s / 3.0;
    });
  };
  // Whether the arc runs on from a tie of chord i: it leaves where the tie
  // leaves and rises no further.
  auto onTie = [&](size_t i, const ArcTrace& a) {
    return std::any_of(tieArcs[i].begin(), tieArcs[i].end(), [&](const ArcTrace& t) {
      return t.above == a.above && std::abs(a.x0 - t.x0) <= s / 2 && std::abs(a.apexY - t.apexY) <= s / 4;
    });
  };
  auto outsideTies = [&](size_t i, const ArcTrace& a) {
    return std::all_of(tieArcs[i].begin(), tieArcs[i].end(), [&](const ArcTrace& t) {
      return t.above == a.above && (a.above ? a.apexY < t.apexY - s / 2 : a.apexY > t.apexY + s / 2);
    });
  };
  for (size_t i = 0; i + 1 < chords.size(); ++i) {
    if (chords[i].heads.empty())
      continue;
    auto take = [&](const ArcTrace& a, size_t end) {
      if (!newSlur(a) || alongSlur(a))
        return false;
      if (end == i + 1 && AmongStems(a, chords[i], chords[end], s))
        return false;
      if (tiedToNext[i] && (onTie(i, a) || (end <= tieEnd[i] && !outsideTies(i, a))))
        return false;
      return true;
    };
    int sides = 0;  // bit 1 above, bit 2 below
    for (bool above : {true, false}) {
      ArcTrace arc;
      size_t end = 0;
      if (!FindLongSlur(band, geo, chords, i, above, paths, arc, end, p) || !take(arc, end))
        continue;
      keepSlur(chords, arc);
      covered = std::max(covered, end);
      sides |= above ? 1 : 2;
    }
    // One on each open side.
    for (int side : {1, 2}) {
      ArcTrace arc;
      if (!(sides & side) && FindNextChordSlur(band, geo, chords[i], chords[i + 1], p, paths, arc, side) &&
          take(arc, i + 1)) {
        keepSlur(chords, arc);
        covered = std::max(covered, i + 1);
      }
    }
  }
  // A slur from one of the last chords that runs off the staff's end waits
  // for its second half in the next system.
  for (size_t i = std::max(covered, chords.size() - std::min<size_t>(chords.size(), kBrokenSlurChords));
       broken && i < chords.size(); ++i) {
    ArcTrace arc;
    if (tiedToNext[i] || chords[i].heads.empty())
      continue;
    for (bool above : {true, false})
      if (FindSlurToStaffEnd(band, geo, chords, i, above, paths, arc, p) && newSlur(arc)) {
        arc = ExtendSlurEnds(band, geo, chords, paths, arc, true, false, p);
        broken->slurs.push_back(arc);
        found.push_back(arc);
        break;
      }
    if (!broken->slurs.empty())
      break;
  }
  // Slurs from grace chords: over the rest of the group to its main chord,
  // else to the chord after (the main one, or the group's next grace).
  const std::vector<ScoreChordColumn> withGraces = ReadStaffChords(score, true);
  for (size_t i = 0; i + 1 < withGraces.size(); ++i) {
    if (!withGraces[i].grace || withGraces[i].heads.empty())
      continue;
    size_t main = i + 1;
    while (main + 1 < withGraces.size() && withGraces[main].grace)
      ++main;
    auto take = [&](const ArcTrace& a) { return newSlur(a) && !alongSlur(a); };
    ArcTrace arc;
    bool got = false;
    for (bool above : {true, false}) {
      size_t end = 0;
      if (main > i + 1 && FindLongSlur(band, geo, withGraces, i, above, paths, arc, end, p) && end <= main &&
          take(arc)) {
        got = true;
        break;
      }
    }
    if (!got && !(FindNextChordSlur(band, geo, withGraces[i], withGraces[i + 1], p, paths, arc) && take(arc)))
      continue;
    keepSlur(withGraces, arc);
  }
  for (const ArcTrace& arc : slurs) counts.slurs += WriteSlur(context, arc) ? 1 : 0;
  return counts;
}



namespace {

// The page x where the staff's music starts: after the clef, key and time
// signatures before its first chord; the band's left without them.
int MusicStartX(ScoreBuffer* score, const StaffBand& band)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const Rect16 staff = r.StaffRect();
  int x = band.Left();
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindVrte)
      break;
    if (kind != kKindClef && kind != kKindKysg && kind != kKindTmsg)
      continue;
    const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
    x = std::max(x, staff.left + box.right);
    // A key's record keeps the box of its first accidental; the
    // accidentals take a space each.
    if (r.AtKind(off, kKindKysg, ConstKeySigRecordView::kSize))
      x = std::max(x, staff.left + box.left + r.At(off)[ConstKeySigRecordView::kCount] * (staff.bottom - staff.top) / 4);
  }
  return x;
}

// Removes the "tie-" of the id from row 0's staff and clears the arriving
// tie flags of its head.
void RemoveTieEnd(ScoreBuffer* score, uint16_t id)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  int note = -1;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindNote)
      note = off;
    if (kind != kKindTieEnd || kv::LoadU16LE(r.At(off), chord::kTieId) != id)
      continue;
    SeekObjectOffset(score, 0, off);
    DeleteBytesAtObject(score, 0, chord::kTieLength);
    if (note >= 0)
      StaffRecords::OfRow(score, 0).Bytes()[size_t(note) + chord::kNoteTies] &= 0xF0;
    return;
  }
}

// The second half of a tie that passes over (or under) accidentals before
// its head: it leaves the music's start, bulges away from the head's step
// and ends short of the head, further off its step than a tie's end.
bool TraceHalfPastAccidentals(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int step, bool above,
                              const CurveParams& p, ArcPaths& paths, ArcTrace& arc)
{
  // It rises over the accidentals' tops: further than a tie's reach.
  const int s = geo.space, reach = Px(p.reach, s) + s / 2, starts = 2 * s;
  const int y = int(std::lround(geo.StepY(step, xb)));
  const int top = above ? y - reach : y, bottom = above ? y : y + reach;
  int x = 0, yEnd = 0;
  return xb - xa > starts &&
         paths.Trace(band, geo, xa, xb, top, bottom, starts, ArcPaths::kAnyRun, p) &&
         paths.BestEnd(xa + starts, xb, top, bottom, x, yEnd) && paths.Arc(x, yEnd, starts, above, arc, true) &&
         arc.x1 - arc.x0 >= s && std::abs(arc.y1 - arc.y0) <= s;
}

struct BrokenTie {
  const BrokenTieStart* start = nullptr;
  int noteOffset = 0;  // the second head, on row 0's staff
  ArcTrace arc;
};

}  // namespace

int JoinBrokenTies(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                   const std::vector<BrokenTieStart>& starts, int systemBefore, std::vector<ArcTrace>* joined,
                   const CurveParams& p)
{
  ScoreBuffer* score = context.m_pScore;
  ArcPaths paths;
  const std::vector<ScoreChordColumn> chords = ReadStaffChords(score);
  if (starts.empty() || chords.empty())
    return 0;
  const int s = geo.space;
  const int xa = MusicStartX(score, band) + 1;
  // A half's start columns run to a space before its head: nearly all of
  // it. A white column there breaks it as anywhere else.
  CurveParams half = p;
  half.stepOverStartGaps = true;
  // Second halves end at a head of the staff's first chord column.
  std::vector<BrokenTie> ties;
  for (const BrokenTieStart& start : starts)
    for (const ScoreChordColumn& c : chords) {
      if (c.box.left > chords.front().box.right)
        break;
      const auto head = std::find_if(c.heads.begin(), c.heads.end(), [&](const ScoreHead& h) { return h.step == start.step; });
      const int xb = c.box.left + s / 2;
      ArcTrace arc;
      // The half starts a space or more before the head, so that the
      // head's own ink starts no path.
      if (head == c.heads.end())
        continue;
      if (xb - xa < 2 * s ||
          ((!TraceTie(band, geo, xa, xb, start.step, start.arc.above, xb - s - xa, half, paths, arc) ||
            arc.x0 - xa > 2 * s) &&
           !TraceHalfPastAccidentals(band, geo, xa, xb, start.step, start.arc.above, half, paths, arc))) {
        // An accidental before the head may hide the second half (or leave
        // a stub too short to trace): a first half traced as a tie's still
        // ties to the head of its step, its second half taken as the gap
        // before the head.
        const int y = int(std::lround(geo.StepY(start.step, c.box.left)));
        const int bend = (start.arc.above ? -1 : 1) * s / 2;
        arc = {};
        arc.above = start.arc.above;
        arc.x0 = std::max(xa, c.box.left - s);
        arc.x1 = c.box.left;
        arc.y0 = arc.y1 = y + bend;
        arc.apexX = (arc.x0 + arc.x1) / 2;
        arc.apexY = y + 2 * bend;
        arc.box = MakeRect16(arc.x0, std::min(arc.y0, arc.apexY), arc.x1 + 1, std::max(arc.y0, arc.apexY) + 1);
      }
      ties.push_back({&start, head->noteOffset, arc});
      break;
    }
  if (ties.empty())
    return 0;
  const int system = GetSystemIndex(score, 0), staff = GetStaffIndex(score, 0);
  const bool firstHalvesWritten = systemBefore < 0;
  std::vector<uint16_t> ids;
  for (const BrokenTie& t : ties) ids.push_back(firstHalvesWritten ? t.start->id : context.TakeGroupId());
  // Each staff's records go in from the last head back, so that the
  // offsets of the earlier heads stay; a half that cannot be written drops
  // its tie.
  std::vector<size_t> order(ties.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<bool> written(ties.size(), false);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ties[a].noteOffset > ties[b].noteOffset; });
  for (size_t i : order) {
    const BrokenTie& t = ties[i];
    written[i] = InsertTieRecord(score, t.noteOffset, kKindTieEnd, t.arc, ids[i]);
    if (written[i])
      OrNoteTies(score, t.noteOffset, t.start->arc.above ? 0x0A : 0x09);
  }
  int count = 0;
  if (firstHalvesWritten) {
    for (size_t i = 0; i < ties.size(); ++i)
      if (written[i] && joined)
        joined->push_back(ties[i].start->arc);
  } else if (SeekSystem(score, 0, systemBefore) == kLevelSystem &&
             SeekStaff(score, 0, staff) == kLevelStaff) {
    std::vector<int> notes(ties.size());
    for (size_t i = 0; i < ties.size(); ++i) notes[i] = NoteOffsetOfIndex(score, ties[i].start->noteIndex);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return notes[a] > notes[b]; });
    for (size_t i : order) {
      const BrokenTieStart& start = *ties[i].start;
      if (written[i] && notes[i] >= 0 && InsertTieRecord(score, notes[i], kKindTieb, start.arc, ids[i])) {
        OrNoteTies(score, notes[i], start.arc.above ? 0xA0 : 0x90);
        if (joined)
          joined->push_back(start.arc);
        ++count;
      } else {
        written[i] = false;
      }
    }
  } else {
    std::fill(written.begin(), written.end(), false);
  }
  SeekSystem(score, 0, system);
  SeekStaff(score, 0, staff);
  // A second half whose first could not be written goes again.
  for (size_t i : order)
    if (!written[i])
      RemoveTieEnd(score, ids[i]);
  return count;
}

int WriteTieStartsAtStaffEnd(ScoreSessionCore& context, std::vector<BrokenTieStart>& starts)
{
  ScoreBuffer* score = context.m_pScore;
  std::vector<std::pair<int, BrokenTieStart*>> byNote;
  for (BrokenTieStart& start : starts)
    if (const int note = NoteOffsetOfIndex(score, start.noteIndex); note >= 0 && !LeavesTie(score, note))
      byNote.emplace_back(note, &start);
  // From the last head back, so that the earlier offsets stay.
  std::sort(byNote.begin(), byNote.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  int count = 0;
  for (auto& [note, start] : byNote) {
    const uint16_t id = context.TakeGroupId();
    if (!InsertTieRecord(score, note, kKindTieb, start->arc, id))
      continue;
    OrNoteTies(score, note, start->arc.above ? 0xA0 : 0x90);
    start->id = id;
    ++count;
  }
  return count;
}

int JoinBrokenSlurs(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                    const std::vector<ArcTrace>& starts, const std::vector<ArcTrace>& tieHalves,
                    int systemBefore, std::vector<ArcTrace>* joined, const CurveParams& p,
                    const std::vector<Rect16>& hairpins)
{
  ScoreBuffer* score = context.m_pScore;
  const std::vector<ScoreChordColumn> chords = ReadStaffChords(score);
  ArcPaths paths;
  int count = 0;
  for (const ArcTrace& start : starts) {
    ArcTrace arc;
    size_t end = 0;
    if (std::any_of(tieHalves.begin(), tieHalves.end(),
                    [&](const ArcTrace& t) { return SameArc(t, start, geo.space / 2); }) ||
        !FindSlurFromStart(band, geo, chords, MusicStartX(score, band) + 1, start.above, paths, arc, end, p,
                           hairpins))
      continue;
    arc = ExtendSlurEnds(band, geo, chords, paths, arc, false, true, p);
    if (!WriteSlur(context, arc))
      continue;
    const int system = GetSystemIndex(score, 0), staff = GetStaffIndex(score, 0);
    if (SeekSystem(score, 0, systemBefore) == kLevelSystem && SeekStaff(score, 0, staff) == kLevelStaff)
      count += WriteSlur(context, start) ? 1 : 0;
    if (joined)
      joined->push_back(start);
    SeekSystem(score, 0, system);
    SeekStaff(score, 0, staff);
    ++count;
  }
  return count;
}
