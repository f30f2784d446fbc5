#include "recognition/page/staves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "recognition/page/barline_runs.h"
#include "recognition/page/line_candidates.h"
#include "recognition/page/projections.h"
#include "recognition/page/recog_strings.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/system_barlines.h"

namespace {

constexpr int kLargeSlope = 0x7fff;

int16_t Clamp16(int v)
{
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

int SlopeOf(const LineCandidate& c)
{
  const int dx = c.xR - c.xL;
  if (dx <= 0)
    return 0;
  return ((c.yR - c.yL) * 65536 / dx) >> 6;
}

int LineCentreY(const CandidateLine& line)
{
  return line.Centre().y;
}

void CopyLineToSlot(PageContext& ctx, CandidateLine& line, const LineCandidate& c, int tableIndex, int slope)
{
  const int d6 = ctx.g_nRecogDpiSixth;
  const int width = ctx.pageInfo.width;
  line = CandidateLine{};
  line.first = CandidateLine::kNewFirst;
  line.end = CandidateLine::kNewEnd;
  line.tableIndex = static_cast<int16_t>(tableIndex);
  line.slope = static_cast<int16_t>(slope);
  const int xl = c.xCL - c.xL > d6 / 2 ? c.xL : std::max(c.xL - d6, 0);
  const int xr = c.xR - c.xCR > d6 / 2 ? c.xR : std::min(c.xR + d6, width);
  const int pts[8] = {xl, c.yL, c.xCL, c.yC, c.xCR, c.yC, xr, c.yR};
  for (int k = 0; k < 4; ++k) line.Point(line.first + k) = {Clamp16(pts[2 * k]), Clamp16(pts[2 * k + 1])};
}

int LineCount(const StaveCandidate& cand)
{
  return cand.LineCount();
}

// Finds one line in a band of rows through a scratch table; the line is left
// in scratch[1]. Returns the rows scanned before it was found.
// A thin row band of the window [xc, xc + 2w) at least half black, in rows
// [y, y + rows): a staff line broken into dashes (a light scan of thin
// lines), which the band scan, wanting more than half of the window, misses.
// Made into scratch[1]; returns its row offset, or rows when none.
int FindBrokenLineInBand(PageContext& ctx, int y, int rows, int w, int xc, LineCandidateTable& scratch)
{
  const int u = ctx.g_nRecogUnit;
  const int thickest = u + (u >> 1) + 1;
  const Projection p = ProjectRows(ctx, xc, y, xc + 2 * w, y + rows);
  if (p.Empty())
    return rows;
  int best = 0;
  for (int k = 1; k < p.Size(); ++k)
    if (p[k] > p[best])
      best = k;
  if (p[best] < w)
    return rows;
  int top = best, bottom = best;
  while (top > 0 && 2 * p[top - 1] >= p[best]) --top;
  while (bottom + 1 < p.Size() && 2 * p[bottom + 1] >= p[best]) ++bottom;
  if (bottom - top + 1 > thickest || top == 0 || bottom + 1 == p.Size())
    return rows;
  const int row = p.rect.top + (top + bottom) / 2;
  scratch.Clear();
  LineCandidate& c = scratch[1];
  c.xL = c.xCL = static_cast<int16_t>(xc);
  c.xR = c.xCR = static_cast<int16_t>(xc + 2 * w);
  c.yL = c.yR = c.yC = c.yFirst = static_cast<int16_t>(row);
  scratch.header.next = 2;
  return row - y;
}

// Finds one line in a band of rows through a scratch table; the line is left
// in scratch[1]. Returns the rows scanned before it was found.
int FindLineInBand(PageContext& ctx, int y, int rows, int w, int xc, LineCandidateTable& scratch)
{
  for (int r = 0; r < rows;) {
    scratch.Clear();
    const int n = ScanLineBand(ctx, y + r, scratch, w, xc, 1);
    if (scratch.header.next > 0)
      return r;
    r += std::max(n, 0) + 1;
  }
  return FindBrokenLineInBand(ctx, y, rows, w, xc, scratch);
}

struct EndPoint {
  int x, y;
};

EndPoint LineEnd(const CandidateLine& line, StaveSide side)
{
  const CandidatePoint& p = line.Point(side == StaveSide::Left ? line.first : line.end - 1);
  return {p.x, p.y};
}

void SetLineEnd(CandidateLine& line, StaveSide side, int x, int y)
{
  line.Point(side == StaveSide::Left ? line.first : line.end - 1) = {Clamp16(x), Clamp16(y)};
}

int Slope1024(int x0, int y0, int x1, int y1)
{
  const int dx = x1 - x0;
  if (dx == 0)
    return kLargeSlope;
  return (y1 - y0) * 1024 / dx;
}

// Moves the end of a line along black runs; returns true with the new end.
bool ProbeLineEnd(PageContext& ctx, EndPoint end, EndPoint neighbour, StaveSide side, int mode,
                  EndPoint& result)
{
  const int dpi = ctx.g_nRecogDpi;
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  const int rows = (dpi >> 5) - (dpi >> 7);
  const bool left = side == StaveSide::Left;
  const int sign = left ? -1 : 1;
  EndPoint copy[2] = {end, end};
  for (int dir = 0; dir < 2; ++dir) {
    const int step = dir == 0 ? -1 : 1;
    int x = end.x;
    int y = end.y;
    int endY = end.y;
    for (int n = 0; n < rows && y >= 0 && y < ctx.pageInfo.height;) {
      RleRow row = GetRleRow(ctx, y);
      int e = 0;
      bool accepted = false;
      int r = FindRunAfterX(ctx, row, x - 2 * sign, e);
      if (r > u && (left ? e - r < x - u : e > x + u)) {
        accepted = true;
      } else {
        for (int k = 0; k < 3 && !accepted; ++k) {
          const int dx = k == 0 ? d6 / 8 : (k == 1 ? d6 / 2 : d6);
          const int minLen = k == 2 ? d6 : d6 / 2;
          r = FindRunNearX(ctx, row, x + sign * dx, e);
          if (r > minLen && (left ? e - r < x : e > x))
            accepted = true;
        }
      }
      if (accepted) {
        x = left ? e - r : e;
        endY = y;
        continue;
      }
      y += step;
      ++n;
    }
    copy[dir] = {x, endY};
  }
  const int s0 = left ? Slope1024(end.x, end.y, neighbour.x, neighbour.y)
                      : Slope1024(neighbour.x, neighbour.y, end.x, end.y);
  bool ok[2];
  int reach[2];
  for (int k = 0; k < 2; ++k) {
    const int moved = std::abs(copy[k].x - end.x);
    const int slope = moved > u ? Slope1024(end.x, end.y, copy[k].x, copy[k].y) : kLargeSlope;
    const int far = mode == 1 ? 2 * d6 : d6;
    const int diff = std::abs(slope - s0);
    ok[k] = diff < 15 || (moved > far && diff < 63);
    reach[k] = left ? end.x - copy[k].x : copy[k].x - end.x;
  }
  int pick;
  if (ok[0] && ok[1])
    pick = reach[0] > reach[1] ? 0 : 1;
  else if (ok[0] && reach[0] > reach[1])
    pick = 0;
  else if (ok[1] && reach[1] > reach[0])
    pick = 1;
  else
    return false;
  result = copy[pick];
  return true;
}

// The outer (which = 0) or inner cluster of line ends of a side.
LineEndCluster& Cluster(StaveCandidate& cand, StaveSide side, int which)
{
  return (side == StaveSide::Left ? cand.leftEnds : cand.rightEnds)[static_cast<size_t>(which)];
}

int ImproveEnds(PageContext& ctx, StaveCandidate& cand, int& out, Rect16& rect, StaveSide side);

}  // namespace

int PolylineYAtX(const CandidateLine& line, int x)
{
  if (line.Count() < 2)
    return 0;
  const CandidatePoint& left = line.Point(line.first);
  const CandidatePoint& right = line.Point(line.end - 1);
  if (x <= left.x)
    return left.y;
  if (x >= right.x)
    return right.y;
  for (int k = line.first; k + 1 < line.end; ++k) {
    const CandidatePoint& p0 = line.Point(k);
    const CandidatePoint& p1 = line.Point(k + 1);
    if (x >= p0.x && x < p1.x) {
      // The centre segment is level at the row it was found on.
      if (k == CandidateLine::kCentre)
        return p0.y;
      return p0.y + (p1.y - p0.y) * (x - p0.x) / std::max(p1.x - p0.x, 1);
    }
  }
  return right.y;
}

int BuildStaveCandidate(PageContext& ctx, int /*flag*/, int i, StaveCandidate& cand,
                        LineCandidateTable& table)
{
  const int dpi = ctx.g_nRecogDpi;
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  const int s = table.header.lineDistance;
  const int S = table.header.staffSpacing;
  const int m = (dpi & ~63) >= 192 ? u : 3;
  const int l1 = std::max(S + m, u + 2 * s);
  if (i + 1 >= table.header.next)
    return 0;

  LineCandidate& c0 = table[i];
  LineCandidate& c1 = table[i + 1];
  c0.slope = static_cast<int16_t>(SlopeOf(c0));
  c1.slope = static_cast<int16_t>(SlopeOf(c1));
  if (std::abs(SlopeOf(c0)) > ctx.params.maxStaveSlope || std::abs(SlopeOf(c1)) > ctx.params.maxStaveSlope)
    return 0;
  const bool farApart = std::abs(c0.xL - c1.xL) > 4 * d6 || std::abs(c0.xR - c1.xR) > 4 * d6;
  if (std::abs(c0.slope - c1.slope) > (farApart ? 8 : 4))
    return 0;
  const int a = (c0.slope + c1.slope) >> 1;
  auto corr = [&](const LineCandidate& p, const LineCandidate& q) {
    const int v = a * ((q.xCL + q.xCR) - (p.xCL + p.xCR));
    return v >= 0 ? (v + 1024) >> 11 : -((-v + 1024) >> 11);
  };
  auto dist = [&](const LineCandidate& p, const LineCandidate& q) { return q.yC - corr(p, q) - p.yC; };

  cand.Clear();
  CopyLineToSlot(ctx, cand.Line(4), c0, i, c0.slope);
  CopyLineToSlot(ctx, cand.Line(5), c1, i + 1, c1.slope);
  int next = 6;
  int taken = 2;
  int d = dist(c0, c1);
  int p = i + 1;
  LineCandidateTable scratch;
  const int bandX = width / 2 - d6;
  // Two lines found two spaces apart, with a broken line midway: the lines
  // between were missed, and the staff space is half their distance.
  const int midRows = (s >> 1) + 1;
  const bool halved =
      FindBrokenLineInBand(ctx, c0.yC + d / 2 - (midRows >> 1), midRows, d6, bandX, scratch) < midRows;
  if (halved) {
    cand.Line(6) = cand.Line(5);
    CopyLineToSlot(ctx, cand.Line(5), scratch[1], 0, 0);
    next = 7;
    d = (d + 1) / 2;
  }
  if (halved || (s <= d && d <= l1 + ((u + 2) >> 2))) {
    for (int j = i + 2; j < table.header.next && next < 14; ++j) {
      LineCandidate& cj = table[j];
      const LineCandidate& cp = table[p];
      if (cj.yC - cp.yC > 2 * d + (s >> 2))
        break;
      cj.slope = static_cast<int16_t>(SlopeOf(cj));
      if (std::abs(SlopeOf(cj)) > ctx.params.maxStaveSlope)
        break;
      const int dj = dist(cp, cj);
      if (std::abs(cj.slope - a) <= 15 && std::abs(dj - d) <= (s >> 2) + 1) {
        CopyLineToSlot(ctx, cand.Line(next++), cj, j, cj.slope);
        d = (d + dj) >> 1;
      } else if (std::abs(dj - 2 * d) <= (s >> 2) + 2) {
        const int rows = (s >> 1) + 1;
        const int from = LineCentreY(cand.Line(next - 1)) - (s >> 2) + d;
        if (next + 1 < 14 && FindLineInBand(ctx, from, rows, d6, bandX, scratch) < rows) {
          CopyLineToSlot(ctx, cand.Line(next++), scratch[1], 0, 0);
          CopyLineToSlot(ctx, cand.Line(next++), cj, j, cj.slope);
          d = (dj + d) / 3;
        } else if (dj - d <= (s >> 1) + 1) {
          CopyLineToSlot(ctx, cand.Line(next++), cj, j, cj.slope);
          d = (dj + d) >> 1;
        } else {
          continue;
        }
      } else if (std::abs(cj.yC - cp.yC - d) <= (s >> 1) + 1) {
        CopyLineToSlot(ctx, cand.Line(next++), cj, j, cj.slope);
        d = (cj.yC - cp.yC - corr(cp, cj) + d) >> 1;
      } else {
        continue;
      }
      ++taken;
      p = j;
    }
  }
  cand.spacing = static_cast<int16_t>(d);
  if (next == 6) {
    cand.first = cand.end = cand.spacing = 0;
    return 0;
  }
  // Lines missed above and below.
  int first = 4;
  const int rowsAbove = (s >> 1) + 2;
  for (int slot = 3; slot >= 1; --slot) {
    const int from = LineCentreY(cand.Line(slot + 1)) - (s >> 2) - d;
    if (from < u || d <= 0)
      break;
    if (FindLineInBand(ctx, from, rowsAbove, d6, bandX, scratch) >= rowsAbove)
      break;
    CopyLineToSlot(ctx, cand.Line(slot), scratch[1], 0, 0);
    first = slot;
  }
  while (next < 11 && d > 0) {
    const int from = LineCentreY(cand.Line(next - 1)) + d - (s >> 2);
    if (from + s + 4 > height)
      break;
    if (FindLineInBand(ctx, from, rowsAbove, d6, bandX, scratch) >= rowsAbove)
      break;
    CopyLineToSlot(ctx, cand.Line(next++), scratch[1], 0, 0);
  }
  cand.first = static_cast<int16_t>(first);
  cand.end = static_cast<int16_t>(next);
  return taken >= 3 ? taken : 0;
}

void ClusterLineEnds(PageContext& ctx, StaveCandidate& cand, StaveSide side)
{
  const int u = ctx.g_nRecogUnit;
  const int tol = ((u + 1) >> 1) + 1;
  const bool left = side == StaveSide::Left;
  struct C {
    int x = 0, n = 0, slot = 0;
  } a, b;
  auto outside = [&](int x, int ref) { return left ? x < ref - tol : x > ref + tol; };
  for (int slot = cand.first; slot < cand.end; ++slot) {
    const int x = LineEnd(cand.Line(slot), side).x;
    if (a.n == 0) {
      a = {x, 1, slot};
    } else if (std::abs(x - a.x) <= tol) {
      ++a.n;
      if (left)
        a.slot = slot;
    } else if (b.n > 0 && std::abs(x - b.x) <= tol) {
      ++b.n;
      if (left)
        b.slot = slot;
    } else if (outside(x, a.x)) {
      b = a;
      a = {x, 1, slot};
    } else if (b.n == 0 || outside(x, b.x)) {
      b = {x, 1, slot};
    }
  }
  Cluster(cand, side, 0) = {Clamp16(a.x), Clamp16(a.n), Clamp16(a.slot)};
  Cluster(cand, side, 1) = {Clamp16(b.x), Clamp16(b.n), Clamp16(b.slot)};
}

int NormalizeStaveLines(PageContext& ctx, StaveCandidate& cand, bool pad)
{
  const int u = ctx.g_nRecogUnit;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  auto extent = [&](int slot) {
    const CandidateLine& line = cand.Line(slot);
    return line.Point(line.end - 1).x - line.Point(line.first).x;
  };
  while (LineCount(cand) > 5) {
    const int ef = extent(cand.first);
    const int el = extent(cand.end - 1);
    if (ef < el) {
      ++cand.first;
    } else if (ef == el && LineCount(cand) >= 8) {
      ++cand.first;
      --cand.end;
    } else {
      --cand.end;
    }
  }
  if (pad) {
    const int d = cand.spacing;
    auto copyLine = [&](int from, int to, int dy) {
      const CandidateLine src = cand.Line(from);
      CandidateLine& dst = cand.Line(to);
      dst = CandidateLine{};
      dst.first = CandidateLine::kNewFirst;
      dst.end = CandidateLine::kNewEnd;
      dst.slope = src.slope;
      const EndPoint l = LineEnd(src, StaveSide::Left);
      const EndPoint r = LineEnd(src, StaveSide::Right);
      const int ys[4] = {l.y + dy, src.Centre().y + dy, src.CentreRight().y + dy, r.y + dy};
      const int lo = *std::min_element(ys, ys + 4), hi = *std::max_element(ys, ys + 4);
      int xs[4];
      int yv[4];
      if (hi - lo <= u) {
        const int xsFlat[4] = {width / 2 - 2 * d, width / 2 - d, width / 2 + d, width / 2 + 2 * d};
        std::copy(xsFlat, xsFlat + 4, xs);
        std::copy(ys, ys + 4, yv);
      } else {
        const int xsC[4] = {src.Centre().x - u, src.Centre().x, src.CentreRight().x, src.CentreRight().x + u};
        std::copy(xsC, xsC + 4, xs);
        const int yc[4] = {src.Centre().y + dy, src.Centre().y + dy, src.CentreRight().y + dy,
                           src.CentreRight().y + dy};
        std::copy(yc, yc + 4, yv);
      }
      for (int k = 0; k < 4; ++k) dst.Point(dst.first + k) = {Clamp16(xs[k]), Clamp16(yv[k])};
    };
    while (LineCount(cand) < 7 && d > 0) {
      bool added = false;
      if (cand.first > 1 && LineCentreY(cand.Line(cand.first)) - d > u) {
        copyLine(cand.first, cand.first - 1, -d);
        --cand.first;
        added = true;
      }
      if (LineCount(cand) < 7 && cand.end < 12 && LineCentreY(cand.Line(cand.end - 1)) + d < height - u) {
        copyLine(cand.end - 1, cand.end, d);
        ++cand.end;
        added = true;
      }
      if (!added)
        break;
    }
  }
  return LineCount(cand);
}

int ExtendStaveLines(PageContext& ctx, StaveCandidate& cand, int mode, StaveSide side)
{
  const int dpi = ctx.g_nRecogDpi;
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  const int margin = (dpi >> 7) + (dpi >> 6);
  for (int slot = cand.first; slot < cand.end; ++slot) {
    CandidateLine& line = cand.Line(slot);
    for (int n = 0; n < 9; ++n) {
      if (side == StaveSide::Left) {
        if (line.Point(line.first).x <= margin)
          break;
        const EndPoint e{line.Point(line.first).x, line.Point(line.first).y};
        const EndPoint nb{line.Point(line.first + 1).x, line.Point(line.first + 1).y};
        EndPoint r;
        if (!ProbeLineEnd(ctx, e, nb, side, mode, r))
          break;
        const int moved = e.x - r.x;
        bool insert = false;
        if (moved > d6 && line.first > 0) {
          const int s1 = Slope1024(e.x, e.y, nb.x, nb.y);
          const int s2 = Slope1024(r.x, r.y, nb.x, e.y);
          insert = std::abs(s1) > std::abs(s1 - s2);
        }
        if (insert)
          --line.first;
        line.Point(line.first) = {Clamp16(r.x), Clamp16(r.y)};
      } else {
        const EndPoint e{line.Point(line.end - 1).x, line.Point(line.end - 1).y};
        const EndPoint nb{line.Point(line.end - 2).x, line.Point(line.end - 2).y};
        EndPoint r;
        if (!ProbeLineEnd(ctx, e, nb, side, mode, r))
          break;
        const int moved = r.x - e.x;
        if (std::abs(moved) >= u && line.end < CandidateLine::kPoints)
          ++line.end;
        line.Point(line.end - 1) = {Clamp16(r.x), Clamp16(r.y)};
      }
    }
  }
  return 0;
}

namespace {

int ImproveEnds(PageContext& ctx, StaveCandidate& cand, int& out, Rect16& rect, StaveSide side)
{
  const int u = ctx.g_nRecogUnit;
  const int height = ctx.pageInfo.height;
  const int d = cand.spacing;
  const bool left = side == StaveSide::Left;
  LineEndCluster& a = Cluster(cand, side, 0);
  const int x = a.x;
  const int top = PolylineYAtX(cand.Line(cand.first), x) - d / 4;
  const int bottom = PolylineYAtX(cand.Line(cand.end - 1), x) + d / 4 + 1;
  const Rect16 r = MakeRect16(rect.left, std::max(top, 0), rect.right, std::min(bottom, height));
  std::vector<int16_t> profile(static_cast<size_t>(std::max(r.right - r.left, 1)));
  int mn = 0, mx = 0, mean = 0;
  if (ProjectVertical(ctx, r, mn, mx, mean, profile.data()) == 0) {
    out = left ? rect.left : rect.right;
    return 0;
  }
  rect.top = static_cast<int16_t>(std::max(r.top - d / 2, 0));
  rect.bottom = static_cast<int16_t>(std::min(r.bottom + d / 2, height));
  if (mn >= u) {
    out = left ? rect.left : rect.right;
    return 0;
  }
  const int thr = std::max(u, 2);
  const int w = r.right - r.left;
  int newEnd = -1;
  if (left) {
    for (int j = std::min(x + d, static_cast<int>(r.right) - 1) - r.left; j >= 0; --j)
      if (profile[static_cast<size_t>(j)] < thr) {
        newEnd = r.left + j + 1;
        break;
      }
  } else {
    for (int j = std::max(x - d, static_cast<int>(r.left)) - r.left; j < w; ++j)
      if (profile[static_cast<size_t>(j)] < thr) {
        newEnd = r.left + j;
        break;
      }
  }
  if (newEnd < 0) {
    out = left ? rect.left : rect.right;
    return 0;
  }
  LineEndCluster& b = Cluster(cand, side, 1);
  if (b.count > 0 && (left ? b.x < newEnd : b.x > newEnd))
    std::swap(a, b);
  a.x = Clamp16(newEnd);
  const int slot = a.slot;
  if (slot >= cand.first && slot < cand.end) {
    const EndPoint e = LineEnd(cand.Line(slot), side);
    SetLineEnd(cand.Line(slot), side, newEnd, e.y);
  }
  const int width = ctx.pageInfo.width;
  if (left) {
    rect.left = static_cast<int16_t>(std::max(newEnd - 2 * d, 0));
    rect.right = static_cast<int16_t>(std::min(newEnd + 6 * d, width));
  } else {
    rect.left = static_cast<int16_t>(std::max(newEnd - 6 * d, 0));
    rect.right = static_cast<int16_t>(std::min(newEnd + 2 * d, width));
  }
  out = newEnd;
  return 1;
}

}  // namespace

int ReachStaveEnds(PageContext& ctx, StaveCandidate& cand, int mode, StaveSide side)
{
  const int u = ctx.g_nRecogUnit;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  const int d = cand.spacing;
  const bool left = side == StaveSide::Left;
  const int lines = LineCount(cand);
  if (d <= 0 || lines <= 0)
    return 1;
  const LineEndCluster& a = Cluster(cand, side, 0);
  int aSlot = a.slot;
  if (aSlot < cand.first || aSlot >= cand.end)
    aSlot = cand.first;
  EndPoint e = LineEnd(cand.Line(aSlot), side);
  const int yTop = PolylineYAtX(cand.Line(cand.first), e.x);
  const int yBottom = PolylineYAtX(cand.Line(cand.end - 1), e.x);
  Rect16 rect = MakeRect16(std::max(e.x - 4 * d, 0), std::max(yTop - 2 * d, 0), std::min(e.x + 4 * d, width),
                           std::min(yBottom + 2 * d + 1, height));
  int endX = e.x;
  int result = 0;
  if (mode == 0) {
    rect.left = static_cast<int16_t>(std::max(left ? e.x - 2 * d : e.x - 6 * d, 0));
    rect.right = static_cast<int16_t>(std::min(left ? e.x + 6 * d : e.x + 2 * d, width));
  } else {
    ImproveEnds(ctx, cand, endX, rect, side);
    rect.top = static_cast<int16_t>(std::max(rect.top - d / 2, 0));
    rect.bottom = static_cast<int16_t>(std::min(rect.bottom + d / 2, height));
    aSlot = a.slot;
    if (aSlot < cand.first || aSlot >= cand.end)
      aSlot = cand.first;
  }
  if (rect.left >= rect.right || rect.top >= rect.bottom)
    return 3;
  const int rows = rect.bottom - rect.top;
  std::vector<int16_t> profile(static_cast<size_t>(std::max<int>(rows, rect.right - rect.left)));
  int mn = 0, mx = 0, mean = 0;
  ProjectHorizontal(ctx, rect, mn, mx, mean, profile.data());

  // Rows of the lines: line A first, then upwards, then downwards.
  std::vector<int> found(static_cast<size_t>(lines), -1);
  std::vector<int> peak(static_cast<size_t>(lines), 0);
  const int floor = (mean - (mn >> 2)) + d / 2;
  int threshold = mx - std::max(2 * u, 4);
  for (;;) {
    std::fill(found.begin(), found.end(), -1);
    auto search = [&](int line, int centre) {
      int bestRow = -1, best = -1;
      for (int y = centre - d / 2; y < centre - d / 2 + d; ++y) {
        if (y < rect.top || y >= rect.bottom)
          continue;
        const int v = profile[static_cast<size_t>(y - rect.top)];
        if (v > best) {
          best = v;
          bestRow = y;
        }
      }
      if (bestRow >= 0 && best >= threshold) {
        found[static_cast<size_t>(line)] = bestRow;
        peak[static_cast<size_t>(line)] = best;
        return bestRow;
      }
      return -1;
    };
    const int la = aSlot - cand.first;
    const int ya = PolylineYAtX(cand.Line(aSlot), endX);
    int base = search(la, ya);
    if (base < 0)
      base = ya;
    int prev = base;
    for (int k = la - 1; k >= 0; --k) {
      const int r = search(k, prev - d);
      prev = r >= 0 ? r : prev - d;
    }
    prev = base;
    for (int k = la + 1; k < lines; ++k) {
      const int r = search(k, prev + d);
      prev = r >= 0 ? r : prev + d;
    }
    const bool all = std::count(found.begin(), found.end(), -1) == 0;
    if (all || threshold <= floor || d / 2 == 0)
      break;
    threshold = std::max(threshold - d / 2, floor);
  }

  if (mode == 1) {
    std::vector<int16_t> columns(static_cast<size_t>(rect.right - rect.left));
    int cmn = 0, cmx = 0, cmean = 0;
    ProjectVertical(ctx, rect, cmn, cmx, cmean, columns.data());
    if (cmn >= u + (u >> 1)) {
      const int edge = left ? rect.left : rect.right;
      if (std::abs(edge - endX) > u) {
        endX = left ? std::min(edge, endX) : std::max(edge, endX);
        result = -1;
      }
    }
  }
  int count = 0, sum = 0;
  for (int k = 0; k < lines; ++k)
    if (found[static_cast<size_t>(k)] >= 0) {
      ++count;
      sum += peak[static_cast<size_t>(k)];
    }
  const int meanPeak = count > 0 ? sum / count : 0;
  if (meanPeak < (std::min(8 * d, rect.right - rect.left) + 1) >> 1)
    ++result;
  if (left ? rect.left <= 0 : rect.right >= width)
    ++result;
  if (count < lines - 2)
    ++result;
  if (result <= 0) {
    for (int k = 0; k < lines; ++k) {
      const int row = found[static_cast<size_t>(k)];
      if (row < 0)
        continue;
      CandidateLine& line = cand.Line(cand.first + k);
      const EndPoint old = LineEnd(line, side);
      // An end traced onto another row is dropped back to the centre segment.
      if (std::abs(old.y - row) > (d - 1) >> 1) {
        if (left)
          line.first = CandidateLine::kNewFirst;
        else
          line.end = CandidateLine::kNewEnd;
      }
      SetLineEnd(line, side, endX, row);
    }
  }
  return std::max(result, 0);
}

int MinStaveLength(const PageContext& ctx, int staffSpace)
{
  return std::min(ctx.pageInfo.width >> ctx.params.minStaveWidthShift,
                  ctx.params.minStaveSpaces * staffSpace);
}

int CommitStave(PageContext& ctx, StaveTable& table, StaveCandidate& cand)
{
  const int u = ctx.g_nRecogUnit;
  if (table.current >= kMaxStaves || table.count >= kMaxStaves) {
    ctx.AddWarning(RecogWarning::TooManyStaves);
    return 0;
  }
  if (LineCount(cand) < 5)
    return 0;
  StaveRecord& rec = table.records[static_cast<size_t>(table.current)];
  rec = StaveRecord{};
  rec.staffSpace = cand.spacing;
  const LineEndCluster& la = cand.leftEnds[0];
  const LineEndCluster& lb = cand.leftEnds[1];
  const LineEndCluster& ra = cand.rightEnds[0];
  const LineEndCluster& rb = cand.rightEnds[1];
  rec.xLeft = la.count > lb.count ? la.x : lb.x;
  rec.xRight = ra.count > rb.count ? ra.x : rb.x;
  int t = 0;  // most polyline coordinates (two per point) of a line
  for (int slot = cand.first; slot < cand.end; ++slot) t = std::max(t, 2 * cand.Line(slot).Count());
  const int n = (t & ~3) >= 16 ? 4 : std::max(1, t >> 2);
  const int length = rec.xRight - rec.xLeft;
  if (length < MinStaveLength(ctx, rec.staffSpace))
    return 0;
  const int step = length >> n;
  std::vector<int> xs;
  xs.push_back(rec.xLeft);
  for (int k = 1; k < n; ++k) xs.push_back(rec.xLeft + step * (1 << (k - 1)));
  std::vector<int> right;
  right.push_back(rec.xRight);
  for (int k = 1; k < n; ++k) right.push_back(rec.xRight - step * (1 << (k - 1)));
  const int middle = (xs.back() + right.back()) / 2;
  xs.push_back(middle);
  for (int k = n - 1; k >= 0; --k) xs.push_back(right[static_cast<size_t>(k)]);
  const int samples = 2 * n + 1;
  const int minGap = std::min((rec.staffSpace + 1) >> 1, 2 * u);
  for (int k = 0; k < samples; ++k) {
    StaveSample& smp = rec.samples[k];
    smp.x = xs[static_cast<size_t>(k)];
    for (int line = 0; line < 5; ++line) smp.y[line] = PolylineYAtX(cand.Line(cand.first + line), smp.x);
    for (int line = 1; line < 5; ++line)
      if (smp.y[line] - smp.y[line - 1] < minGap)
        return 0;
  }
  // Staff lines are thin: beams stacked five deep over a staff are spaced
  // like lines but are thicker than a line almost everywhere, while the
  // lines of a staff stay thin beside the beams and heads lying on them.
  LineInk ink;
  for (int line = 0; line < 5; ++line) {
    const CandidateLine& l = cand.Line(cand.first + line);
    const LineInk one = InkAlong(ctx, rec.xLeft, rec.xRight, [&](int x) { return PolylineYAtX(l, x); });
    ink.black += one.black;
    ink.thin += one.thin;
  }
  if (4 * ink.thin < ink.black)
    return 0;
  int solid = 0;
  for (int k = 1; k + 1 < samples; ++k) {
    const StaveSample& smp = rec.samples[k];
    const int h = smp.y[4] - smp.y[0];
    if (h >= 2000)
      return 0;
    const int x0 = std::max(rec.samples[k - 1].x, smp.x - h);
    const int x1 = std::min(rec.samples[k + 1].x, smp.x + h);
    if (x1 <= x0 || h <= 0)
      continue;
    long black = 0;
    for (int y = smp.y[0]; y < smp.y[4]; ++y)
      if (const int16_t* row = GetRleRow(ctx, y))
        black += CountBlackInSpan(x0, x1, row);
    if (black * 10 > static_cast<long>(x1 - x0) * h * ctx.params.solidBlockTenths)
      ++solid;
  }
  if (solid > 0 && solid >= 2 * n - 3)
    return 0;
  rec.sampleCount = samples;
  ++table.current;
  ++table.count;
  return 1;
}

int StaffLinesAtX(const StaveRecord& stave, int32_t io[6])
{
  const int x = io[0];
  const int last = std::max(stave.sampleCount - 1, 0);
  if (x <= stave.xLeft) {
    for (int k = 0; k < 5; ++k) io[k + 1] = stave.samples[0].y[k];
    return 0;
  }
  if (x >= stave.xRight) {
    for (int k = 0; k < 5; ++k) io[k + 1] = stave.samples[last].y[k];
    return 0;
  }
  int i = last;
  for (int k = 1; k <= last - 1; ++k)
    if (x <= stave.samples[k].x) {
      i = k;
      break;
    }
  if (i < 1)
    i = 1;
  const StaveSample& a = stave.samples[i - 1];
  const StaveSample& b = stave.samples[i];
  const int dx = b.x - a.x;
  for (int k = 0; k < 5; ++k) io[k + 1] = dx == 0 ? a.y[k] : a.y[k] + (b.y[k] - a.y[k]) * (x - a.x) / dx;
  return 1;
}

int RecStaffLinesAtX(PageContext& ctx, int32_t io[6])
{
  StaveTable& table = ctx.staveTable;
  return StaffLinesAtX(table.Current(), io);
}

namespace {

// The staff space checked against the line rows at the samples: the
// spacing the candidate was built with averages the distances of every line
// it took, and beams stacked over a stave or lines crossing rows on a
// rotated page pull it below the line distance. When it is a pixel or more
// per space off a quarter of the median stave height, that quarter
// (rounded down, as the spacing is) replaces it.
void CheckStaffSpace(StaveRecord& rec)
{
  std::vector<int> heights;
  for (int s = 0; s < rec.sampleCount; ++s) heights.push_back(rec.samples[s].y[4] - rec.samples[s].y[0]);
  if (heights.empty())
    return;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                   heights.end());
  const int height = heights[heights.size() / 2];
  if (height >= 4 && std::abs(4 * rec.staffSpace - height) >= 4)
    rec.staffSpace = height / 4;
}

// Lines under beams or heads at a sample, which the window shows only as
// part of a thicker run, are put where the lines found clear there place
// them: the five lines are evenly spaced. Needs three clear lines.
void SpaceCoveredLines(StaveSample& smp, const bool clear[5])
{
  int n = 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int line = 0; line < 5; ++line)
    if (clear[line]) {
      ++n;
      sx += line;
      sy += smp.y[line];
      sxx += line * line;
      sxy += line * smp.y[line];
    }
  if (n < 3 || n == 5)
    return;
  const double space = (n * sxy - sx * sy) / (n * sxx - sx * sx), first = (sy - space * sx) / n;
  for (int line = 0; line < 5; ++line)
    if (!clear[line])
      smp.y[line] = int(std::lround(first + space * line));
}

// The slope (dy / dx) of the stave at sample k, from the samples beside
// it: the lines of a turned page run across the window.
double SlopeAtSample(const StaveRecord& rec, int k)
{
  const StaveSample& a = rec.samples[std::max(k - 1, 0)];
  const StaveSample& b = rec.samples[std::min(k + 1, rec.sampleCount - 1)];
  if (b.x <= a.x)
    return 0.0;
  return double((b.y[0] + b.y[4]) - (a.y[0] + a.y[4])) / (2.0 * (b.x - a.x));
}

// A row profile of the rectangle read along a line of the given slope
// through column xRef: profile[i] counts the black of the line that crosses
// xRef at row rect.top + i. On a turned page a staff line keeps to one
// entry instead of smearing over the rows it drifts through.
void ProjectAlongSlope(PageContext& ctx, const Rect16& rect, double slope, int xRef, int& max,
                       int16_t* profile)
{
  const int h = rect.bottom - rect.top;
  const int height = ctx.pageInfo.height;
  std::fill(profile, profile + h, int16_t{0});
  max = 0;
  // Column spans of one row offset.
  struct Span {
    int x0, x1, dy;
  };
  std::vector<Span> spans;
  for (int x = rect.left; x < rect.right; ++x) {
    const int dy = int(std::lround(slope * (x - xRef)));
    if (spans.empty() || spans.back().dy != dy)
      spans.push_back({x, x + 1, dy});
    else
      spans.back().x1 = x + 1;
  }
  for (int i = 0; i < h; ++i) {
    int v = 0;
    for (const Span& sp : spans) {
      const int y = rect.top + i + sp.dy;
      if (y < 0 || y >= height)
        continue;
      if (const int16_t* row = GetRleRow(ctx, y))
        v += CountBlackInSpan(sp.x0, sp.x1, row);
    }
    profile[i] = static_cast<int16_t>(v);
    max = std::max(max, v);
  }
}

// The window of a sample: two sixths of an inch of columns beside it.
void SampleColumns(const StaveRecord& rec, int sIdx, int d6, int& x0, int& x1)
{
  const StaveSample& smp = rec.samples[sIdx];
  if (sIdx == 0) {
    x0 = smp.x;
    x1 = smp.x + 2 * d6;
  } else if (sIdx == rec.sampleCount - 1) {
    x0 = smp.x - 2 * d6;
    x1 = smp.x;
  } else {
    x0 = smp.x - d6;
    x1 = smp.x + d6;
  }
}

// A slur or tie running along an outer line near the page's middle, where
// the lines are gathered, can pass for that line when the line on the far
// side is faint (broken into dots on a light scan): the stave then sits a
// space off. Such a false line is black at few samples (where the slur runs
// flat), while the four lines beside it are black at most and a thin,
// lighter line lies a space beyond them: the stave moves onto it.
void MoveOffFalseOuterLine(PageContext& ctx, StaveRecord& rec, std::vector<int16_t>& profile)
{
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  const int n = rec.sampleCount;
  if (n < 3)
    return;
  // Per sample: is each line black over the window, and where is a thin
  // line a space above the top one and below the bottom one?
  std::vector<std::array<bool, 5>> black(static_cast<size_t>(n));
  std::vector<int> above(static_cast<size_t>(n), -1), below(static_cast<size_t>(n), -1);
  for (int sIdx = 0; sIdx < n; ++sIdx) {
    const StaveSample& smp = rec.samples[sIdx];
    const int space = (smp.y[4] - smp.y[0] + 2) / 4;
    int x0, x1;
    SampleColumns(rec, sIdx, d6, x0, x1);
    const Rect16 r = MakeRect16(std::max(x0, 0), std::max(smp.y[0] - space - 3 * u, 0), std::min(x1, width),
                                std::min(smp.y[4] + space + 3 * u, height));
    if (r.left >= r.right || r.top >= r.bottom || space <= 2 * u)
      return;
    int mx = 0;
    ProjectAlongSlope(ctx, r, SlopeAtSample(rec, sIdx), smp.x, mx, profile.data());
    const int w = r.right - r.left;
    auto value = [&](int yy) { return yy >= r.top && yy < r.bottom ? int(profile[size_t(yy - r.top)]) : 0; };
    auto darkestNear = [&](int y, int& at) {
      int best = 0;
      at = -1;
      for (int yy = y - u; yy <= y + u; ++yy)
        if (value(yy) > best) {
          best = value(yy);
          at = yy;
        }
      return best;
    };
    for (int line = 0; line < 5; ++line) {
      int at;
      black[size_t(sIdx)][size_t(line)] = darkestNear(smp.y[line], at) >= w - 4 * u;
    }
    // A faint line: a fifth of the window black in a run of rows no
    // thicker than a line, half as dark again as the rows a little above
    // and below it (heads and ledger lines hang there).
    auto faintLine = [&](int y) {
      int at;
      const int v = darkestNear(y, at);
      if (at < 0 || 5 * v < w || v >= w - 4 * u)
        return -1;
      int top = at, bottom = at;
      while (2 * value(top - 1) >= v) --top;
      while (2 * value(bottom + 1) >= v) ++bottom;
      if (bottom - top + 1 > u + 1 || 3 * std::max(value(top - u), value(bottom + u)) > 2 * v)
        return -1;
      return (top + bottom) / 2;
    };
    above[size_t(sIdx)] = faintLine(smp.y[0] - space);
    below[size_t(sIdx)] = faintLine(smp.y[4] + space);
  }
  auto blackCount = [&](int line) {
    int c = 0;
    for (const auto& b : black) c += b[size_t(line)];
    return c;
  };
  auto foundCount = [](const std::vector<int>& ys) {
    return int(std::count_if(ys.begin(), ys.end(), [](int y) { return y >= 0; }));
  };
  const int most = n / 2 + 1;
  auto innerBlack = [&](int from) {
    for (int line = from; line < from + 4; ++line)
      if (blackCount(line) < most)
        return false;
    return true;
  };
  const int few = n / 4;
  int dir = 0;
  if (blackCount(0) <= few && innerBlack(1) && foundCount(below) >= most)
    dir = 1;
  else if (blackCount(4) <= few && innerBlack(0) && foundCount(above) >= most)
    dir = -1;
  if (dir == 0)
    return;
  for (int sIdx = 0; sIdx < n; ++sIdx) {
    StaveSample& smp = rec.samples[sIdx];
    const int space = (smp.y[4] - smp.y[0] + 2) / 4;
    if (dir > 0) {
      const int y = below[size_t(sIdx)] >= 0 ? below[size_t(sIdx)] : smp.y[4] + space;
      for (int line = 0; line < 4; ++line) smp.y[line] = smp.y[line + 1];
      smp.y[4] = y;
    } else {
      const int y = above[size_t(sIdx)] >= 0 ? above[size_t(sIdx)] : smp.y[0] - space;
      for (int line = 4; line > 0; --line) smp.y[line] = smp.y[line - 1];
      smp.y[0] = y;
    }
  }
}

// True when the gaps between the five lines at a sample differ by more
// than a fifth of a space (at least a unit): the lines of a stave are
// evenly spaced, so one of them is something else.
bool UnevenSample(const StaveSample& smp, int u)
{
  int lo = 0x7fff, hi = 0;
  for (int line = 1; line < 5; ++line) {
    const int gap = smp.y[line] - smp.y[line - 1];
    lo = std::min(lo, gap);
    hi = std::max(hi, gap);
  }
  return hi - lo > std::max(u, (smp.y[4] - smp.y[0]) / 20);
}

// A slur or tie leaving a line between two samples can take the candidate
// line with it: at the samples beyond, that line lies between two staff
// lines and the stave's lines below it are read one line up, which moves
// every head read there by a step. Such a sample is read again as the five
// evenly spaced rows, near where the even samples beside it put the stave,
// that are darkest along the stave's tilt: the staff lines cross the whole
// window, while a slur or a ledger line covers only part of it.
void MendUnevenSamples(PageContext& ctx, StaveRecord& rec, std::vector<int16_t>& profile)
{
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  const int n = rec.sampleCount;
  std::vector<bool> even(static_cast<size_t>(n));
  int evenCount = 0;
  for (int k = 0; k < n; ++k) {
    even[size_t(k)] = !UnevenSample(rec.samples[k], u);
    evenCount += even[size_t(k)];
  }
  // Two even samples at least say where the stave lies.
  if (evenCount == n || evenCount < 2)
    return;
  for (int k = 0; k < n; ++k) {
    if (even[size_t(k)])
      continue;
    StaveSample& smp = rec.samples[k];
    int a = k - 1, b = k + 1;
    while (a >= 0 && !even[size_t(a)]) --a;
    while (b < n && !even[size_t(b)]) ++b;
    const StaveSample& left = rec.samples[a >= 0 ? a : b];
    const StaveSample& right = rec.samples[b < n ? b : a];
    const double t = right.x == left.x ? 0.0 : double(smp.x - left.x) / double(right.x - left.x);
    const double top = left.y[0] + t * (right.y[0] - left.y[0]);
    const double span = (left.y[4] - left.y[0]) + t * ((right.y[4] - right.y[0]) - (left.y[4] - left.y[0]));
    const double space = span / 4.0;
    if (space <= 2 * u)
      continue;
    int x0, x1;
    SampleColumns(rec, k, d6, x0, x1);
    const int reach = int(space / 2) + u;
    const Rect16 r = MakeRect16(std::max(x0, 0), std::max(int(top) - reach - u, 0), std::min(x1, width),
                                std::min(int(top + 4 * space) + reach + u + 1, height));
    if (r.left >= r.right || r.top >= r.bottom)
      continue;
    int mx = 0;
    const double slope = double((right.y[0] + right.y[4]) - (left.y[0] + left.y[4])) /
                         (2.0 * std::max(right.x - left.x, 1));
    ProjectAlongSlope(ctx, r, right.x == left.x ? 0.0 : slope, smp.x, mx, profile.data());
    auto value = [&](int yy) {
      int v = 0;
      for (int d = -1; d <= 1; ++d)
        if (yy + d >= r.top && yy + d < r.bottom)
          v = std::max(v, int(profile[size_t(yy + d - r.top)]));
      return v;
    };
    auto score = [&](const int32_t* ys) {
      long sum = 0;
      for (int line = 0; line < 5; ++line) sum += value(ys[line]);
      return sum;
    };
    // An even comb as dark as the uneven rows replaces them: a slur
    // running flat through the window is as black there as a line.
    long best = score(smp.y) - 1;
    int32_t bestYs[5];
    bool moved = false;
    // Nearest the expected rows first: a tie keeps the nearer comb.
    for (int step = 0; step <= 2 * reach; ++step)
      for (int ds : {0, -1, 1, -2, 2}) {
        const int dy = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
        const double s = space + ds / 2.0;
        int32_t ys[5];
        for (int line = 0; line < 5; ++line) ys[line] = int32_t(std::lround(top + dy + s * line));
        const long v = score(ys);
        if (v > best) {
          best = v;
          std::copy(ys, ys + 5, bestYs);
          moved = true;
        }
      }
    if (!moved)
      continue;
    // Each line on its darkest row; a comb row past the window (a page's
    // edge) stays where the comb put it.
    auto inside = [&](int yy) { return yy >= r.top && yy < r.bottom; };
    for (int line = 0; line < 5; ++line) {
      int y = bestYs[line];
      if (inside(y))
        for (const int d : {-1, 1})
          if (inside(y + d) && profile[size_t(y + d - r.top)] > profile[size_t(y - r.top)])
            y += d;
      smp.y[line] = y;
    }
  }
}

}  // namespace

void RefineStaves(PageContext& ctx, StaveTable& table)
{
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  std::vector<int16_t> profile(
      static_cast<size_t>(std::max({static_cast<int>(height), 4 * d6, static_cast<int>(width)})));
  for (int k = 0; k < table.count; ++k) {
    StaveRecord& rec = table.records[static_cast<size_t>(k)];
    const int last = rec.sampleCount - 1;
    MoveOffFalseOuterLine(ctx, rec, profile);
    // Line rows at every sample: the middle of each line's thick run of rows.
    for (int sIdx = 0; sIdx <= last; ++sIdx) {
      StaveSample& smp = rec.samples[sIdx];
      int x0, x1;
      SampleColumns(rec, sIdx, d6, x0, x1);
      const Rect16 r = MakeRect16(std::max(x0, 0), std::max(smp.y[0] - 4 * u, 0), std::min(x1, width),
                                  std::min(smp.y[4] + 4 * u, height));
      int mx = 0;
      if (r.left >= r.right || r.top >= r.bottom)
        continue;
      // Read along the stave's tilt through the sample's column, so that
      // the rows found are the lines' rows at smp.x.
      ProjectAlongSlope(ctx, r, SlopeAtSample(rec, sIdx), smp.x, mx, profile.data());
      if (mx == 0)
        continue;
      const int thr = mx - 4 * u;
      auto at = [&](int yy) {
        return yy >= r.top && yy < r.bottom && profile[static_cast<size_t>(yy - r.top)] >= thr;
      };
      int runTop[5], runBottom[5];
      bool found[5] = {};
      int thinnest = 0x7fff;
      for (int line = 0; line < 5; ++line) {
        // The line is the darkest row near where the candidate put it:
        // read along the tilt it is black from end to end, while a beam
        // beside it slants across the window and fills less.
        int y = -1, darkest = 0;
        for (int dy = 0; dy <= u; ++dy)
          for (const int yy : {smp.y[line] - dy, smp.y[line] + dy})
            if (at(yy) && profile[static_cast<size_t>(yy - r.top)] > darkest) {
              darkest = profile[static_cast<size_t>(yy - r.top)];
              y = yy;
            }
        if (y < 0)
          continue;
        int top = y, bottom = y;
        while (at(top - 1)) --top;
        while (at(bottom + 1)) ++bottom;
        runTop[line] = top;
        runBottom[line] = bottom;
        found[line] = true;
        thinnest = std::min(thinnest, bottom - top + 1);
      }
      bool clear[5] = {};
      for (int line = 0; line < 5; ++line) {
        if (!found[line])
          continue;
        const int length = runBottom[line] - runTop[line] + 1;
        // A run thicker than the thinnest line has a beam or a head on it;
        // its middle is not the line's. The rows black over the whole
        // window then still show where the line itself lies.
        const int slack = std::max(1, u / 2);
        if (length < 2 * u && length <= thinnest + slack) {
          smp.y[line] = (runTop[line] + runBottom[line]) / 2;
          clear[line] = true;
          continue;
        }
        const int full = mx - slack;
        auto fullAt = [&](int yy) {
          return yy >= runTop[line] && yy <= runBottom[line] &&
                 profile[static_cast<size_t>(yy - r.top)] >= full;
        };
        int y = smp.y[line];
        int near = -1;
        for (int dy = 0; dy <= u && near < 0; ++dy) {
          if (fullAt(y - dy))
            near = y - dy;
          else if (fullAt(y + dy))
            near = y + dy;
        }
        if (near < 0)
          continue;
        int top = near, bottom = near;
        while (fullAt(top - 1)) --top;
        while (fullAt(bottom + 1)) ++bottom;
        if (bottom - top + 1 <= thinnest + slack)
          smp.y[line] = (top + bottom) / 2;
      }
      SpaceCoveredLines(smp, clear);
    }
    MendUnevenSamples(ctx, rec, profile);
    CheckStaffSpace(rec);
    // Left end: a stroke ahead of the lines, separated by an empty run.
    {
      const StaveSample& smp = rec.samples[0];
      const Rect16 r = MakeRect16(std::max(rec.xLeft - 8 * u, 0), std::max(smp.y[0] - 4 * u, 0),
                                  std::min(rec.xLeft + 2 * d6, width), std::min(smp.y[4] + 4 * u, height));
      int mn = 0, mx = 0, mean = 0;
      if (r.left < r.right && ProjectVertical(ctx, r, mn, mx, mean, profile.data()) == 1) {
        const int w = r.right - r.left;
        const int tall = mx - ((u + 1) >> 1);
        int j = 0;
        while (j < w && profile[static_cast<size_t>(j)] < tall) ++j;
        if (j > 0 && j < w) {
          while (j < w && profile[static_cast<size_t>(j)] >= tall) ++j;
          const int gapStart = j;
          while (j < w && profile[static_cast<size_t>(j)] == 0) ++j;
          if (j > gapStart && j < w && r.left + j <= rec.xLeft + 2 * u) {
            rec.xLeft = r.left + j;
            rec.samples[0].x = rec.xLeft;
          }
        }
      }
    }
    // Right end: the last column the lines reach.
    {
      StaveSample& smp = rec.samples[last];
      const int widen = std::max(2, (u + 1) >> 1);
      const Rect16 r =
          MakeRect16(std::max(rec.xRight - 2 * d6, 0), std::max(smp.y[0] - widen, 0),
                     std::min(rec.xRight + 8 * u, width), std::min(smp.y[4] + widen + 1, height));
      int mn = 0, mx = 0, mean = 0;
      if (r.left < r.right && ProjectVertical(ctx, r, mn, mx, mean, profile.data()) == 1) {
        const int w = r.right - r.left;
        // Five lines give at least five black pixels per column.
        int j = std::min(rec.xRight + 2 * u, static_cast<int>(r.right) - 1) - r.left;
        while (j > 0 && profile[static_cast<size_t>(j)] < 5) --j;
        if (j > 0 && j < w && std::abs(r.left + j + 1 - rec.xRight) <= 4 * u) {
          rec.xRight = r.left + j + 1;
          smp.x = rec.xRight;
        }
      }
    }
  }
  // Right-end marks: a column over the whole stave at the end of the lines.
  auto marks = [&](int margin, bool onlyUnmarked) {
    bool any = false;
    for (int k = 0; k < table.count; ++k) {
      StaveRecord& rec = table.records[static_cast<size_t>(k)];
      if (onlyUnmarked && rec.rightMark != 0)
        continue;
      rec.rightWork[0] = rec.rightWork[1] = rec.rightMark = rec.rightMark2 = 0;
      const StaveSample& smp = rec.samples[rec.sampleCount - 1];
      const Rect16 r = MakeRect16(std::max(rec.xRight - 2 * u - margin, 0), std::max(smp.y[0], 0),
                                  std::min(rec.xRight + u, width), std::min(smp.y[4] + 1, height));
      int mn = 0, mx = 0, mean = 0;
      if (r.left >= r.right || ProjectVertical(ctx, r, mn, mx, mean, profile.data()) == 0)
        continue;
      const int full = (r.bottom - r.top) - u;
      int found = 0;
      for (int j = r.right - r.left - 1; j >= 0; --j) {
        if (profile[static_cast<size_t>(j)] < full)
          continue;
        if (found == 0) {
          rec.rightMark = r.left + j;
          found = 1;
        } else if (profile[static_cast<size_t>(j + 1)] < full) {
          rec.rightMark2 = r.left + j;
          break;
        }
      }
      any |= found != 0;
    }
    return any;
  };
  if (marks(0, false))
    marks(2 * d6, true);
}

namespace {

// Moves the stave's left end onto the stroke at least three spaces tall (a
// system start line) within the snap distance of it: xLeft becomes the
// first column of that stroke, where the lines begin. Sample 0 stays on the
// joining stroke, which the margin search starts from.
void SnapLeftEndToStroke(PageContext& ctx, StaveRecord& rec)
{
  const int u = ctx.U();
  const int reach = ctx.params.leftEndSnapU * u;
  const int S = rec.staffSpace;
  const StaveSample& smp = rec.samples[0];
  const Projection p =
      ProjectColumns(ctx, rec.xLeft - reach, smp.y[0], rec.xLeft + reach + u + 1, smp.y[4] + 1);
  int j = p.Size() - 1;
  while (j >= 0 && p[j] < 3 * S) --j;
  if (j < 0)
    return;
  while (j > 0 && p[j - 1] >= 3 * S) --j;
  if (std::abs(p.rect.left + j - rec.xLeft) <= reach)
    rec.xLeft = p.rect.left + j;
}

}  // namespace

int GetSystems(PageContext& ctx)
{
  StaveTable& table = ctx.staveTable;
  const int u = ctx.g_nRecogUnit;
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  std::vector<int16_t> profile;
  try {
    profile.assign(static_cast<size_t>(std::max<int>(width, height)) + 8, 0);
  } catch (const std::bad_alloc&) {
    kv::ShowMessage(kv::LoadString(kStrGetSystemsNoMemory), kv::LoadString(kStrCaptionError),
                    kv::MessageIcon::Error);
    return 0;
  }
  auto project = [&](int x0, int y0, int x1, int y1, int& mx) {
    const Rect16 r = MakeRect16(std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height));
    int mn = 0, mean = 0;
    mx = 0;
    if (r.left >= r.right || r.top >= r.bottom)
      return Rect16{};
    ProjectVertical(ctx, r, mn, mx, mean, profile.data());
    return r;
  };
  // The rightmost column of the projection at or above v, or -1.
  auto rightmost = [&](const Rect16& r, int v) {
    for (int j = r.right - r.left - 1; j >= 0; --j)
      if (profile[static_cast<size_t>(j)] >= v)
        return r.left + j;
    return -1;
  };

  for (int k = 0; k < table.count; ++k) {
    StaveRecord& rec = table.records[static_cast<size_t>(k)];
    rec.flagsA = rec.flagsB = rec.flagsC = 0;
    const int S = rec.staffSpace;
    const StaveSample& smp = rec.samples[0];
    int mx = 0;
    Rect16 r = project(smp.x - S, smp.y[0] - 2 * S, smp.x + S, smp.y[3], mx);
    // A stroke that joins staves stands where the lines begin or left of
    // them; a tall sign well right of that (a clef set close to the lines'
    // start) is no stroke.
    auto leftmost = [&](int v) -> int {
      for (int j = 0; j < r.right - r.left; ++j)
        if (profile[static_cast<size_t>(j)] >= v)
          return r.left + j;
      return r.right;
    };
    if (r.right > r.left) {
      const int tall = 2 * S + ((2 * S) >> 2);
      if (mx >= tall && leftmost(tall) <= smp.x + u) {
        rec.flagsA = mx > 4 * S ? kStrokeAbove | kJoinedAbove : kStrokeAbove;
        rec.xLeft = rightmost(r, tall) - u;
      } else {
        const int thr = std::max(u, 2);
        int j = r.right - r.left - 1;
        while (j >= 0 && profile[static_cast<size_t>(j)] < thr) --j;
        while (j >= 0 && profile[static_cast<size_t>(j)] >= thr) --j;
        if (j >= 0)
          rec.xLeft = r.left + j;
      }
      rec.samples[0].x = rec.xLeft;
    }
    r = project(rec.xLeft - S, smp.y[1], rec.xLeft + S, smp.y[4] + 2 * S, mx);
    if (r.right > r.left && mx > 2 * S && (rec.flagsA != 0 || leftmost(2 * S + 1) <= smp.x + u)) {
      if (rec.flagsA == 0)
        rec.xLeft = rightmost(r, 2 * S + 1) - u, rec.samples[0].x = rec.xLeft;
      rec.flagsA |= kJoinedBelow;
    }
  }
  if (table.count > 0) {
    table.records[0].flagsA &= ~kJoinedAbove;
    table.records[static_cast<size_t>(table.count - 1)].flagsA &= ~kJoinedBelow;
  }

  int run = 0;  // staves joined in a row so far
  for (int k = 0; k + 1 < table.count; ++k) {
    StaveRecord& up = table.records[static_cast<size_t>(k)];
    StaveRecord& low = table.records[static_cast<size_t>(k + 1)];
    const int S2 = std::max(up.staffSpace, low.staffSpace);
    const int gapTop = up.samples[0].y[4];
    const int gapBottom = low.samples[0].y[0];
    const int cut = std::max((gapBottom - gapTop - 2 * S2) / 4, 0);
    const int x0 = std::min(up.xLeft, low.xLeft) - 2 * S2;
    // A stroke joining the staves stands where both staves' lines begin: one
    // further right stands in the music of the stave that begins first (below
    // an indented first system, a stem of the next system's first notes,
    // thickened by the scan, fills most of the gap).
    const int x1 = std::min(up.xLeft, low.xLeft) + 2 * S2;
    if (x1 - x0 > 2 * width) {
      kv::ShowMessage(kv::LoadString(kStrGetSystemsNoMemory), kv::LoadString(kStrCaptionError),
                      kv::MessageIcon::Error);
      return 0;
    }
    int mx = 0;
    const Rect16 r = project(x0, gapTop + cut, x1, gapBottom - cut, mx);
    const int h = r.bottom - r.top;
    if (r.right > r.left && h > 0 && mx * 8 > 5 * h) {
      const int stroke = rightmost(r, (3 * h + 3) / 4) - u;
      if (up.xLeft - stroke > (h + 4) / 8 || low.xLeft - stroke > (h + 4) / 8) {
        up.flagsLeft |= kMovedUpper;
        low.flagsLeft |= kMovedLower;
      }
      // The lines start at the stroke.
      const int x = stroke;
      up.xLeft = up.samples[0].x = x;
      low.xLeft = low.samples[0].x = x;
      up.flagsA |= kJoinedBelow;
      low.flagsA |= kJoinedAbove;
      ++run;
      if (run >= 2 && k >= 1) {
        StaveRecord& above = table.records[static_cast<size_t>(k - 1)];
        above.xLeft = above.samples[0].x = x;
        above.flagsLeft = kMovedLower;
      }
    } else {
      up.flagsA &= ~kJoinedBelow;
      low.flagsA &= ~kJoinedAbove;
      run = 0;
    }
  }

  for (int k = 0; k < table.count; ++k) {
    StaveRecord& rec = table.records[static_cast<size_t>(k)];
    if (rec.JoinedAbove() || rec.JoinedBelow())
      SnapLeftEndToStroke(ctx, rec);
  }

  // Lines through the gaps of joined pairs that continue the barlines.
  for (int k = 0; k + 1 < table.count; ++k) {
    StaveRecord& up = table.records[static_cast<size_t>(k)];
    StaveRecord& low = table.records[static_cast<size_t>(k + 1)];
    if (!up.JoinedBelow() || !low.JoinedAbove())
      continue;
    const int x0 = std::max(up.xLeft, low.xLeft) + 2 * u;
    const int x1 = std::min(up.xRight, low.xRight);
    const int top = std::max(up.samples[0].y[4], up.samples[up.sampleCount - 1].y[4]) + u;
    const int bottom = std::min(low.samples[0].y[0], low.samples[low.sampleCount - 1].y[0]) - u;
    int mx = 0;
    const Rect16 r = project(x0, top, x1, bottom, mx);
    const int h = r.bottom - r.top;
    if (r.right <= r.left || h <= 0)
      continue;
    ColumnRunList runs;
    FindColumnRuns(h - (h >> 3), r, profile.data(), runs);
    const int meanSpace = (up.staffSpace + low.staffSpace) / 2;
    int accepted = 0;
    table.current = k + 1;
    for (int p = 2; p <= runs.v[0]; p += 2) {
      const int x = runs.X(p), w = runs.Width(p);
      const Rect16 gap =
          MakeRect16(std::max(x - meanSpace / 2, 0), r.top, std::min(x + w + meanSpace / 2, width), r.bottom);
      if (CheckGapLine(ctx, low, gap, meanSpace) > 0)
        ++accepted;
    }
    if (accepted >= 3) {
      up.flagsB |= kPairUpper;
      low.flagsB |= kPairLower;
    }
  }
  table.current = 0;
  if (table.count % 2 == 0)
    PairGrandStaves(ctx);
  return 1;
}

int PairGrandStaves(PageContext& ctx)
{
  StaveTable& table = ctx.staveTable;
  if (table.count == 0 || table.count % 2 != 0)
    return 0;
  int marked = 0;
  for (int k = 0; k + 1 < table.count; k += 2) {
    const StaveRecord& up = table.records[static_cast<size_t>(k)];
    const StaveRecord& low = table.records[static_cast<size_t>(k + 1)];
    if (!(up.JoinedBelow() && !up.JoinedAbove() && low.JoinedAbove() && !low.JoinedBelow()))
      return 0;
    marked += (up.flagsB & kPairUpper) != 0;
    marked += (low.flagsB & kPairLower) != 0;
  }
  if (2 * marked >= table.count)
    return 0;
  for (int k = 0; k + 1 < table.count; k += 2) {
    table.records[static_cast<size_t>(k)].flagsB |= kPairUpper;
    table.records[static_cast<size_t>(k + 1)].flagsB |= kPairLower;
  }
  return table.count;
}

namespace {

// Whether at least three of the scanned lines a candidate stave is built
// from are as long as a stave must be. The rows of a fret-diagram grid are
// spaced like staff lines but only a few spaces wide; without this the end
// search carries such a candidate along the row of grids beside it.
bool BuiltFromStaveLongLines(const PageContext& ctx, const StaveCandidate& cand)
{
  const int minimum = MinStaveLength(ctx, cand.spacing);
  int longLines = 0;
  for (int slot = cand.first; slot < cand.end; ++slot) {
    const CandidateLine& line = cand.Line(slot);
    if (line.tableIndex != 0 && LineEnd(line, StaveSide::Right).x - LineEnd(line, StaveSide::Left).x >= minimum)
      ++longLines;
  }
  return longLines >= 3;
}

// Builds the staves of the candidate table into the stave table (appended);
// returns the number entered.
int BuildStaves(PageContext& ctx, LineCandidateTable& table)
{
  StaveTable& staves = ctx.staveTable;
  const int d6 = ctx.g_nRecogDpiSixth;
  int entered = 0;
  int previousRow = 0;
  using S = StaveSide;
  for (int i = 1; i < table.header.next - 2; ++i) {
    if (table[i].yC - previousRow < d6 - (d6 >> 2))
      continue;
    StaveCandidate cand;
    const int n = BuildStaveCandidate(ctx, 1, i, cand, table);
    if (n == 0 || !BuiltFromStaveLongLines(ctx, cand))
      continue;
    auto E = [&](S side) { ClusterLineEnds(ctx, cand, side); };
    auto Z = [&](bool pad) { NormalizeStaveLines(ctx, cand, pad); };
    auto X = [&](S side) { ExtendStaveLines(ctx, cand, 1, side); };
    auto R = [&](int mode, S side) { return ReachStaveEnds(ctx, cand, mode, side); };
    auto leftX = [&] { return cand.leftEnds[0].x; };
    E(S::Left), E(S::Right), Z(true), X(S::Left), E(S::Left), X(S::Right), E(S::Right), Z(false);
    const int r1 = R(0, S::Left);
    X(S::Left), E(S::Left);
    const int r2 = R(0, S::Right);
    X(S::Right), E(S::Right), Z(false), E(S::Left), E(S::Right);
    if (r1 == 0)
      for (int t = 0; t < 5; ++t) {
        const int before = leftX();
        X(S::Left);
        const int r = R(0, S::Left);
        E(S::Left);
        if (r != 0 || leftX() == before)
          break;
      }
    for (int t = 0; t < 5; ++t) {
      const int before = leftX();
      const int r = R(1, S::Left);
      E(S::Left);
      if (r != 0 || leftX() == before)
        break;
    }
    if (r2 == 0)
      for (int t = 0; t < 5; ++t) {
        X(S::Right);
        const int r = R(0, S::Right);
        E(S::Right);
        if (r != 0)
          break;
      }
    for (int t = 0; t < 5; ++t) {
      const int r = R(1, S::Right);
      E(S::Right);
      if (r != 0)
        break;
    }
    Z(false);
    if (CommitStave(ctx, staves, cand)) {
      ++entered;
      i += n - 1;
    }
    previousRow = table[std::min(i, table.header.next - 1)].yC;
  }
  return entered;
}

// The staves whose lines never cross the centre window of the line scan (a
// short last system at the left margin, music set to one side): the rows
// outside the staves found so far are scanned through windows across the
// whole page. The stave table is left in top-to-bottom order.
int FindOffCentreStaves(PageContext& ctx)
{
  StaveTable& staves = ctx.staveTable;
  std::vector<RowSpan> covered;
  for (int k = 0; k < staves.count; ++k) {
    const StaveRecord& rec = staves.records[static_cast<size_t>(k)];
    int top = rec.samples[0].y[0], bottom = rec.samples[0].y[4];
    for (int s = 1; s < rec.sampleCount; ++s) {
      top = std::min(top, rec.samples[s].y[0]);
      bottom = std::max(bottom, rec.samples[s].y[4]);
    }
    covered.push_back({top - 2 * rec.staffSpace, bottom + 2 * rec.staffSpace + 1});
  }
  std::sort(covered.begin(), covered.end(), [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
  auto table = std::make_unique<LineCandidateTable>();
  if (RecFindSideLineCandidates(ctx, *table, covered) <= 0)
    return 0;
  RefineLineCandidates(ctx, *table);
  const int entered = BuildStaves(ctx, *table);
  if (entered > 0)
    std::stable_sort(
        staves.records.begin(), staves.records.begin() + staves.count,
        [](const StaveRecord& a, const StaveRecord& b) { return a.samples[0].y[0] < b.samples[0].y[0]; });
  staves.current = staves.count;
  return entered;
}

}  // namespace

int RecFindSystems(PageContext& ctx, LineCandidateTable& table)
{
  StaveTable& staves = ctx.staveTable;
  staves.Clear();
  BuildStaves(ctx, table);
  FindOffCentreStaves(ctx);
  RefineStaves(ctx, staves);
  const int ok = GetSystems(ctx);
  return ok ? staves.count : 0;
}

