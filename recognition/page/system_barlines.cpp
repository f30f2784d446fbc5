/*
 * Finds the barlines that run through the gaps of a system and enters them stave by stave in the
 * barline table. Ink in a gap is judged by its column projections, and the lines kept for a
 * group's gaps are merged into one list in the frame of its first stave. Each merged line is then
 * mapped back into the staves, looked for there, and entered for the whole group or not at all.
 * MergeSystemGapLines has to run before ProcessSystemGroups, which relies on the offsets, mapping
 * mode and merged list it leaves. Several helpers take their stave from staveTable.current, and
 * barline blocks are used from slot 1, with Next() one past the last entry.
 */
#include "recognition/page/system_barlines.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/page/barline_runs.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/stave_barlines.h"
#include "recognition/page/staves.h"

namespace {

StaveRecord& Stave(PageContext& ctx, int k)
{
  return ctx.staveTable.records[static_cast<size_t>(k)];
}

// Columns contiguous around index j of a profile at or above t.
void Extend(const Projection& p, int j, int t, int& a, int& b)
{
  // The result is the half-open range [a, b). Column j itself is taken untested, so the caller has
  // to know that it reaches t.
  a = j;
  b = j + 1;
  while (a > 0 && p[a - 1] >= t) --a;
  while (b < p.Size() && p[b] >= t) ++b;
}

int TopLineAtFirst(const StaveRecord& s)
{
  return s.samples[0].y[0];
}
int TopLineAtLast(const StaveRecord& s)
{
  // The clamp keeps the index at 0 for a stave without samples.
  return s.samples[std::max(s.sampleCount - 1, 0)].y[0];
}

// Columns travelled per row of drop along the top line, rounded to nearest: 1000 columns with a
// drop of 10 give (1000 + 5) / 10 = 100, with a rise of 10 they give -100.
int InverseSlope(const StaveRecord& s, bool first)
{
  const int dy = TopLineAtLast(s) - TopLineAtFirst(s);
  // A level stave has no finite value. Both markers, 0 and 0x7fff, are read by the mapping code as
  // no shift.
  if (dy == 0)
    return first ? 0 : 0x7fff;
  return ((s.xRight - s.xLeft) + std::abs(dy / 2)) / dy;
}

// x of a member line mapped into the frame of the group's first stave.
int MapToFirst(const StaveRecord& member, int mode, int x0, int y0, int yref)
{
  if (mode == 1) {
    const int s = member.inverseSlope;
    // A zero inverse slope (a flat stave) maps without a shift.
    if (s == 0 || s == 0x7fff)
      return x0;
    // On a tilted page a line drifts sideways with depth. With s = 100 and a depth of 250 rows the
    // shift is (250 + 50) / 100 = 3 columns.
    return x0 + ((y0 - yref) + std::abs(s / 2)) / s;
  }
  const int len = member.xRight - member.xLeft;
  if (len <= 0)
    return x0;
  // The end offsets are blended by distance: at xLeft the shift is leftOffset, at xRight it is
  // rightOffset. For a stave from 100 to 1100 with offsets 4 and 8, x0 = 600 maps to 600 - 6 =
  // 594.
  return x0 - (member.leftOffset * std::max(member.xRight - x0, 0) +
               member.rightOffset * std::max(x0 - member.xLeft, 0)) /
                  len;
}

}  // namespace

// Exclusive end of the group starting at g. It is at least g + 1, so loops stepping from group to
// group always advance.
int GroupEnd(PageContext& ctx, int g)
{
  const StaveTable& t = ctx.staveTable;
  int e = g + 1;
  while (e < t.count && t.records[static_cast<size_t>(e)].JoinedAbove()) ++e;
  return e;
}

// Decides whether the gap ink in r is a line: 1 accepts it, 0 and the negative values do not, and
// ClassifyGapLine treats all of those alike. The line is located around the peak nearest the
// middle, then compared with the ink on both sides of it.
int CheckGapLine(PageContext& ctx, const StaveRecord& st, const Rect16& r, int meanSpace)
{
  const int u = ctx.U();
  const int W = ctx.PageW(), H = ctx.PageH();
  const int S = st.staffSpace, L = st.lineInk;
  const Projection p = ProjectColumns(ctx, r.left, r.top, r.right, r.bottom);
  if (p.Empty())
    return 0;
  // Halfway between peak and mean, so the edges found below adapt to how much other ink the window
  // holds.
  const int high = (p.max + p.mean + 1) / 2;
  const int n = p.Size();
  const int c = n / 2;
  int pk = c;
  // Searches outward from the middle for a column at the peak value. At equal distance the right
  // one wins.
  for (int d = 0; d < n; ++d) {
    if (c + d < n && p[c + d] >= p.max) {
      pk = c + d;
      break;
    }
    if (c - d >= 0 && p[c - d] >= p.max) {
      pk = c - d;
      break;
    }
  }
  int right = p.rect.right;
  for (int j = pk; j < n; ++j)
    if (p[j] < high) {
      right = p.rect.left + j;
      break;
    }
  int left = p.rect.left;
  for (int j = pk - 1; j >= 1; --j)
    if (p[j] < high) {
      left = p.rect.left + j;
      break;
    }
  const int mid = (left + right + 1) / 2;
  // Lines at either end of the stave are accepted without looking at their surroundings, with more
  // room at the right end (2.5u) than at the left (1.5u).
  for (int x : {left, right, mid})
    if (std::abs(x - st.xRight) <= 2 * u + u / 2 || std::abs(x - st.xLeft) <= u + u / 2)
      return 1;
  const int top = std::max(r.top + u, 0), bottom = std::min<int>(H, r.bottom - u);
  // The strips beside the line leave out u rows at both ends of the gap. Their minimum is the ink
  // that every column of the strip has, so a single dark column does not count.
  const Projection a = ProjectColumns(ctx, std::max(left - 2 * u, 0), top, std::max(left, 0), bottom);
  const Projection b = ProjectColumns(ctx, std::min(W, right), top, std::min(W, right + 2 * u), bottom);
  const int mA = a.Empty() ? 0 : a.min, mB = b.Empty() ? 0 : b.min;
  // Much ink that fills one side clearly more than the other means the line is the edge of
  // something wider. With S = 20 the two codes divide at 20 + 22 / 4 = 25 rows.
  if (std::max(mA, mB) > std::max(S, L) + u && std::abs(mA - mB) > (u + 1) / 2)
    return std::max(mA, mB) >= S + (S + 2) / 4 ? -1 : -2;
  const int d = std::abs(mA - mB);
  const int tp = std::max(u, std::min(mA, mB));
  if (d >= tp) {
    // Near the stave's right end uneven sides are tolerated, provided the columns around the line
    // hold enough ink on average.
    if (std::abs(right - st.xRight) < 2 * u) {
      const Projection m =
          ProjectColumns(ctx, std::max(left - u / 2, 0), r.top, std::min(W, right + u / 2), r.bottom);
      return !m.Empty() && m.mean > S + S / 2 + meanSpace ? 1 : 0;
    }
    if (d > u + u / 2 && std::max(mA, mB) > S - d / 4 - u)
      return 0;
  }
  const int midY = (r.top + r.bottom) / 2;
  // The line must stand out in the upper and the lower half of the gap separately. A stem that
  // stops midway gives a good profile over the full height but fails in one half.
  for (int half = 0; half < 2; ++half) {
    const int y0 = half == 0 ? r.top : midY, y1 = half == 0 ? midY : r.bottom;
    const Projection ls = ProjectColumns(ctx, std::max(left - 4 * u, 0), y0, std::max(left, 0), y1);
    const Projection core = ProjectColumns(ctx, left, y0, right, y1);
    const Projection rs = ProjectColumns(ctx, std::min(W, right), y0, std::min(W, right + 4 * u), y1);
    const int ml = ls.Empty() ? 0 : ls.min, mr = rs.Empty() ? 0 : rs.min;
    if (core.Empty() || std::abs(ml - mr) > S / 2 || core.max - std::max(ml, mr) <= S / 2)
      return 0;
  }
  return 1;
}

// Whether the line of columns [x, x + w) over rows [top, bottom) of a gap
// between staves is wavy, an arpeggio's zigzag: its teeth reach out left
// and right of its core by turns, over and over. A barline's row runs stay
// on its columns, or reach out on one side where a stem or a head touches
// it, on both where a slur or a beam crosses it, and move from one side to
// the other only once where the page's tilt slants it.
bool IsWavyLine(PageContext& ctx, int x, int w, int top, int bottom, int S)
{
  // A tooth has to jut out by a sixth of a space, at least two pixels: 3 pixels for S = 20.
  const int tooth = std::max(2, S / 6);
  int side = 0, turns = 0;  // -1 reaching left, 1 right
  int rows = 0, teeth = 0;
  for (int y = top; y < bottom; ++y) {
    int start = x + w / 2, end = start;
    if (GetRunAt(ctx, start, end, y) != 0)
      continue;
    ++rows;
    const bool left = x - start >= tooth, right = end - (x + w) >= tooth;
    // Rows reaching out on both sides, or on neither, say nothing about a zigzag and do not change
    // the remembered side.
    if (left == right)
      continue;
    ++teeth;
    const int now = left ? -1 : 1;
    if (side != 0 && now != side)
      ++turns;
    side = now;
  }
  // A zigzag turns about once a space; a scan's ragged edge juts out here
  // and there, on a few rows only.
  return turns >= 4 && turns * S >= bottom - top && 5 * teeth >= 2 * rows;
}

// Classifies run i of columnRuns as a line through the gap above the current stave; 0 means no
// line. The caller must have set staveTable.current to the stave below the gap. entry is filled
// before the last height tests, so it means something only with a nonzero result.
int ClassifyGapLine(PageContext& ctx, int i, int /*entryNumber*/, int S, BarlineEntry& entry, bool besideLine)
{
  const int u = ctx.U();
  const int W = ctx.PageW();
  const ColumnRunList& runs = ctx.columnRuns;
  const int x = runs.X(i), w = runs.Width(i);
  const int last = runs.v[0];
  // The window adds half a space on each side but stops at the neighbouring runs, which sit two
  // indices away, so their ink does not enter this profile.
  int left = std::max(x - S / 2, 0);
  int right = std::min(x + w + S / 2, W);
  if (i > 2) {
    const int prevEnd = runs.X(i - 2) + runs.Width(i - 2);
    if (left <= prevEnd)
      left = prevEnd;
  }
  const int nextX = i + 2 <= last ? runs.X(i + 2) : W;
  if (right >= nextX)
    right = nextX;
  // Neighbours that touch the run can squeeze the window to nothing; it is then reopened by a few
  // columns around the point where the limits met.
  if (right - left < 1) {
    const int h = u < 2 ? 1 : u / 2;
    const int oldLeft = left;
    left = std::max(right - h, 0);
    right = std::min(oldLeft + h, W);
  }
  StaveTable& t = ctx.staveTable;
  const StaveRecord& lower = t.Current();
  const StaveRecord& upper = t.records[static_cast<size_t>(std::max(t.current - 1, 0))];
  // The rows run from below the upper stave's last line to above the lower stave's first line,
  // moved in by u so that the staff lines themselves add no ink.
  const int top = LinesAt(upper, x).Y(5) + u;
  const int bottom = LinesAt(lower, x).Y(1) - u;
  const int G = bottom - top;
  const bool clearLeft = i <= 2 || x - (runs.X(i - 2) + runs.Width(i - 2)) >= 3;
  const bool clearRight = i + 2 > last || runs.X(i + 2) - (x + w) >= 3;
  // The surroundings test needs white beside the line. With a neighbour closer than 3 columns, or
  // when the caller says the run stands beside a line, it is skipped.
  if (clearLeft && clearRight && !besideLine) {
    const int meanS = (upper.staffSpace + lower.staffSpace) / 2;
    if (CheckGapLine(ctx, lower, MakeRect16(left, top, right, bottom), meanS) <= 0)
      return 0;
  }
  const Projection p = ProjectColumns(ctx, left, top, right, bottom);
  if (p.Empty() || G <= 0 || IsWavyLine(ctx, x, w, top, bottom, S))
    return 0;
  entry = BarlineEntry{static_cast<int16_t>(x), static_cast<int16_t>(top), static_cast<int16_t>(x + w),
                       static_cast<int16_t>(top + p.max), 0};
  const int mx = p.max, mn = p.min;
  // The tallest column must fill at least 5/8 of the gap and the weakest may hold at most half as
  // much. For G = 80 a peak under 40 + 10 = 50 rows is rejected.
  if (mx < G / 4 || mn > mx / 2 || (S > 2 * mn && S > 3 * mx / 4) || mx < G / 2 + G / 8)
    return 0;
  const int minW = std::max(2 * u, 4);
  const int jx = std::clamp(x - p.rect.left, 0, p.Size() - 1);
  // More than three quarters of the gap is filled, so the width at half the peak decides alone.
  // With u = 2, widths up to 4 give 2, widths 5 to 11 give 4, and wider ones are no line.
  if (G - mx < G / 4) {
    int a = jx, b = jx;
    if (p[jx] > mx / 2)
      Extend(p, jx, mx / 2 + 1, a, b);
    const int c = b - a;
    if (c <= minW)
      return 2;
    if (c > std::max(u, 3) + 2 * minW)
      return 0;
    return 4;
  }
  if (mx < 6 * u)
    return 0;
  // For a line of less height the width is taken near the foot, at half height and near the peak.
  // Upright sides give three similar counts; sloping sides spread them and lead to 5.
  const int hi = mx - 2 * u, mid = mx / 2;
  int nT = 0, nM = 0, nH = 0;
  auto count = [&](int j) {
    ++nT;
    nM += p[j] > mid;
    nH += p[j] > hi;
  };
  // Counting stops at the first column at or below 2u on each side, so separate ink elsewhere in
  // the window is left out.
  for (int j = jx; j < p.Size() && p[j] > 2 * u; ++j) count(j);
  for (int j = jx - 1; j >= 0 && p[j] > 2 * u; --j) count(j);
  if (nT - nH > u || std::abs(nM - nT) + std::abs(nH - nM) + std::abs(nH - nT) > 2 * u)
    return 5;
  if (nH <= 2 * u) {
    if (nM > 2 * u || nT > 2 * u)
      return 6;
    return w <= 4 * u ? 1 : 3;
  }
  if (nM <= 2 * u || nT <= 2 * u || nH > 4 * u || nM > 4 * u || nT > 4 * u)
    return 6;
  return w > 4 * u ? 3 : 2;
}

// Merges the lines of a group's gaps, kept in the blocks of its second and later staves, into the
// block of its first stave. The merge always takes the leftmost mapped line next, which presumes
// that each block is ordered from left to right.
void MergeSystemGapLines(PageContext& ctx)
{
  StaveTable& t = ctx.staveTable;
  const int u = ctx.U();
  for (int gi = 0; gi < t.count - 1;) {
    const int e = GroupEnd(ctx, gi);
    StaveRecord& first = Stave(ctx, gi);
    first.leftOffset = first.rightOffset = 0;
    first.inverseSlope = InverseSlope(first, true);
    first.mappingMode = 2;
    for (int k = gi + 1; k < e; ++k) {
      StaveRecord& m = Stave(ctx, k);
      ctx.spaceBarLines.block[static_cast<size_t>(k)].ReadCursor() = 1;
      m.leftOffset = m.xLeft - first.xLeft;
      m.rightOffset = m.xRight - first.xRight;
      m.inverseSlope = InverseSlope(m, false);
      const StaveRecord& prev = Stave(ctx, k - 1);
      // Stave ends that jump by 2u or more from one stave to the next make poor guides for
      // interpolation, so the whole group is mapped by tilt instead.
      if (std::abs(m.leftOffset - prev.leftOffset) >= 2 * u ||
          std::abs(m.rightOffset - prev.rightOffset) >= 2 * u)
        first.mappingMode = 1;
    }
    if (e - gi < 2) {
      gi = e;
      continue;
    }
    const int mode = first.mappingMode;
    const int yref = TopLineAtFirst(first) - u;
    // With more than two staves the mapping errors have more room to grow, hence the extra half u.
    const int tol = u + (e - gi > 2 ? u / 2 : 0);
    BarlineBlock& out = ctx.spaceBarLines.block[static_cast<size_t>(gi)];
    out.Next() = 1;
    int appended = 0;
    // The last two merged positions; the start values lie far off the page so that nothing matches
    // them.
    int pick1 = -0x7fff, pick2 = -0x7fff;
    for (;;) {
      int bestP = 0x7fff, bestK = -1;
      for (int k = gi + 1; k < e; ++k) {
        BarlineBlock& blk = ctx.spaceBarLines.block[static_cast<size_t>(k)];
        const StaveRecord& m = Stave(ctx, k);
        while (blk.ReadCursor() < blk.Next()) {
          const BarlineEntry& en = blk[blk.ReadCursor()];
          // Rejected lines and lines that end left of the stave are used up here without being
          // merged.
          if (en.x1 < m.xLeft || en.kind == 0) {
            ++blk.ReadCursor();
            continue;
          }
          const int p = MapToFirst(m, mode, en.x0, en.y0, yref);
          // The same barline crosses several gaps and turns up once in each. With u = 2 and three
          // staves the tolerance is 3, so after a pick at 500 a line mapped to 502 is dropped.
          if (std::abs(p - pick1) <= tol || std::abs(p - pick2) <= tol) {
            ++blk.ReadCursor();
            continue;
          }
          if (p < bestP) {
            bestP = p;
            bestK = k;
          }
          break;
        }
      }
      if (bestK < 0)
        break;
      BarlineBlock& blk = ctx.spaceBarLines.block[static_cast<size_t>(bestK)];
      BarlineEntry en = blk[blk.ReadCursor()];
      ++blk.ReadCursor();
      const int shift = en.x0 - bestP;
      // Widening both sides by the shift makes the entry cover the found and the mapped position.
      // A line at 506 to 510 mapped to 500 becomes 500 to 516.
      en.x0 = static_cast<int16_t>(en.x0 - std::abs(shift));
      en.x1 = static_cast<int16_t>(en.x1 + std::abs(shift));
      // The height is kept while the line moves up to yref, so y1 must be computed before y0 is
      // overwritten.
      en.y1 = static_cast<int16_t>(en.y1 - (en.y0 - yref));
      en.y0 = static_cast<int16_t>(yref);
      en.kind = kBarThick;
      if (appended > 0) {
        BarlineEntry& prev = out[out.Next() - 1];
        // Widening can push close neighbours, such as the two strokes of a double bar, into each
        // other. One left edge is moved by u to keep their starts apart.
        if (en.x0 - prev.x0 < 8 * u) {
          if (shift < 0)
            prev.x0 = static_cast<int16_t>(prev.x0 - u);
          else if (shift > 0)
            en.x0 = static_cast<int16_t>(en.x0 + u);
        }
      }
      // When the entry cannot be added, merging ends for this group; the lines entered so far
      // stay.
      if (!AppendBarline(ctx, out, en))
        break;
      ++appended;
      pick2 = pick1;
      pick1 = bestP;
    }
    out.ReadCursor() = static_cast<int16_t>(appended);
    if (appended == 0)
      out.Next() = 0;
    gi = e;
  }
}

// Finds the columns at or above threshold nearest the middle of the profile. The result is 0 for
// none, 2 for a narrow line, 4 for a wider one and 32 for one wider still; with 0, x is the middle
// of rect and width is 0.
int FindLineInProfile(PageContext& ctx, const Rect16& rect, int threshold, int& x, int& width,
                      const int16_t* profile)
{
  const int u = ctx.U();
  const int n = rect.right - rect.left;
  const int mid = n / 2;
  const int found = FindNearMiddle(profile, n, threshold, n, true);
  if (found < 0) {
    x = rect.left + mid;
    width = 0;
    return 0;
  }
  int a = found, b = found + 1;
  ExtendRun(profile, n, threshold, a, b);
  // On coarse scans an edge column is often only partly black, so the run may grow again at 15/16
  // of the threshold.
  if (ctx.Dpi() <= ctx.params.coarseDpi)
    ExtendRun(profile, n, threshold - threshold / 16, a, b);
  x = rect.left + a;
  width = b - a;
  const int bound = u > 1 ? 2 * u : 4;
  if (width <= bound)
    return 2;
  // With u = 3 the bound is 6: widths up to 6 give 2, widths 7 to 15 give 4, and from 16 on 32.
  if (width > std::max(u, 3) + 2 * bound)
    return 32;
  return 4;
}

// Compares the width near the peak with the width at low. A foot wider than the core by 1.5u or
// more is no line. With u = 2, a core of 3 and a foot of 5 pass, and a foot of 5 lies between 4
// and 8, so the result is 4.
int ClassifyLineProfile(PageContext& ctx, const Rect16& rect, int low, int high, const int16_t* profile)
{
  const int u = ctx.U();
  const int n = rect.right - rect.left;
  high -= 2 * u;
  const int found = FindNearMiddle(profile, n, high, n / 4);
  if (found < 0)
    return 0;
  int a = found, b = found + 1;
  ExtendRun(profile, n, high, a, b);
  const int core = b - a;
  while (a > 0 && profile[a - 1] >= low) --a;
  while (b < n && profile[b] >= low) ++b;
  const int foot = b - a;
  if (foot - core >= u + u / 2)
    return 0;
  if (foot < 2 * u)
    return 2;
  if (foot < 4 * u)
    return 4;
  return 0;
}

namespace {

// The highest column of [x0, x1) x [y0, y1) against a fraction of the height.
bool ColumnReaches(PageContext& ctx, int x0, int y0, int x1, int y1, int num, int den)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  return !p.Empty() && p.max * den >= p.Height() * num;
}

bool MoreThanHalfFilled(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  return !p.Empty() && 2 * p.max > p.Height();
}

// Tests one end of a line against the current stave; nonzero means the end is acceptable. A line
// that stops there passes when the stave's gap bit for that side is clear. With the bit set it
// needs 5/8 ink over a range reaching three spaces past its other end.
int LineEndTest(PageContext& ctx, const BarlineEntry& line, bool top)
{
  const StaveRecord& st = ctx.staveTable.records[static_cast<size_t>(ctx.staveTable.current)];
  const int u = ctx.U();
  const int S = st.staffSpace;
  const int x0 = line.x0, x1 = line.x1, y0 = line.y0, y1 = line.y1;
  bool continues;
  if (top)
    continues = MoreThanHalfFilled(ctx, x0 - u, y0 - S, x1 + u, y0) &&
                MoreThanHalfFilled(ctx, x0 - u, y0 - 2 * S - u, x1 + u, y0 - u) &&
                MoreThanHalfFilled(ctx, x0 - u, y0 - 4 * S - u, x1 + u, y0 - u) &&
                !HasBlankRow(ctx, x0 - S, y0 - 2 * u, x1 + S, y0 + 2 * u);
  else
    continues = MoreThanHalfFilled(ctx, x0 - u, y1, x1 + u, y1 + S) &&
                MoreThanHalfFilled(ctx, x0 - u, y1 + u, x1 + u, y1 + 2 * S + u) &&
                MoreThanHalfFilled(ctx, x0 - u, y1 + u, x1 + u, y1 + 4 * S + u);
  const int gapBit = top ? 4 : 8;
  if (!continues) {
    if (!(st.flagsC & gapBit))
      return 1;
    if (top ? ColumnReaches(ctx, x0 - u, y0 + S, x1 + u, y1 + 3 * S, 5, 8)
            : ColumnReaches(ctx, x0 - u, y0 - 3 * S, x1 + u, y1 - S, 5, 8))
      return 1;
    if (top) {
      const int middle = (x0 + x1) / 2;
      // A stopped top end gets one more chance: if the ink left and right of the line's middle is
      // about even, it goes on to the final test.
      const Projection l = ProjectColumns(ctx, x0 - 2 * u, y0 - S / 2, middle, y1 + S / 2);
      const Projection r = ProjectColumns(ctx, middle, y0 - S / 2, x1 + 2 * u, y1 + S / 2);
      if (std::abs(l.mean - r.mean) > 4 * u)
        return 0;
    } else {
      return 0;
    }
  }
  // A line that runs on must be nearly unbroken, 15/16 of a range that extends four spaces past
  // its opposite end.
  return top ? ColumnReaches(ctx, x0 - u, y0 - u, x1 + u, y1 + 4 * S, 15, 16)
             : ColumnReaches(ctx, x0 - u, y0 - 4 * S, x1 + u, y1 + u, 15, 16);
}

}  // namespace

int CheckLineTopEnd(PageContext& ctx, const BarlineEntry& line)
{
  return LineEndTest(ctx, line, true) ? 1 : 0;
}
int CheckLineBottomEnd(PageContext& ctx, const BarlineEntry& line)
{
  return LineEndTest(ctx, line, false) ? 1 : 0;
}

// Looks for merged line h in every stave of [g, e), checks that the finds agree in position, then
// checks how the line continues at each stave. Both early returns leave the line out of all
// staves. An accepted line is appended to every block of the group, so that slot j stands for the
// same line in each stave, which the width classification depends on.
void VerifySystemLine(PageContext& ctx, int h, int g, int e, int topY, int final)
{
  StaveTable& t = ctx.staveTable;
  const int u = ctx.U(), W = ctx.PageW();
  const int n = e - g;
  const BarlineBlock& sys = ctx.spaceBarLines.block[static_cast<size_t>(g)];
  const BarlineEntry line = sys[h];
  const StaveRecord& first = Stave(ctx, g);
  const int mode = first.mappingMode;
  std::vector<BarlineEntry> entries(static_cast<size_t>(n));
  std::vector<bool> has(static_cast<size_t>(n), false);
  std::vector<int> offset(static_cast<size_t>(n), 0);
  std::vector<int> predicted(static_cast<size_t>(n), 0);
  int prevOffset = 0;
  for (int k = g; k < e; ++k) {
    const size_t i = static_cast<size_t>(k - g);
    // The end tests called in the second pass read their stave from current, so both loops keep it
    // in step.
    t.current = k;
    StaveRecord& st = Stave(ctx, k);
    BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
    if (blk.Next() < 1)
      blk.Next() = 1;
    const int r = blk.Next();
    // Set before any test, so the flag tells that system lines were looked for here, not that one
    // was accepted.
    if (final == 0)
      st.flagsC |= kSystemBarlines;
    const int S = st.staffSpace, L = st.lineInk;
    const StaveLines lines = LinesAt(st, line.x0);
    int P;
    // Close to the stave's beginning, or left of it, the prediction snaps to xLeft. Elsewhere it
    // reverses the mapping used for merging, with the same two modes.
    if (line.x0 - st.xLeft < S) {
      P = st.xLeft;
    } else if (mode == 1) {
      const int s = st.inverseSlope;
      P = (s == 0 || s == 0x7fff) ? line.x0 : line.x0 - (std::abs(s / 2) + (lines.Y(1) - topY)) / s;
    } else {
      const int len = std::max(st.xRight - st.xLeft, 1);
      P = line.x0 + (st.leftOffset * std::max(st.xRight - line.x0, 0) +
                     st.rightOffset * std::max(line.x0 - st.xLeft, 0)) /
                        len;
    }
    predicted[i] = P;
    int left = std::max(std::min<int>(line.x0, P + prevOffset - S / 2), 0);
    int right = std::min(std::max<int>(line.x1, P + (line.x1 - line.x0) + prevOffset + S / 2), W);
    // A window that runs into the next line slides left by half the overlap; one that runs into
    // the previous line slides right. This keeps the search from settling on the neighbour.
    if (h + 1 < sys.Next() && sys[h + 1].x0 < right) {
      const int overlap = right - sys[h + 1].x0;
      left = std::max(left - overlap / 2, 0);
      right -= overlap / 2;
    } else if (h > 1 && left < sys[h - 1].x1) {
      const int shift = (sys[h - 1].x1 - left + 1) / 2;
      left = std::min(left + shift, W);
      right = std::min(right + shift / 2, W);
    }
    const int top = lines.Y(1) - u, bottom = lines.Y(5) + u;
    const Projection p = ProjectColumns(ctx, left, top, right, bottom);
    if (p.Empty())
      continue;
    const int mx = p.max;
    // A tall peak sets its own threshold: for S = 20, u = 2 and a peak of 84 it is 84 - 5 - 2 =
    // 77. Lower peaks are held to a fixed one and a half spaces.
    const int threshold = (ctx.Dpi() > ctx.params.coarseDpi ? mx > 2 * S + S / 2 : mx > 2 * S - S / 2)
                              ? mx - mx / 16 - u
                              : S + S / 2;
    int x = 0, width = 0;
    int kind = FindLineInProfile(ctx, p.rect, threshold, x, width, p.v.data());
    // Besides a missing line, this passes over a wide one under three and a half spaces high, and
    // one that starts where the stave's last entry does, which would be entered twice.
    if (kind == 0 || (kind == 4 && mx < 4 * S - S / 2) || (r > 1 && std::abs(x - blk[r - 1].x0) <= u / 2))
      continue;
    // A line through the gap of a system fills each stave from its first
    // line to its last; a stem across the gap ends at a head or a beam
    // inside one of them and leaves that stave's first or last space open.
    // A stave whose gaps hold lines (paired, or lines found through a gap)
    // has barlines that run on beyond it: they are not held to end there.
    const bool crossed =
        (st.flagsB & (kPairUpper | kPairLower)) || (st.flagsC & (kGapLinesAbove | kGapLinesBelow));
    if (crossed && x - 2 * u >= st.xLeft &&
        !(MoreThanHalfFilled(ctx, x, lines.Y(1), x + width, lines.Y(2)) &&
          MoreThanHalfFilled(ctx, x, lines.Y(4), x + width, lines.Y(5))))
      continue;
    // A line found left of the stave is moved to its beginning and given a nominal width.
    if (x + u < st.xLeft) {
      kind = 2;
      x = st.xLeft;
      width = std::max(u, 3);
    }
    BarlineEntry en{static_cast<int16_t>(x), p.rect.top, static_cast<int16_t>(x + width), p.rect.bottom,
                    static_cast<int16_t>(kind)};
    // Ending hooks are looked for only at the top stave of a system.
    if (!st.JoinedAbove())
      en.kind = static_cast<int16_t>(en.kind | FindEndingHooks(ctx, en, st));
    const bool whiteLeft = h <= 1 || line.x0 - sys[h - 1].x1 >= 2 * u;
    const bool whiteRight = h + 1 >= sys.Next() || sys[h + 1].x0 - line.x1 >= 2 * u;
    // Only a line well inside the stave, with white on both sides and no gap lines to explain it,
    // has to pass the stricter interior check.
    if (x - st.xLeft >= S && st.xRight - width - x >= S && !crossed && whiteLeft && whiteRight) {
      const BarlineEntry probe{en.x0, static_cast<int16_t>(lines.Y(1)), en.x1,
                               static_cast<int16_t>(lines.Y(5)), 0};
      const int c = CheckInteriorLine(ctx, st, probe, L / 8 + S);
      // Its 1 means accepted, not doubtful: only the hooks are kept.
      if (c <= 0)
        en.kind = 0;
      else
        en.kind = static_cast<int16_t>(en.kind | (c & (kBarHookLeft | kBarHookRight)));
    }
    // This replaces the whole kind, including any hook bits set above.
    if (x - 2 * u < st.xLeft && en.kind != 0)
      en.kind = kBarStart;
    entries[i] = en;
    has[i] = en.kind != 0;
    offset[i] = x - P;
    prevOffset = offset[i];
  }
  // Consistency of the positions across the group.
  int sum = 0;
  for (int k = g + 1; k < e; ++k) sum += offset[static_cast<size_t>(k - g)];
  // Ends up as the staff space of the last stave that has the line, and serves as the unit for all
  // checks below.
  int E = first.staffSpace;
  for (int k = g; k < e; ++k)
    if (has[static_cast<size_t>(k - g)])
      E = Stave(ctx, k).staffSpace;
  const int ref = has[0] ? entries[0].x0 : predicted[0];
  int worst = 0;
  for (int k = g + 1; k < e; ++k) {
    const size_t i = static_cast<size_t>(k - g);
    if (!has[i])
      continue;
    const int off = offset[i] - sum / n;
    // Takes the find back to the first stave's frame. If any stave is off by three quarters of a
    // space or more, 15 columns for E = 20, the finds are not one line and all are dropped.
    const int back = entries[i].x0 - (predicted[i] - predicted[0]);
    worst = std::max(worst, std::abs(back - off - ref));
  }
  if (worst >= E / 2 + E / 4)
    return;
  // Continuation checks.
  int b1 = n / 4, b2 = n / 4;
  // The two budgets allow failures in a quarter of the staves: none for two or three staves, one
  // for four to seven. b2 pays for a missing line or bad ends, b1 for a column with too little
  // ink.
  bool allOk = true;
  for (int k = g; k < e; ++k) {
    const size_t i = static_cast<size_t>(k - g);
    StaveRecord& st = Stave(ctx, k);
    t.current = k;
    if (!has[i]) {
      --b2;
      allOk = false;
      continue;
    }
    const BarlineEntry& en = entries[i];
    // Lines at the beginning of a stave are exempt from the continuation checks and cost nothing.
    if (en.x0 - st.xLeft <= 2 * E)
      continue;
    const int S = st.staffSpace, L = st.lineInk;
    const int sx0 = en.x0 - E / 2, sx1 = en.x1 + E / 2;
    auto full = [&](int y0, int y1, int slack) {
      const Projection p = ProjectColumns(ctx, sx0, y0, sx1, y1);
      return !p.Empty() && p.max > p.Height() - slack;
    };
    // An area without columns, as beyond the page edge, counts as empty.
    auto empty = [&](int y0, int y1) {
      const Projection p = ProjectColumns(ctx, en.x0, y0, en.x1, y1);
      return p.Empty() || p.max < u;
    };
    const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
    const int r = blk.Next();
    // The line shape can be replaced by position: the group's last line near the right end of the
    // stave, or a line right after the previous barline.
    auto lineTest = [&](int y0, int y1) {
      const Projection p = ProjectColumns(ctx, sx0, y0, sx1, y1);
      if (!p.Empty() && ClassifyLineProfile(ctx, p.rect, L + L / 4, p.max, p.v.data()) != 0)
        return true;
      if (std::abs(st.xRight - en.x1) <= 4 * E && h + 1 >= sys.Next())
        return true;
      return r > 1 && std::abs(en.x0 - blk[r - 1].x1) <= u;
    };
    const bool above = st.flagsC & kGapLinesAbove, below = st.flagsC & kGapLinesBelow;
    const int y0 = en.y0, y1 = en.y1;
    bool accepted = false;
    // The rows demanded follow the gap lines: through both gaps, through one gap with white on the
    // other side, or just the stave with white above and below.
    if (above && below)
      accepted = full(y0 - u - E, y1 + u + E, u) && lineTest(y0, y1);
    if (!accepted && !above && empty(y0 - u - E, y0 - u)) {
      if (below)
        accepted = full(y0, y1 + E, u + u / 2) && lineTest(y0, y1);
      else if (empty(y1 + u, y1 + u + E))
        accepted = full(y0 - u, y1 + u, u + u / 2) && lineTest(y0, y1);
    }
    if (!accepted && !below && empty(y1 + u, y1 + u + E)) {
      if (above)
        accepted = full(y0 - E, y1, u + u / 2) && lineTest(y0, y1);
      else if (empty(y0 - u - E, y0 - u))
        accepted = full(y0 - u, y1 + u, u + u / 2) && lineTest(y0, y1);
    }
    if (!accepted) {
      // Fallback when no pattern fits: only the sides without gap lines need an acceptable end.
      bool ok = above || CheckLineTopEnd(ctx, en);
      if (below) {
        if (!ok)
          --b2;
      } else if (!(ok && CheckLineBottomEnd(ctx, en))) {
        --b2;
        ok = false;
      }
      allOk = allOk && ok;
    }
    const Projection column = ProjectColumns(ctx, en.x0 - u, y0, en.x1 + u, y1);
    if (column.Empty() || column.max <= L + 2 * S)
      --b1;
  }
  // Bad ends are forgiven within b2, but too many weak columns reject the line even if all ends
  // are good.
  if (!((allOk || b2 >= 0) && b1 >= 0))
    return;
  for (int k = g; k < e; ++k) {
    const size_t i = static_cast<size_t>(k - g);
    BarlineEntry en = entries[i];
    // A stave without the line gets a placeholder of kind 0 at the predicted column, which keeps
    // the slot numbers equal across the group.
    if (!has[i]) {
      const StaveLines lines = LinesAt(Stave(ctx, k), predicted[i]);
      en = BarlineEntry{static_cast<int16_t>(predicted[i]), static_cast<int16_t>(lines.Y(1) - u),
                        static_cast<int16_t>(predicted[i] + u), static_cast<int16_t>(lines.Y(5) + u), 0};
    }
    AppendBarline(ctx, ctx.barlineTable.block[static_cast<size_t>(k)], en);
  }
}

void ProcessGroupLines(PageContext& ctx, int g, int e, int final)
{
  const int topY = Stave(ctx, g).samples[0].y[0];
  const BarlineBlock& sys = ctx.spaceBarLines.block[static_cast<size_t>(g)];
  for (int h = 1; h < sys.Next(); ++h)
    if (sys[h].kind != 0)
      VerifySystemLine(ctx, h, g, e, topY, final);
  // Must follow the loop, because the widths of all the group's lines are compared with each
  // other.
  ClassifyGroupBarlineWidths(ctx, g, e);
}

void ProcessSystemGroups(PageContext& ctx)
{
  StaveTable& t = ctx.staveTable;
  for (int g = 0; g < t.count - 1;) {
    const int e = GroupEnd(ctx, g);
    // Resetting one stave beyond the group also covers a single last stave, which the outer loop
    // does not visit.
    for (int k = g; k < std::min(e + 1, static_cast<int>(t.count)); ++k)
      ctx.barlineTable.block[static_cast<size_t>(k)].Next() = 1;
    bool gapLines = false;
    for (int k = g + 1; k < e; ++k) gapLines |= (Stave(ctx, k).flagsC & kGapLinesAbove) != 0;
    // Groups with gap lines are always processed. A group without them is processed only when it
    // is the last on the page; the others keep empty blocks.
    if (gapLines)
      ProcessGroupLines(ctx, g, e, 0);
    else if (e == t.count)
      ProcessGroupLines(ctx, g, e, 1);
    g = e;
  }
}

// Sorts the barline widths of staves [a, b) into clusters, decides whether the two largest are
// really different widths, and lets the staves vote on thin or thick for each slot.
void ClassifyGroupBarlineWidths(PageContext& ctx, int a, int b)
{
  const int u = ctx.U();
  const int n = b - a;
  if (n <= 0)
    return;
  struct Cluster {
    int centre, members;
  };
  std::vector<Cluster> clusters;
  const int tolW = std::clamp((u + 1) / 2, 1, 2);
  int longest = 0;
  for (int k = a; k < b; ++k) {
    const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
    longest = std::max<int>(longest, blk.Next());
    for (int j = 1; j < blk.Next(); ++j) {
      if (blk[j].kind == 0)
        continue;
      const int w = blk[j].x1 - blk[j].x0;
      auto it = std::find_if(clusters.begin(), clusters.end(),
                             [&](const Cluster& c) { return std::abs(c.centre - w) <= tolW; });
      if (it != clusters.end()) {
        // Rounded running mean: a width of 5 joining two members at 4 gives (5 + 8 + 1) / 3 = 4.
        it->centre = (w + it->members * it->centre + (it->members + 1) / 2) / (it->members + 1);
        ++it->members;
        continue;
      }
      // At ten clusters the one with the fewest members makes room, the latest of them on a tie.
      if (clusters.size() == 10) {
        size_t weakest = 0;
        for (size_t c = 0; c < clusters.size(); ++c)
          if (clusters[c].members <= clusters[weakest].members)
            weakest = c;
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(weakest));
      }
      clusters.push_back({w, 1});
    }
  }
  if (clusters.empty())
    return;
  const int tolM = std::clamp(u - (u + 2) / 4, 2, 3);
  // Each merge changes sizes and indices, so the clusters are sorted again and the scan restarts.
  // It ends because every merge removes one cluster.
  for (bool changed = true; changed;) {
    changed = false;
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& x, const Cluster& y) { return x.members > y.members; });
    for (size_t top = 0; top < std::min<size_t>(2, clusters.size()) && !changed; ++top)
      for (size_t c = 0; c < clusters.size(); ++c) {
        if (c == top || std::abs(clusters[c].centre - clusters[top].centre) > tolM)
          continue;
        clusters[top].members += clusters[c].members;
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(c));
        changed = true;
        break;
      }
  }
  bool two = false;
  int threshold = 0;
  if (clusters.size() >= 2) {
    const int c1 = clusters[0].centre, c2 = clusters[1].centre;
    // Centres 4 and 10 differ by 6, which is at least max(3, 3), so there are two widths with the
    // threshold at 7. Centres 4 and 6 count as one width.
    two = std::abs(c1 - c2) >= std::max(3, 3 * std::min(c1, c2) / 4);
    threshold = (c1 + c2 + 1) / 2;
  }
  for (int j = 1; j < longest - 1 + 1; ++j) {
    bool any = false;
    int thick = 0;
    for (int k = a; k < b; ++k) {
      const BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
      if (j < blk.Next() && blk[j].kind != 0) {
        any = true;
        thick += blk[j].x1 - blk[j].x0 > threshold;
      }
    }
    if (!any)
      continue;
    // Thick needs more than half of all staves in the group, those without the line included: 3 of
    // 4, or both of 2.
    const int width = two ? (thick < n / 2 + 1 ? kBarThin : kBarThick) : kBarThin;
    // The width is written to the placeholders of kind 0 as well, so a stave where the line was
    // only predicted gets the same width as the others.
    for (int k = a; k < b; ++k) {
      BarlineBlock& blk = ctx.barlineTable.block[static_cast<size_t>(k)];
      // The doubtful bit stays: a doubtful line must not turn into a sure
      // thin or thick barline here.
      if (j < blk.Next())
        blk[j].kind = static_cast<int16_t>((blk[j].kind & ~0x3E) | width);
    }
  }
}
