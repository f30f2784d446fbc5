/*
 * Makes the barline lists of a system's staves agree, then looks beside the lines for repeat dots
 * and in the left margin for strokes that tie staves together. The lists live in BarlineBlock
 * slots 1 to Next() - 1, and alignment goes slot by slot, so slot j means the same line on each
 * stave of a group once it is done. CompactBarlineTables then closes the holes left by entries of
 * kind 0 and hands close pairs to CheckRepeatDots, which reads the stave selected as current.
 * FindMarginBrackets works apart from the lists: it projects margin windows, traces strokes with
 * TraceProfileEdges and tests their outline with EdgeTest.
 */
#include "recognition/page/barline_alignment.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "recognition/page/barline_runs.h"
#include "recognition/page/projections.h"
#include "recognition/page/staves.h"

namespace {

// Closes slot j by moving the later entries down one, and clears the slot this frees. With Next()
// 5 and j 2, slots 3 and 4 move to 2 and 3, slot 4 is emptied and Next() becomes 4.
void RemoveEntry(BarlineBlock& blk, int j)
{
  for (int k = j; k + 1 < blk.Next(); ++k) blk[k] = blk[k + 1];
  blk[blk.Next() - 1] = BarlineEntry{};
  blk.Next() = static_cast<int16_t>(blk.Next() - 1);
}

// Opens slot j for e. A full list is left as it was, with a warning and false, so the caller
// cannot count on the staves having equal lists afterwards.
bool InsertEntry(PageContext& ctx, BarlineBlock& blk, int j, const BarlineEntry& e)
{
  if (blk.Next() > kMaxBarlineEntry) {
    ctx.AddWarning(RecogWarning::BarlineListFull);
    return false;
  }
  // Runs from the end downwards so that no entry is overwritten before it has been copied.
  for (int k = blk.Next(); k > j; --k) blk[k] = blk[k - 1];
  blk[j] = e;
  blk.Next() = static_cast<int16_t>(blk.Next() + 1);
  return true;
}

}  // namespace

// Walks the slots from left to right. In each, the leftmost x0 of the group, B, is the candidate
// line: it is either removed from the staves that show it or inserted into those that don't.
// Everything left of slot j is settled by then, which the distance to the previous entry relies
// on.
void AlignBarlineGroup(PageContext& ctx, int h, int f, BarlineTable& barlines)
{
  const int u = ctx.U();
  const int m = f - h;
  if (m <= 0)
    return;
  auto blk = [&](int k) -> BarlineBlock& { return barlines.block[static_cast<size_t>(k)]; };
  // An empty list must count from slot 1, or the first insertion would go wrong.
  for (int k = h; k < f; ++k)
    if (blk(k).Next() < 1)
      blk(k).Next() = 1;
  // The distance within which two staves' entries count as one line. It is five units up to seven
  // staves and grows with larger groups, to 6 * u for eight, as skew shifts a line further over a
  // taller system.
  const int tol = std::max(5 * u, (m / 4 + m / 2) * u);
  auto largest = [&] {
    int mx = 0;
    for (int k = h; k < f; ++k) mx = std::max<int>(mx, blk(k).Next());
    return mx;
  };
  int M = largest();
  for (int j = 1; j < M; ++j) {
    int B = 0x7fff;
    for (int k = h; k < f; ++k)
      if (j < blk(k).Next())
        B = std::min<int>(B, blk(k)[j].x0);
    // near counts the staves with an entry close to B. It is at least 1, since B comes from one of
    // them.
    int near = 0, gapSum = 0, minPrevDistance = 0x7fff;
    for (int k = h; k < f; ++k) {
      if (j >= blk(k).Next())
        continue;
      const BarlineEntry& e = blk(k)[j];
      near += std::abs(e.x0 - B) <= tol;
      if (j > 1) {
        gapSum += e.x0 - blk(k)[j - 1].x1;
        minPrevDistance = std::min(minPrevDistance, std::abs(B - blk(k)[j - 1].x0));
      }
    }
    // About half the mean distance from the previous line: with two staves and distances 20 and
    // 24, (44 + 3) / 2 = 23 and 23 / 2 = 11.
    const int gap = ((gapSum + m + 1) / 2) / m;
    // In a system of four or more staves, stems of one chord column stand at
    // one x on half of them: a barline is seen on most.
    const bool remove = near < (m / 4 + m) / 2 || (m == 2 && near < 2) || (m >= 4 && 2 * near <= m) ||
                        (minPrevDistance < tol && tol / 2 < gap);
    if (remove) {
      // Only entries close to B go. A stave whose entry j stands further right keeps it, to be
      // judged when this slot is looked at again. The stave that gave B always loses one, so the
      // repeated passes come to an end.
      for (int k = h; k < f; ++k)
        if (j < blk(k).Next() && std::abs(blk(k)[j].x0 - B) <= tol)
          RemoveEntry(blk(k), j);
      M = largest();
      --j;  // look at the entries that moved down
      continue;
    }
    if (near < m || B <= 0) {
      // The entry of the last stave that shows the line serves as pattern for staves whose list
      // ends before slot j.
      const BarlineEntry* model = nullptr;
      for (int k = h; k < f; ++k)
        if (j < blk(k).Next() && std::abs(blk(k)[j].x0 - B) <= tol)
          model = &blk(k)[j];
      bool inserted = false;
      for (int k = h; k < f; ++k) {
        if (j < blk(k).Next() && std::abs(blk(k)[j].x0 - B) <= tol)
          continue;
        // A stave with an entry further right lends that entry's remaining fields to the new one,
        // and the entry itself moves up to j + 1. Position and extent are set afresh: one unit
        // wide at B, from a unit above the top line to a unit below the bottom line.
        BarlineEntry e = (j < blk(k).Next()) ? blk(k)[j] : (model ? *model : BarlineEntry{});
        const StaveLines lines = LinesAt(ctx.staveTable.records[static_cast<size_t>(k)], B);
        e.x0 = static_cast<int16_t>(B);
        e.x1 = static_cast<int16_t>(B + u);
        e.y0 = static_cast<int16_t>(lines.Y(1) - u);
        e.y1 = static_cast<int16_t>(lines.Y(5) + u);
        inserted |= InsertEntry(ctx, blk(k), j, e);
      }
      if (!inserted && B <= 0)
        for (int k = h; k < f; ++k)
          if (j < blk(k).Next())
            RemoveEntry(blk(k), j);
      // Insertions can lengthen the longest list, so the loop bound is taken again.
      M = largest();
    }
  }
  // Lists can still differ in length where a full one refused an insertion. Cutting all to the
  // shortest lets the vote below read slot j on every stave; entries beyond it stay in memory but
  // are no longer counted.
  int shortest = 0x7fff;
  for (int k = h; k < f; ++k) shortest = std::min<int>(shortest, blk(k).Next());
  for (int k = h; k < f; ++k) blk(k).Next() = static_cast<int16_t>(shortest);
  for (int j = 1; j < shortest; ++j) {
    std::vector<std::pair<int, int>> counts;
    for (int k = h; k < f; ++k) {
      // Bits 0x0C belong to the single stave and are left out of the vote.
      const int kind = blk(k)[j].kind & ~0x0C;
      auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return c.first == kind; });
      if (it == counts.end())
        counts.push_back({kind, 1});
      else
        ++it->second;
    }
    // The first kind to reach the highest count wins, so a tie goes to the one met on the
    // uppermost stave.
    int best = counts.front().first, bestCount = 0;
    for (auto& c : counts)
      if (c.second > bestCount) {
        best = c.first;
        bestCount = c.second;
      }
    // The winner replaces the stave's own kind except for the bits in 0xCC. If 0x01 wins, a stave
    // with 0x06 keeps 0x04 and ends with 0x05.
    for (int k = h; k < f; ++k) blk(k)[j].kind = static_cast<int16_t>((blk(k)[j].kind & 0xCC) | best);
  }
}

// Given staff counts are taken in order from stave 0 and cut at the table's end; staves after the
// last count are not aligned. Without counts, a group runs on as long as each stave is joined to
// the one below, and a lone stave forms a group of its own.
int AlignGroupBarlineTables(PageContext& ctx, std::span<const int> systemStaffCounts, StaveTable& staves,
                            BarlineTable& barlines)
{
  if (!systemStaffCounts.empty()) {
    int h = 0;
    for (int n : systemStaffCounts) {
      const int f = std::min<int>(h + n, staves.count);
      AlignBarlineGroup(ctx, h, f, barlines);
      h = f;
    }
    return 1;
  }
  for (int h = 0; h < staves.count;) {
    int f = h + 1;
    while (f < staves.count && staves.records[static_cast<size_t>(f - 1)].JoinedBelow()) ++f;
    AlignBarlineGroup(ctx, h, f, barlines);
    h = f;
  }
  return 1;
}

// Measures ink in windows beside the line and demands a dot in each of the two middle spaces and
// none in the outer two. The caller must have made the entry's stave current. A failed test leaves
// the kind unchanged.
int CheckRepeatDots(PageContext& ctx, BarlineEntry& entry, int side, int pattern, int partnerDistance)
{
  const int u = ctx.U();
  const StaveRecord& st = ctx.staveTable.Current();
  const int L = st.lineInk;
  // Starts half a unit off the line, so that its ragged edge does not count as ink of the dots.
  const int px = side > 0 ? entry.x1 + std::max(u / 2, 1) : entry.x0 - std::max(u / 2, 1);
  const StaveLines lines = LinesAt(st, px);
  const int y1 = lines.Y(1), y5 = lines.Y(5);
  const int height = y5 - y1;
  auto strip = [&](int from, int to) {  // columns from..to away from the line on side d
    return side > 0 ? ProjectColumns(ctx, px + from, y1, px + to, y5)
                    : ProjectColumns(ctx, px - to, y1, px - from, y5);
  };
  const Projection look = strip(0, 5 * u);
  if (look.Empty())
    return 0;
  // Counts the columns, going away from the line, that hold no more than the mean ink; the next
  // window reaches one unit past the first darker column, and is at least two units wide.
  int i = 0;
  for (int k = 0; k < look.Size(); ++k) {
    const int j = side > 0 ? k : look.Size() - 1 - k;
    if (look[j] > look.mean)
      break;
    ++i;
  }
  const int t = i < u ? 2 * u : u + i;
  // A column inked over three quarters of the stave height is another line or a stem, not a dot:
  // at height 40, 30 black pixels are enough to reject.
  const Projection near = strip(0, t);
  if (!near.Empty() && 4 * near.max >= 3 * height)
    return 0;
  const Projection out = side > 0 ? strip(0, 3 * u) : strip(3 * u, 6 * u);
  if (!out.Empty() && out.max > (u + 2) / 4 + height - u)
    return 0;
  const int J = partnerDistance > 3 * u ? 5 * u : 4 * u;
  // The ink a row or column must reach to count as a dot: half of lineInk, held between one unit
  // and one and a half.
  const int v = std::clamp(L / 2, u, u + u / 2);
  for (int k = 0; k < 4; ++k) {
    const int upper = lines.Y(k + 1), lower = lines.Y(k + 2);
    int r0 = upper + u + u / 2, r1 = lower - u - u / 2;
    if (r1 - r0 < u) {
      r0 = upper + u;
      r1 = lower - u;
    }
    if (r1 - r0 < u) {
      r0 -= (u + 2) / 4;
      r1 += (u + 2) / 4;
    }
    const int x0 = side > 0 ? px : px - J, x1 = side > 0 ? px + J : px;
    const Projection rows = ProjectRows(ctx, x0, r0, x1, r1);
    const Projection cols = ProjectColumns(ctx, x0, r0, x1, r1);
    const int rmax = rows.Empty() ? 0 : rows.max, rmin = rows.Empty() ? 0 : rows.min;
    const int cmax = cols.Empty() ? 0 : cols.max, cmin = cols.Empty() ? 0 : cols.min;
    // A middle space passes on a strong peak, or on a weaker one of at least u that stands out
    // against nearly blank rows or columns. An outer space fails only when rows and columns both
    // reach v, so a thin streak in one direction does no harm.
    bool pass;
    if (k == 1 || k == 2)
      pass = rmax >= v || cmax >= v || (rmax >= u && rmin <= u / 2) || (cmax >= u && cmin <= u / 2);
    else
      pass = rmax < v || cmax < v;
    if (!pass)
      return 0;
    // The dot column must fall off again within the window.
    if ((k == 1 || k == 2) && pattern == 2 && side > 0 && !cols.Empty()) {
      int j = 0;
      while (j < cols.Size() && cols[j] < v) ++j;
      while (j < cols.Size() && cols[j] >= v) ++j;
      if (j >= cols.Size())
        return 0;
    }
  }
  entry.kind = static_cast<int16_t>(entry.kind | kBarRepeatDots);
  return 1;
}

// Works on ctx.barlineTable one stave at a time: first closes the gaps, then pairs neighbouring
// lines. Being compact matters for the pairing, which compares slot j with slot j - 1.
void CompactBarlineTables(PageContext& ctx)
{
  const int u = ctx.U();
  StaveTable& t = ctx.staveTable;
  for (int k = 0; k < t.count; ++k) {
    BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
    int out = 1;
    for (int j = 1; j < blk.Next(); ++j)
      if (blk[j].kind != 0)
        blk[out++] = blk[j];
    for (int j = out; j < blk.Next(); ++j) blk[j] = BarlineEntry{};
    blk.Next() = static_cast<int16_t>(out);
    // CheckRepeatDots takes its staff lines from the current stave, so this must be set before the
    // pairs are examined.
    t.current = k;
    auto thin = [](const BarlineEntry& e) { return (e.kind & kBarThin) != 0; };
    auto thick = [](const BarlineEntry& e) { return (e.kind & kBarThick) != 0; };
    for (int j = 2; j < blk.Next(); ++j) {
      BarlineEntry& l = blk[j - 1];
      BarlineEntry& r = blk[j];
      const int d = r.x0 - l.x0;
      if (d >= 8 * u)
        continue;
      // Dots are sought on the outer side of the thin line, or on both sides when the two lines
      // are alike. Two thin lines must stand closer than the 8 * u allowed to the other pairs.
      bool pair = true;
      if (thick(l) && thin(r)) {
        CheckRepeatDots(ctx, r, 1, 6, d);
      } else if (thin(l) && thick(r)) {
        CheckRepeatDots(ctx, l, -1, 6, d);
      } else if (thick(l) && thick(r)) {
        CheckRepeatDots(ctx, r, 1, 4, d);
        CheckRepeatDots(ctx, l, -1, 4, d);
      } else if (thin(l) && thin(r) && d < 4 * u + u / 2) {
        CheckRepeatDots(ctx, r, 1, 2, d);
        CheckRepeatDots(ctx, l, -1, 2, d);
      } else {
        pair = false;
      }
      if (pair) {
        // A pair normally uses up both lines: after slots 1 and 2 the next pair tried is 3 and 4.
        // If a thick and then a thin line follow, the right line stays available as the left one
        // of the next pair.
        const bool triple = j + 2 < blk.Next() + 1 && j + 1 < blk.Next() && thick(blk[j + 1]) &&
                            j + 2 < blk.Next() && thin(blk[j + 2]);
        if (!triple)
          ++j;
      }
    }
  }
}

// Walks left from startX and stores each run of columns at or above level as a {left, right} pair,
// filling edges from the end backwards; n goes in as the slot count and comes out as the first
// slot used. Ten slots thus hold at most four pairs, the rightmost in slots 8 and 9. p is indexed
// from rect.left, and startX must lie inside the rectangle.
int TraceProfileEdges(int16_t* edges, const int16_t* p, int& n, const Rect16& rect, int /*stave*/, int startX,
                      int level)
{
  const int x0 = rect.left;
  const int right = rect.right;
  int x = startX;
  int j = x - x0;
  while (j >= 0 && n >= 3) {
    while (j >= 0 && p[j] < level) {
      --x;
      --j;
    }
    --n;
    // No further run: an empty pair at the left edge closes the list, which callers recognise by
    // its position.
    if (x < x0) {
      edges[n] = static_cast<int16_t>(x0);
      edges[n - 1] = static_cast<int16_t>(x0);
      --n;
      break;
    }
    edges[n] = static_cast<int16_t>(x);
    {
      // Moves the right edge from the level crossing out to the foot of the slope, going on while
      // a column, or one of the next two, is below the mean of the two before it. For columns 20,
      // 20, 6, 2, 0, 0 and level 16 the edge moves from column 1 to column 4.
      int xr = x + 2, jr = j + 2;
      bool moved = false;
      auto at = [&](int jj) { return jj >= 0 && jj < right - x0 ? p[jj] : 0; };
      while (xr < right && (2 * at(jr) < at(jr - 1) + at(jr - 2) ||
                            (xr < right - 1 && 2 * at(jr + 1) < at(jr) + at(jr - 1)) ||
                            (xr < right - 2 && 2 * at(jr + 2) < at(jr + 1) + at(jr)))) {
        ++xr;
        ++jr;
        moved = true;
      }
      if (moved)
        edges[n] = static_cast<int16_t>(at(jr - 1) >= at(jr - 2) ? xr - 2 : xr - 1);
    }
    while (j >= 0 && p[j] >= level) {
      --x;
      --j;
    }
    {
      // The same towards the left. x is changed too, so the search for the next run resumes beyond
      // the foot of this one.
      int xl = x - 2, jl = j - 2;
      bool moved = false;
      auto at = [&](int jj) { return jj >= 0 && jj < right - x0 ? p[jj] : 0; };
      while (xl >= x0 && (2 * at(jl) < at(jl + 1) + at(jl + 2) ||
                          (xl >= x0 + 1 && 2 * at(jl - 1) < at(jl) + at(jl + 1)) ||
                          (xl >= x0 + 2 && 2 * at(jl - 2) < at(jl - 1) + at(jl)))) {
        --xl;
        --jl;
        moved = true;
      }
      if (moved) {
        x = at(jl + 1) >= at(jl + 2) ? xl + 2 : xl + 1;
        j = x - x0;
      }
    }
    --n;
    edges[n] = static_cast<int16_t>(std::max(x, static_cast<int>(x0)));
  }
  // Each pass takes two slots, so this applies only when n came in odd.
  if (n % 2 == 1) {
    --n;
    edges[n] = static_cast<int16_t>(x0);
  }
  return 1;
}

namespace {

// Accepts an outline that either falls along a straight line or bends gently while falling. Both
// fits must cover more than a quarter of the rows, and the curve is accepted only if its r is
// lower than that of the line. The levels are brought to a reference scale first, so that the
// fixed limits hold at any resolution.
int EdgeTest(PageContext& ctx, const Rect16& rect, const int16_t* levels, float slopeLo, float bLo, float cHi)
{
  const std::vector<int16_t> scaled = LevelProfileAtReferenceScale(ctx, levels, rect.bottom - rect.top);
  const int16_t* rows = scaled.data();
  const int h = static_cast<int>(scaled.size());
  float slope = 0, offset = 0, r = 0;
  const int n = FitLine(ctx, rows, h, slope, offset, r);
  if (n > h / 4 && slope > slopeLo && slope < -0.1f &&
      ((std::abs(offset - rows[1]) < 4 && r < 4) || std::abs(offset - rows[1]) + r < 8))
    return 1;
  float a = 0, b = 0, c = 0, rq = 0;
  const int nq = FitQuadratic(ctx, rows, h, a, b, c, rq);
  if (nq <= h / 4 || (n > 0 && rq >= r))
    return 0;
  return a > 0 && a < 0.05f && b > -1.2f && b < bLo && c > 10 && c < cHi ? 1 : 0;
}

}  // namespace

int IsBracketEdge(PageContext& ctx, const Rect16& rect, const int16_t* rows)
{
  return EdgeTest(ctx, rect, rows, -0.55f, -0.2f, 30);
}
// Compared with IsBracketEdge, allows a flatter start of the curve (b up to -0.12) and a larger c
// (up to 40), but a less steep straight line.
int IsGroupEdge(PageContext& ctx, const Rect16& rect, const int16_t* rows)
{
  return EdgeTest(ctx, rect, rows, -0.5f, -0.12f, 40);
}

// Three passes: the margin beside each stave, the margin of each gap between joined staves, then
// the flags. The first pass clears the flags of all staves, so it must be finished before the last
// one sets them on neighbours in pairs. Gap results are stored under the lower stave's index,
// leaving index 0 unused.
int FindMarginBrackets(PageContext& ctx)
{
  StaveTable& t = ctx.staveTable;
  const int u = ctx.U();
  const int W = ctx.pageInfo.width;
  std::vector<int> staveOk(static_cast<size_t>(t.count), 0), gapOk(static_cast<size_t>(t.count), 0);
  std::vector<int> gapPositions(static_cast<size_t>(t.count), 0), gapLimit(static_cast<size_t>(t.count), 8);
  std::vector<bool> gapStroke(static_cast<size_t>(t.count), false);
  std::vector<std::array<int16_t, 10>> gapEdges(static_cast<size_t>(t.count));
  auto testPairs = [&](const Projection& p, const int16_t* edges, int n, bool group) {
    // Pairs from slot n upwards: {left, right}.
    for (int s = n; s + 1 < 10; s += 2) {
      // A pair touching the window's left edge is either the closing pair of the trace or a stroke
      // cut off there, so its outline cannot be judged.
      const int left = edges[s], right = edges[s + 1];
      if (left <= p.rect.left)
        continue;
      std::vector<int16_t> hist(static_cast<size_t>(p.Height()) + 1);
      BuildProfileHistogram(p.rect, left, right + 1, p.v.data(), hist);
      if ((group ? IsGroupEdge(ctx, p.rect, hist.data()) : IsBracketEdge(ctx, p.rect, hist.data())) != 0)
        return true;
    }
    return false;
  };
  for (int m = 0; m < t.count; ++m) {
    StaveRecord& st = t.records[static_cast<size_t>(m)];
    st.flagsD = st.flagsLeft = st.flagsE = st.spare6 = 0;
    const StaveSample& s0 = st.samples[0];
    const int h = s0.y[4] - s0.y[0];
    const Projection p = ProjectColumns(ctx, s0.x - h, s0.y[0], s0.x + u, s0.y[4]);
    if (p.Empty())
      continue;
    int16_t edges[10] = {};
    int n = 10;
    // The level is about seven eighths of the stave height: 35 for a height of 40.
    TraceProfileEdges(edges, p.v.data(), n, p.rect, m, p.rect.right - 1, h - (h + 4) / 8);
    bool ok = testPairs(p, edges, n, false);
    // A brace without the start line beside it (a skewed page, the lines
    // starting right of the margin) reaches about 3/4 of the stave: it is
    // traced at the lower level as well.
    if (!ok && ((10 - n > 2 && edges[9] > p.rect.left + 3) || p.max >= h / 4)) {
      n = 10;
      TraceProfileEdges(edges, p.v.data(), n, p.rect, m, p.rect.right - 1, h / 4);
      ok = testPairs(p, edges, n, false);
    }
    staveOk[static_cast<size_t>(m)] = ok;
  }
  for (int m = 1; m < t.count; ++m) {
    StaveRecord& st = t.records[static_cast<size_t>(m)];
    const StaveRecord& up = t.records[static_cast<size_t>(m - 1)];
    if (!st.JoinedAbove())
      continue;
    const int hUp = up.samples[0].y[4] - up.samples[0].y[0];
    const int hLow = st.samples[0].y[4] - st.samples[0].y[0];
    const int x = std::max(up.samples[0].x, st.samples[0].x);
    const int hMax = std::max(hUp, hLow);
    // The window stays one unit clear of the outer lines of both staves, so that only ink crossing
    // the gap is counted.
    const Projection p = ProjectColumns(ctx, x - hMax, up.samples[0].y[4] + u, x, st.samples[0].y[0] - u);
    if (p.Empty())
      continue;
    const int h = p.Height();
    int16_t* edges = gapEdges[static_cast<size_t>(m)].data();
    int n = 10;
    TraceProfileEdges(edges, p.v.data(), n, p.rect, m, p.rect.right - 1, h - (h + 4) / 8);
    // A pair at the window's right end is the system's start line, spread
    // left of where the lines begin: it joins nothing by itself.
    if (n <= 8 && edges[9] >= p.rect.right - 1) {
      // Drops the rightmost pair by moving the others up two slots: with n = 4, slots 4 to 7 go to
      // 6 to 9 and n becomes 6.
      for (int s = 9; s >= n + 2; --s) edges[s] = edges[s - 2];
      n += 2;
    }
    // An edge within a unit of where either stave begins lowers the number of positions allowed
    // from 8 to 6.
    int limit = 8;
    for (int s = n; s < 10; ++s)
      if (std::abs(edges[s] - up.xLeft) <= u || std::abs(edges[s] - st.xLeft) <= u)
        limit = 6;
    gapLimit[static_cast<size_t>(m)] = limit;
    gapPositions[static_cast<size_t>(m)] = 10 - n;
    gapOk[static_cast<size_t>(m)] = testPairs(p, edges, n, true);
    // A brace crosses the gap at its point, where its columns cover only
    // about 70% of the gap: below the level the edge list is traced at.
    std::array<int16_t, 10> braceEdges{};
    int braceCount = 10;
    TraceProfileEdges(braceEdges.data(), p.v.data(), braceCount, p.rect, m, p.rect.right - 1, h / 2);
    if (!gapOk[static_cast<size_t>(m)])
      gapOk[static_cast<size_t>(m)] = testPairs(p, braceEdges.data(), braceCount, true);
    // A trace that walked off the left edge holds only the pair at that
    // edge: a gap margin without a stroke, which joins nothing.
    auto stroke = [&](const int16_t* e, int count) {
      for (int s = count; s + 1 < 10; s += 2)
        if (e[s + 1] > p.rect.left)
          return true;
      return false;
    };
    gapStroke[static_cast<size_t>(m)] = stroke(edges, n) || stroke(braceEdges.data(), braceCount);
  }
  for (int m = 1; m < t.count; ++m) {
    StaveRecord& st = t.records[static_cast<size_t>(m)];
    StaveRecord& up = t.records[static_cast<size_t>(m - 1)];
    const int positions = gapPositions[static_cast<size_t>(m)];
    const int limit = gapLimit[static_cast<size_t>(m)];
    if (st.JoinedAbove() && gapStroke[static_cast<size_t>(m)] && positions >= 1 && positions <= limit) {
      const int16_t* e = gapEdges[static_cast<size_t>(m)].data();
      const int hMax =
          std::max(up.samples[0].y[4] - up.samples[0].y[0], st.samples[0].y[4] - st.samples[0].y[0]);
      const int first = 10 - positions;
      bool join = false;
      // The rightmost stroke joins the staves if it ends left of both and is no wider than a
      // quarter of the taller stave.
      if (limit == 8) {
        const int l = e[8], r = e[9];
        join = r < up.xLeft && r < st.xLeft && r - l <= hMax / 4;
      }
      // As positions is at most limit, this holds only when the two are equal. The slots read are
      // then 8 and 9 for the stroke and 7 for the right edge of the one before it, which must be
      // just as near as the stroke is narrow.
      if (!join && first + limit - 1 < 10 && first + limit - 2 >= first) {
        const int l = e[first + limit - 2], r = e[first + limit - 1];
        const int prevRight = first + limit - 3 >= first ? e[first + limit - 3] : l;
        join = r - l <= hMax / 4 && l - prevRight <= hMax / 4;
      }
      if (join) {
        up.flagsD |= kBracketNext;
        st.flagsD |= kBracketPrevious;
      }
    }
    // A group needs the outline in both staves and in the gap between them. gapOk is set only for
    // joined staves, so no separate test is needed.
    if (staveOk[static_cast<size_t>(m - 1)] && staveOk[static_cast<size_t>(m)] &&
        gapOk[static_cast<size_t>(m)]) {
      up.flagsE |= kGroupNext;
      st.flagsE |= kGroupPrevious;
    }
  }
  (void)W;
  return 1;
}
