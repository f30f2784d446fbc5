#include "recognition/page/line_candidates.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

#include "recognition/page/rle_page.h"

namespace {

int CandidateCount(const LineCandidateTable& t)
{
  return std::max(t.header.next - 1, 0);
}

}  // namespace

int ScanLineBand(PageContext& ctx, int y0, LineCandidateTable& table, int w, int xc, int maxIndex)
{
  const int height = ctx.pageInfo.height;
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  LineCandidate* c = nullptr;
  bool offCentre = false;
  int y = y0;
  for (; y < y0 + (d6 >> 3) && y < height; ++y) {
    const int16_t* row = GetRleRow(ctx, y);
    int c1 = CountBlackInSpan(xc, xc + 2 * w, row);
    const int c2 = CountBlackInSpan(xc + 2 * w, xc + 3 * w, row);
    const int c3 = CountBlackInSpan(xc - w, xc, row);
    const int total = c1 + c2 + c3;
    if (c1 <= w) {
      if (total <= w)
        break;
      if (total > 2 * c1)
        offCentre = true;
      if (!offCentre)
        break;
      c1 = total / 2;
    }
    const int h = (2 * w - c1) >> 1;
    if (c == nullptr) {
      const int index = table.header.next + 1;
      if (index > maxIndex) {
        table.header.next = 0;
        return -1;
      }
      table.header.next = static_cast<int16_t>(index);
      c = &table[index];
      *c = LineCandidate{};
      c->xL = c->xCL = static_cast<int16_t>(xc + h);
      c->xR = c->xCR = static_cast<int16_t>(xc + 2 * w - h);
      c->yL = c->yR = c->yC = c->yFirst = static_cast<int16_t>(y);
    } else if (c1 > c->xCR - c->xCL) {
      c->xL = c->xCL = static_cast<int16_t>(xc + h);
      c->xR = c->xCR = static_cast<int16_t>(xc + 2 * w - h);
      c->yL = c->yR = c->yC = static_cast<int16_t>(y);
    }
  }
  if (c == nullptr)
    return y - y0;

  // Trace the line beyond both sides of the window.
  for (int ty = y0; ty <= c->yC + u; ++ty) {
    RleRow row = GetRleRow(ctx, ty);
    if (row == nullptr)
      break;
    auto probe = [&](std::initializer_list<int> xs, int& bestEnd) {
      int best = 0;
      for (int x : xs) {
        int end = 0;
        const int r = FindRunNearX(ctx, row, x, end);
        if (r > best) {
          best = r;
          bestEnd = end;
        }
        if (best >= w)
          break;
      }
      return best;
    };
    int end = 0;
    int r = probe({xc - u, xc - (w >> 2), xc - (w >> 1)}, end);
    if (r > w) {
      if (end - r < c->xL) {
        c->xL = static_cast<int16_t>(end - r);
        c->yL = static_cast<int16_t>(ty);
      }
      if (end > c->xR) {
        c->xR = static_cast<int16_t>(end);
        c->yR = static_cast<int16_t>(ty);
      }
    }
    r = probe({xc + 2 * w + u, xc + 2 * w + (w >> 2), xc + 2 * w + (w >> 1)}, end);
    if (r > w) {
      if (end - r < c->xL) {
        c->xL = static_cast<int16_t>(end - r);
        c->yL = static_cast<int16_t>(ty);
      }
      if (end > c->xR) {
        c->xR = static_cast<int16_t>(end);
        c->yR = static_cast<int16_t>(ty);
      }
    }
  }
  if ((c->yR - c->yFirst) * (c->yL - c->yC) >= u)
    c->yC = c->yFirst = static_cast<int16_t>((c->yR + c->yL) >> 1);
  return y - y0;
}

namespace {

// Scans the rows of the page top to bottom for line bands through the
// probe windows (left x of each, all of half-width w), skipping the row
// spans in `skip` ([top, bottom), top to bottom). In each row the windows are
// tried in order until one makes a candidate. Returns header next as
// RecFindLineCandidates does.
int ScanPageRows(PageContext& ctx, LineCandidateTable& table, int w, std::span<const int> windows,
                 std::span<const RowSpan> skip)
{
  const int width = ctx.pageInfo.width;
  const int height = ctx.pageInfo.height;
  const int u = ctx.g_nRecogUnit;
  const int d6 = ctx.g_nRecogDpiSixth;
  auto blackAt = [&](int y) { return GetRleRow(ctx, y)[2]; };
  auto dense = [&](int y) { return blackAt(y) > width / 2 + width / 4; };
  auto sparse = [&](int y) { return blackAt(y) < d6; };
  size_t nextSkip = 0;
  // The first row at or after y outside the skipped spans.
  auto unskipped = [&](int y) {
    for (; nextSkip < skip.size() && skip[nextSkip].top <= y; ++nextSkip)
      y = std::max(y, skip[nextSkip].bottom);
    return y;
  };

  table.header.next = 0;
  int y = 4 * u;
  while (y < d6 + 2 * u && y < height && dense(y)) ++y;
  auto scanUpTo = [&](int limit, bool skipDense) {
    while (y < limit) {
      y = unskipped(y);
      while (y < limit && sparse(y)) y = unskipped(y + 1);
      if (skipDense)
        while (y < limit && dense(y)) y = unskipped(y + 1);
      if (y >= limit)
        break;
      int n = 0;
      for (const int xc : windows) {
        const int before = table.header.next;
        n = ScanLineBand(ctx, y, table, w, xc);
        if (n < 0)
          return false;
        if (table.header.next != before)
          break;
      }
      y += n + 1;
    }
    return true;
  };
  if (!scanUpTo(std::min(std::max(height - 2 * u - d6, 0), height), false))
    return -1;
  if (!scanUpTo(std::min(std::max(height - u, 0), height), true))
    return -1;
  if (table.header.next > 0 && table[1].xR != 0)
    ++table.header.next;
  table.header.savedNext = table.header.next;
  return table.header.next;
}

}  // namespace

int RecFindLineCandidates(PageContext& ctx, LineCandidateTable& table)
{
  const int d6 = ctx.g_nRecogDpiSixth;
  const int centre[1] = {ctx.pageInfo.width / 2 - 2 * d6};
  return ScanPageRows(ctx, table, 2 * d6, centre, {});
}

namespace {

bool BlackNear(PageContext& ctx, int x, int y)
{
  for (const int dy : {0, -1, 1})
    if (const int16_t* row = GetRleRow(ctx, y + dy); row != nullptr && IsBlackAt(row, x))
      return true;
  return false;
}

// A window that a line only enters is taken as centred on it: the extent
// the band scan gives it reaches beyond the ink when the line ends inside
// the window. Such an end is moved back to the end of the line's run.
void ClipEndsToInk(PageContext& ctx, LineCandidate& c)
{
  RleRow row = GetRleRow(ctx, c.yC);
  if (row == nullptr)
    return;
  // The line's run: the first long black run from the candidate's left end.
  int end = 0, run = 0;
  for (int x = NextRunBoundary(ctx, 1, c.xL, c.xR, row); x < c.xR;
       x = NextRunBoundary(ctx, 1, end, c.xR, row)) {
    run = FindRunNearX(ctx, row, x, end);
    if (run > ctx.g_nRecogDpiSixth || end <= x)
      break;
  }
  if (run <= ctx.g_nRecogDpiSixth)
    return;
  const int start = end - run;
  const bool clipLeft = start > c.xL && !BlackNear(ctx, c.xL, c.yL);
  const bool clipRight = end < c.xR && !BlackNear(ctx, c.xR - 1, c.yR);
  if (clipLeft) {
    c.xL = static_cast<int16_t>(start);
    c.yL = c.yC;
  }
  if (clipRight) {
    c.xR = static_cast<int16_t>(end);
    c.yR = c.yC;
  }
  // The centre segment stays inside the line, left to right. A clipped end
  // is where the ink ends, not a guess: the segment keeps half a window clear
  // of it (the run is black at yC all along), so the stave builder takes
  // the end as found instead of padding it out onto a brace beside it.
  const int clear = ctx.g_nRecogDpiSixth / 2 + 1;
  c.xCL = std::clamp(c.xCL, c.xL, c.xR);
  c.xCR = std::clamp(c.xCR, c.xCL, c.xR);
  if (c.xR - c.xL > 2 * clear) {
    if (clipLeft)
      c.xCL = std::max<int16_t>(c.xCL, static_cast<int16_t>(c.xL + clear));
    if (clipRight)
      c.xCR = std::min<int16_t>(c.xCR, static_cast<int16_t>(c.xR - clear));
    c.xCR = std::max(c.xCR, c.xCL);
    c.xCL = std::min(c.xCL, c.xCR);
  }
}

}  // namespace

int RecFindSideLineCandidates(PageContext& ctx, LineCandidateTable& table, std::span<const RowSpan> skip)
{
  // Windows half a window apart: a line at least two windows long has more
  // than half of one window black.
  const int w = 2 * ctx.g_nRecogDpiSixth;
  std::vector<int> windows;
  for (int xc = 0; xc + 2 * w <= ctx.pageInfo.width; xc += w) windows.push_back(xc);
  if (ScanPageRows(ctx, table, w, windows, skip) <= 0)
    return table.header.next;
  // Away from the centre the windows also cross text, whose rows through
  // serifs and bold strokes can be half black, and rows of ledger lines
  // beside each other: only unbroken lines, thin over half their length,
  // are kept.
  int kept = 0;
  for (int i = 1; i < table.header.next; ++i) {
    LineCandidate& c = table[i];
    ClipEndsToInk(ctx, c);
    const int length = c.xR - c.xL;
    const LineInk ink = InkAlong(ctx, c);
    if (length > 0 && 10 * ink.black >= 9 * length && 2 * ink.thin >= length)
      table[++kept] = c;
  }
  table.header.next = kept > 0 ? static_cast<int16_t>(kept + 1) : 0;
  table.header.savedNext = table.header.next;
  return table.header.next;
}

LineInk InkAlong(PageContext& ctx, int x0, int x1, const std::function<int(int)>& rowAt)
{
  const int u = ctx.g_nRecogUnit;
  const int thickest = u + (u >> 1) + 1;
  const int step = std::max(u, 1);
  const int height = ctx.pageInfo.height;
  LineInk ink;
  for (int x = std::max(x0, 0); x < std::min(x1, static_cast<int>(ctx.pageInfo.width)); x += step) {
    const int y = rowAt(x);
    if (y < 1 || y + 1 >= height)
      continue;
    RleRow row = GetRleRow(ctx, y);
    RleRow found = nullptr;
    int at = y;
    if (IsBlackAt(row, x))
      found = row;
    else if (IsBlackAt(PreviousRow(row), x))
      found = PreviousRow(row), at = y - 1;
    else if (IsBlackAt(NextRow(row), x))
      found = NextRow(row), at = y + 1;
    if (found == nullptr)
      continue;
    ink.black += step;
    // The black rows through it, counted only as far as matters.
    int rows = 1;
    RleRow r = found;
    for (int k = at; rows <= thickest && k > 0 && IsBlackAt(r = PreviousRow(r), x); --k) ++rows;
    r = found;
    for (int k = at; rows <= thickest && k + 1 < height && IsBlackAt(r = NextRow(r), x); ++k) ++rows;
    if (rows <= thickest)
      ink.thin += step;
  }
  return ink;
}

LineInk InkAlong(PageContext& ctx, const LineCandidate& c)
{
  return InkAlong(ctx, c.xL, c.xR, [&](int x) {
    if (x < c.xCL)
      return c.xCL > c.xL ? c.yL + (c.yC - c.yL) * (x - c.xL) / (c.xCL - c.xL) : c.yC;
    if (x < c.xCR)
      return static_cast<int>(c.yC);
    return c.xR > c.xCR ? c.yC + (c.yR - c.yC) * (x - c.xCR) / (c.xR - c.xCR) : c.yC;
  });
}

int ExtendLineEnd(PageContext& ctx, LineCandidate& c, LineSide side)
{
  const int u = ctx.g_nRecogUnit;
  const int t1 = ctx.g_nRecogDpiSixth >> 1;
  const int t2 = ctx.g_nRecogDpiSixth;
  const bool left = side == LineSide::Left;
  const int startX = left ? c.xL : c.xR;
  const int startY = left ? c.yL : c.yR;
  int bestX[2], bestY[2];
  bool moved = false;
  for (int dir = 0; dir < 2; ++dir) {
    const int step = dir == 0 ? -1 : 1;
    int x = startX, endY = startY;
    for (int y = startY, rows = 0; rows < u && y >= 0 && y < ctx.pageInfo.height;) {
      RleRow row = GetRleRow(ctx, y);
      auto tryAt = [&](int px, int minLength) {
        int end = 0;
        const int r = FindRunAfterX(ctx, row, px, end);
        if (r <= minLength)
          return false;
        if (left && end - r < x) {
          x = end - r;
          return true;
        }
        if (!left && end > x) {
          x = end;
          return true;
        }
        return false;
      };
      const int sign = left ? -1 : 1;
      if (tryAt(x, t1) || tryAt(x + sign * t1, t1) || tryAt(x + sign * t2, t2)) {
        endY = y;
        moved = true;
        continue;
      }
      y += step;
      ++rows;
    }
    bestX[dir] = x;
    bestY[dir] = endY;
  }
  // The downward copy wins a tie.
  const bool upWins = left ? bestX[0] < bestX[1] : bestX[0] > bestX[1];
  const int pick = upWins ? 0 : 1;
  if (left) {
    c.xL = static_cast<int16_t>(bestX[pick]);
    c.yL = static_cast<int16_t>(bestY[pick]);
  } else {
    c.xR = static_cast<int16_t>(bestX[pick]);
    c.yR = static_cast<int16_t>(bestY[pick]);
  }
  return moved ? 1 : 0;
}

void RefineLineCandidates(PageContext& ctx, LineCandidateTable& table)
{
  RecRefineStaffLines(ctx, table, 3);
  RecDropShortLines(table, table.header.lengthRef >> 3);
  RecEstimateLineSpacing(ctx, table);
  RecRefineStaffLines(ctx, table, 3);
  RecRefineStaffLines(ctx, table, 3);
  const int m = table.header.lengthRef;
  const int width = ctx.pageInfo.width;
  int minimum;
  if (m < width / 2)
    minimum = m / 5;
  else if (m < 2 * width / 3)
    minimum = m / 3;
  else
    minimum = m / 2;
  RecDropShortLines(table, minimum);
  RecGroupLines(ctx, table);
}

int RecRefineStaffLines(PageContext& ctx, LineCandidateTable& table, int ends)
{
  bool any = false;
  for (int i = 1; i < table.header.next; ++i) {
    if (ends & 1)
      any |= ExtendLineEnd(ctx, table[i], LineSide::Right) != 0;
    if (ends & 2)
      any |= ExtendLineEnd(ctx, table[i], LineSide::Left) != 0;
  }
  if (any && table.header.next > 0) {
    int sum = 0;
    for (int i = 1; i < table.header.next; ++i) sum += table[i].xR - table[i].xL;
    table.header.lengthRef = static_cast<int16_t>(sum / table.header.next);
  }
  return any ? 1 : 0;
}

int RecDropShortLines(LineCandidateTable& table, int minimum)
{
  int kept = 0;
  for (int i = 1; i < table.header.next; ++i)
    if (table[i].xR - table[i].xL > minimum)
      table[++kept] = table[i];
  table.header.next = static_cast<int16_t>(kept + 1);
  return table.header.next;
}

int EstimateSpacingFromPairs(PageContext& ctx, const LineCandidateTable& table)
{
  const int u = ctx.g_nRecogUnit;
  const int width = ctx.pageInfo.width;
  struct Cluster {
    int v, n;
  };
  std::vector<Cluster> clusters;
  for (int i = 1; i + 1 < table.header.next; ++i) {
    const LineCandidate& a = table[i];
    const LineCandidate& b = table[i + 1];
    if (a.xR - a.xL <= width >> 2 || b.xR - b.xL <= width >> 2)
      continue;
    // Two tracings of one line (a thick or spread line, or a heavy beam
    // traced onto it) lie closer than two units: no line distance.
    const int d = ((b.yR - a.yR) + (b.yL - a.yL)) >> 1;
    if (!(2 * u < d && d < (ctx.g_nRecogDpi >> 3)))
      continue;
    auto it = std::find_if(clusters.begin(), clusters.end(),
                           [&](const Cluster& c) { return std::abs(c.v - d) < ((u + 1) >> 1); });
    if (it != clusters.end()) {
      it->v = (it->v + d + 1) >> 1;
      ++it->n;
    } else {
      if (clusters.size() == 20)
        break;
      clusters.push_back({d, 1});
    }
  }
  if (clusters.empty())
    return 0;
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.v < b.v; });
  const Cluster* best = nullptr;
  for (const Cluster& c : clusters)
    if (c.v + ((c.v + 1) >> 1) > u && (best == nullptr || c.n > best->n))
      best = &c;
  if (best == nullptr)
    return 0;
  return best->v - ((best->v + 2) >> 2);
}

namespace {

// 1024 * dy / dx from end to end.
int LineSlope1024(const LineCandidate& c)
{
  return c.xR > c.xL ? (c.yR - c.yL) * 1024 / (c.xR - c.xL) : 0;
}

// The median slope of the candidates longer than a quarter of the page.
int MedianLongLineSlope(PageContext& ctx, const LineCandidateTable& table)
{
  std::vector<int> slopes;
  for (int i = 1; i < table.header.next; ++i)
    if (table[i].xR - table[i].xL > ctx.pageInfo.width >> 2)
      slopes.push_back(LineSlope1024(table[i]));
  if (slopes.empty())
    return 0;
  std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2),
                   slopes.end());
  return slopes[slopes.size() / 2];
}

}  // namespace

int RecEstimateLineSpacing(PageContext& ctx, LineCandidateTable& table)
{
  const int dpi = ctx.g_nRecogDpi;
  int s = EstimateSpacingFromPairs(ctx, table);
  int d;
  if (s == 0) {
    int c;
    if (dpi > 512)
      c = (dpi >> 6) & ~7;
    else if (dpi > 305)
      c = (dpi >> 6) & ~3;
    else if (dpi > 205)
      c = 0;
    else
      c = -2;
    s = (dpi >> 7) + (dpi >> 5) - c;
    d = s;
  } else {
    d = s - ctx.g_nRecogUnit;
  }
  table.header.lineDistance = static_cast<int16_t>(s);
  if (table.header.next <= 1)
    return table.header.next;
  const int near = std::max(d - (d >> 2), 5);
  auto score = [&](int diff) { return diff >= d ? 2 : (diff >= near ? 1 : 0); };
  // Of two close candidates the longer one is kept, unless it runs off the
  // page's slope: on a skewed page a beam or a stem near the centre window
  // can be traced onto the ends of neighbouring lines, and such a candidate
  // lies flatter or steeper than the lines.
  const int pageSlope = MedianLongLineSlope(ctx, table);
  auto offSlope = [&](const LineCandidate& c) {
    return std::abs(LineSlope1024(c) - pageSlope) > ctx.params.lineSlopeToleranceMerge;
  };
  int kept = 1;
  for (int i = 2; i < table.header.next; ++i) {
    LineCandidate& k = table[kept];
    const LineCandidate n = table[i];
    const int sc = score(n.yL - k.yL) + score(n.yR - k.yR) + score(n.yC - k.yC);
    if (sc >= 5)
      table[++kept] = n;
    else if (offSlope(n) != offSlope(k) ? offSlope(k) : n.xR - n.xL > k.xR - k.xL)
      k = n;
  }
  table.header.next = static_cast<int16_t>(kept + 1);
  return table.header.next;
}

int RecGroupLines(PageContext& ctx, LineCandidateTable& table)
{
  const int u = ctx.g_nRecogUnit;
  const int dpi = ctx.g_nRecogDpi;
  const int tol = std::max(u, 3);
  struct Cluster {
    int v, n;
  };
  std::vector<Cluster> clusters;
  for (int i = 1; i + 1 < table.header.next; ++i) {
    const LineCandidate& a = table[i];
    const LineCandidate& b = table[i + 1];
    const int dl = b.yL - a.yL, dr = b.yR - a.yR, dc = b.yC - a.yC;
    auto it = std::find_if(clusters.begin(), clusters.end(), [&](const Cluster& c) {
      return std::abs(c.v - dl) <= tol && std::abs(c.v - dr) <= tol && std::abs(c.v - dc) <= tol;
    });
    if (it != clusters.end()) {
      it->v = ((dl + dr + dc + 1) / 3 + it->v * it->n) / (it->n + 1);
      ++it->n;
      continue;
    }
    if (clusters.size() == 9) {
      size_t weakest = 0;
      for (size_t k = 0; k < clusters.size(); ++k)
        if (clusters[k].n <= clusters[weakest].n)
          weakest = k;
      clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(weakest));
    }
    clusters.push_back({(dl + dr + dc + 1) / 3, 1});
  }
  const int need = std::max(4, 6 * table.header.next / 10);
  int spacing = 0;
  for (const Cluster& c : clusters)
    if (c.n >= need)
      spacing = c.v;
  table.header.staffSpacing = static_cast<int16_t>(spacing);

  const int d = std::max(spacing + (dpi >> 4), (dpi >> 3) + (dpi >> 4));
  const int count = CandidateCount(table);
  std::vector<LineCandidate> lines(table.candidates.begin(), table.candidates.begin() + count);
  std::vector<LineCandidate> kept;
  size_t first = 0;
  while (first + 1 < lines.size() && lines[first + 1].yC - lines[first].yC > d) ++first;
  if (first < lines.size()) {
    kept.push_back(lines[first]);
    for (size_t i = first + 1; i < lines.size(); ++i) {
      const bool last = i + 1 == lines.size();
      const bool farAbove = lines[i].yC - kept.back().yC > d;
      const bool farBelow = last || lines[i + 1].yC - lines[i].yC > d;
      if (farAbove && farBelow)
        continue;
      kept.push_back(lines[i]);
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) table[static_cast<int>(i) + 1] = kept[i];
  table.header.next = kept.empty() ? 0 : static_cast<int16_t>(kept.size() + 1);
  return table.header.next;
}
