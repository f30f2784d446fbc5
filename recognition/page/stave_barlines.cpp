#include "recognition/page/stave_barlines.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/page/barline_runs.h"
#include "recognition/page/projections.h"
#include "recognition/page/staves.h"

namespace {

// Unfilled height (height minus the highest column) of a strip.
int Unfilled(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  return p.Empty() ? std::max(y1 - y0, 0) : p.Height() - p.max;
}

int MinOf(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  return p.Empty() ? 0 : p.min;
}

int MaxOf(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  return p.Empty() ? 0 : p.max;
}

int MeanOf(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  return p.Empty() ? 0 : p.mean;
}

// The foot threshold beside a line: ties and slurs held over it lift every
// column of a side evenly by their few rows, so the foot is measured above
// the side's least column when, over a space and a half, the side is even
// within a third of a space (U at least) and lifted by at most three
// quarters of a space. A note head beside a stem is narrower than that and
// leaves the side uneven.
int ArcLiftedLow(PageContext& ctx, int x0, int y0, int x1, int y1, int L, int S, int low)
{
  const Projection p = ProjectColumns(ctx, x0, y0, x1, y1);
  if (p.Empty() || p.Width() < x1 - x0)
    return low;
  const int lift = p.min - L;
  if (p.max - p.min > std::max(ctx.U(), S / 3) || lift <= 0 || lift > (3 * S) / 4)
    return low;
  return std::max(low, p.min + L / 4);
}

// Does the line stand out from its sides by at least U over the upper and
// the lower quarter of the stave?
bool StandsOut(PageContext& ctx, int x0, int x1, int y1, int y5)
{
  const int u = ctx.U();
  const int q = std::max((y5 - y1) / 4, 1);
  for (int part = 0; part < 2; ++part) {
    const int a = part == 0 ? y1 : y5 - q, b = part == 0 ? y1 + q : y5;
    const int line = MaxOf(ctx, x0, a, x1, b);
    const int side = std::max(MinOf(ctx, x0 - u, a, x0, b), MinOf(ctx, x1, a, x1 + u, b));
    if (line - side < u)
      return false;
  }
  return true;
}

// Does the line run from the top line to the bottom line? Its rows between
// them may break for at most the given number of rows at a stretch; clef
// bars, cut-time strokes and stems stop short of an outer line.
bool SpansStave(PageContext& ctx, int x0, int x1, int y1, int y5, int maxBreak)
{
  const Projection rows = ProjectRows(ctx, x0, y1, x1, y5 + 1);
  if (rows.Empty())
    return false;
  int run = 0;
  for (int j = 0; j < rows.Size(); ++j) {
    run = rows[j] > 0 ? 0 : run + 1;
    if (run > maxBreak)
      return false;
  }
  return true;
}

// Is a side strip of a line only staff lines, each at most a pixel thicker
// than the stave's own? A blurred scan thickens the lines unevenly, so that
// beside a barline they may hold more ink than their usual measure; a beam, a
// flag or a slur at a stem adds a run of its own or thickens one line more.
bool OnlyThickenedLines(PageContext& ctx, int x0, int x1, int y0, int y1, int L)
{
  const int most = (L + 4) / 5 + 1;
  for (int c = x0; c < x1; ++c) {
    const Projection rows = ProjectRows(ctx, c, y0, c + 1, y1);
    if (rows.Size() != y1 - y0)
      return false;
    int runs = 0, run = 0;
    for (int j = 0; j < rows.Size(); ++j) {
      if (rows[j] == 0) {
        run = 0;
        continue;
      }
      runs += run == 0;
      if (++run > most || runs > 5)
        return false;
    }
  }
  return true;
}

// The most ink a column of the side strip [x0, x1) holds in rows [y0, y1)
// over the stave's top line row or under its bottom line row, apart from
// the lines by white: a mark over or under the stave, and the rows by which
// a tie or a slur running into one line thickens it. -1 when a column holds
// anything else than such marks and the staff lines, each at most a pixel
// thicker than the stave's own but for that one line.
int InkOffStave(PageContext& ctx, int x0, int x1, int y0, int y1, int top, int bottom, int L, int S)
{
  const int most = (L + 4) / 5 + 1;
  int marks = 0;
  for (int c = x0; c < x1; ++c) {
    const Projection rows = ProjectRows(ctx, c, y0, c + 1, y1);
    if (rows.Size() != y1 - y0)
      return -1;
    int ink = 0, lineRuns = 0, thickRuns = 0;
    for (int j = 0; j < rows.Size();) {
      if (rows[j] == 0) {
        ++j;
        continue;
      }
      const int start = y0 + j;
      while (j < rows.Size() && rows[j] > 0) ++j;
      const int end = y0 + j;  // the run is [start, end)
      if (end < top || start > bottom) {
        ink += end - start;
        continue;
      }
      if (++lineRuns > 5)
        return -1;
      if (end - start > most) {
        // A tie or a slur that runs into one line thickens that line only.
        if (++thickRuns > 1 || end - start > most + S / 2)
          return -1;
        ink += end - start - most;
      }
    }
    marks = std::max(marks, ink);
  }
  return marks;
}

// Whether the columns [x, x + S) hold a head in the top or the bottom space
// of the stave: ink over two fifths of the space between the lines. A
// flag's tail or a slur's end that a scan's blur joins to a barline crosses
// such a space as a thin stroke.
bool HeadInOuterSpace(PageContext& ctx, int x, int S, int L, const StaveLines& lines)
{
  const int half = (std::max(L / 5, 1) + 1) / 2;  // L: the ink of the five lines in a column
  for (const auto& [upper, lower] : {std::pair{1, 2}, std::pair{4, 5}}) {
    const int y0 = lines.Y(upper) + half + 1, y1 = lines.Y(lower) - half;
    const Projection p = ProjectColumns(ctx, x, y0, x + S, y1);
    if (p.Empty() || y1 <= y0)
      continue;
    int ink = 0;
    for (const int16_t c : p.v) ink += c;
    if (5 * ink >= 2 * p.Width() * p.Height())
      return true;
  }
  return false;
}

// The foot threshold of a side that holds only the staff lines, each a pixel
// thicker than usual: such columns are no foot of the line. The side is the
// 2U columns from the line's edge at x away from it (dir -1 left, +1 right);
// on a turned scan the line's blurred edge reaches a column or two into
// it, which are passed over while they hold more ink than the lines could.
// A mark over or under the stave (a rehearsal mark's frame or circle, a
// number's foot, a tie, a ledger line) may reach into the rows [y0, y1)
// the line is measured in, apart from the outer lines (top and bottom, the
// rows of their middles); its ink, up to half a space a column, lifts the
// threshold.
int ThickenedLinesLow(PageContext& ctx, int x, int dir, int y0, int y1, int top, int bottom, int L, int S,
                      int low)
{
  const int u = ctx.U();
  if (low > L + 5)
    return low;
  int edge = 0;
  auto column = [&](int k) { return dir < 0 ? x - 1 - k : x + k; };
  while (edge < u && MaxOf(ctx, column(edge), y0, column(edge) + 1, y1) >= L + 6) ++edge;
  const int x0 = dir < 0 ? x - edge - 2 * u : x + edge;
  if (OnlyThickenedLines(ctx, x0, x0 + 2 * u, y0, y1, L))
    return L + 6;
  // (the blur fills the corners where the line meets the staff lines: the
  // strip is looked at a U further out)
  const int off = x0 + (dir < 0 ? -u : u);
  const int marks = InkOffStave(ctx, off, off + 2 * u, y0, y1, top, bottom, L, S);
  return marks >= 0 && marks <= S / 2 ? L + 6 + marks : low;
}

int VerifyRun(PageContext& ctx, int i, int v, int a, BarlineEntry& entry, const BarlineBlock& block,
              bool single)
{
  const StaveRecord& st = ctx.staveTable.Current();
  const ColumnRunList& runs = ctx.columnRuns;
  const int u = ctx.U(), W = ctx.PageW(), H = ctx.PageH();
  const int S = st.staffSpace, L = st.lineInk;
  const int x = runs.X(i), w = runs.Width(i);
  const StaveLines lines = LinesAt(st, x);
  const int y1 = lines.Y(1), y5 = lines.Y(5);
  const bool hookable = single || !st.JoinedAbove();

  // A clean line confined to the stave.
  if (x > st.xLeft + 4 * a) {
    const int wx0 = std::max(x - a / 2, 0), wx1 = std::min(W, x + a / 2 + w);
    const int max1 = MaxOf(ctx, wx0, std::max(y1, 0), wx1, std::min(H, y5));
    const Projection p2 = ProjectColumns(ctx, wx0, std::max(y1 - a, 0), wx1, std::min(H, y5 + a));
    const int h0 = (y5 + u) - (y1 - u);
    // A line drawn from the top line's top row to the bottom line's bottom
    // row is as tall as the stave and one line's thickness: music fonts
    // with thin lines leave it short of the margin U gives.
    const int spanned = (y5 - y1) + std::max(1, L / 5);
    const int lowest = std::min(2 * h0 - 3 * u, 2 * spanned);
    if (!p2.Empty() && 2 * p2.max >= lowest && 2 * p2.max <= 2 * h0 + 3 * u && max1 >= h0 - 3 * u &&
        max1 <= h0 - u) {
      const int low = single ? L + L / 4 : std::max(p2.mean, L + L / 4);
      const int y0 = std::max(y1 - a, 0), y9 = std::min(H, y5 + a);
      int lowLeft = ArcLiftedLow(ctx, x - (3 * S) / 2, y0, x, y9, L, S, low);
      int lowRight = ArcLiftedLow(ctx, x + w, y0, x + w + (3 * S) / 2, y9, L, S, low);
      if (lowLeft == low)
        lowLeft = ThickenedLinesLow(ctx, x, -1, y0, y9, y1, y5, L, S, low);
      if (lowRight == low)
        lowRight = ThickenedLinesLow(ctx, x + w, 1, y0, y9, y1, y5, L, S, low);
      int cx = 0, cw = 0;
      int touchedSide = 0;
      const int kind =
          MeasureLineCore(ctx, p2.rect, lowLeft, lowRight, p2.max, cx, cw, p2.v.data(), &touchedSide);
      // A line touched on one side stands out from both sides at the stave's
      // top and foot, and holds no head beside it in an outer space: a stem
      // whose head sits on or under an outer line does not.
      if (kind != 0 &&
          (touchedSide == 0 ||
           (StandsOut(ctx, cx, cx + cw, y1, y5) && 2 * Unfilled(ctx, cx, y1 - S, cx + cw, y1 - u) >= S - u &&
            2 * Unfilled(ctx, cx, y5 + u, cx + cw, y5 + S) >= S - u &&
            !HeadInOuterSpace(ctx, touchedSide < 0 ? cx - 1 - S : cx + cw + 1, S, L, lines)))) {
        entry = {static_cast<int16_t>(cx), static_cast<int16_t>(std::max(y1 - u, 0)),
                 static_cast<int16_t>(cx + cw), static_cast<int16_t>(std::min(H, y5 + u)), 0};
        if (v > 1 && std::abs(cx - block[v - 1].x0) <= u)
          return 0;
        return kind | (hookable ? FindEndingHooks(ctx, entry, st) : 0);
      }
    }
  }

  // The window of the run.
  int left = std::max(x - a / 2, 0);
  if (i > 2)
    left = std::max<int>(left, runs.X(i - 2) + runs.Width(i - 2));
  int right = std::min(x + a / 2 + w, W);
  if (i + 2 <= runs.v[0])
    right = std::min<int>(right, runs.X(i + 2));
  if (left >= right) {
    const int h = std::max(u / 2, 1);
    const int oldLeft = left;
    left = std::max(right - h, 0);
    right = std::min(oldLeft + h, W);
  }
  const int top = std::max(y1 - u, 0), bottom = std::min(H, y5 + u);
  if (right - left >= 2000)
    return 0;
  const Projection p = ProjectColumns(ctx, left, top, right, bottom);
  if (p.Empty())
    return 0;
  const int mx = p.max;
  int t = 2 * L - L / 4 + (S < L ? u / 2 : 0);
  if (ctx.Dpi() > ctx.params.coarseDpi && 2 * S >= t)
    t = 2 * S;
  int lx = 0, lw = 0;
  int kind = MeasureLineWidth(ctx, p.rect, t, mx, p.mean, lx, lw, p.v.data());
  if (kind < 0)
    kind = 0;
  entry = {static_cast<int16_t>(lx), static_cast<int16_t>(top), static_cast<int16_t>(lx + lw),
           static_cast<int16_t>(top + mx), 0};
  const int hooks = hookable ? FindEndingHooks(ctx, entry, st) : 0;

  if (lx - 4 * u < st.xLeft) {
    if (single) {
      if (lw >= 4 * u)
        kind = 4;
      else if (kind == 0)
        return 0;
    } else {
      kind = lw < std::max(L / 2, 2 * u) ? 2 : 4;
    }
  } else if (kind == 0) {
    return 0;
  }
  if (lx - 2 * u < st.xLeft)
    return mx < L + 2 * S ? 1 : kind | hooks;
  if (mx < S + S / 2 + L) {
    if (kind != 2)
      return 0;
    kind = 1;
  }
  if (kind != 1 && !SpansStave(ctx, lx, lx + lw, y1, y5, std::max(ctx.params.barlineBreakU * u, 1)))
    return 0;
  const int h = bottom - top;
  const int fromLeft = lx - st.xLeft;
  if (single && (mx < h / 2 - h / 8 || (fromLeft > S / 2 && fromLeft < 2 * S)))
    return 0;
  if (mx >= h / 2 - h / 8 && (fromLeft <= S / 2 || fromLeft >= 2 * S)) {
    const int bx0 = std::max(lx - u, 0), bx1 = std::min(W, lx + lw + std::max(u / 2, 2));
    const int reach = ctx.params.blankRowReachU * u;
    const bool above = HasBlankRow(ctx, bx0, std::max(y1 - reach, 0), bx1, y1 + u) || (single && hooks != 0);
    const bool below = HasBlankRow(ctx, bx0, y5 - u, bx1, std::min(H, y5 + reach));
    if (!above || !below)
      return 0;
  }
  // The continuation and side tests below hold at every resolution (their
  // lengths are in U and S): without them stems that stand free inside the
  // stave pass as barlines on coarse pages.
  const int unfilled =
      std::min(Unfilled(ctx, lx, y1 - u - S, lx + lw, y1), Unfilled(ctx, lx, y5, lx + lw, y5 + S + u));
  if (unfilled <= ctx.params.continuationSlackU * u && !(single && hooks != 0))
    return 0;
  const int sy0 = y1 - (u + 1) / 2, sy1 = y5 + (u + 1) / 2;
  const Projection pl = ProjectColumns(ctx, lx - 2 * u, sy0, lx, sy1);
  const Projection pr = ProjectColumns(ctx, lx + lw, sy0, lx + lw + 2 * u, sy1);
  const int mL = pl.Empty() ? 0 : pl.min, mR = pr.Empty() ? 0 : pr.min;
  const int ML = pl.Empty() ? 0 : pl.max, MR = pr.Empty() ? 0 : pr.max;
  const int thr = std::max((4 * S + 3) / 5, (6 * L + 3) / 5);
  const bool nbLeft = i > 2 && lx - (runs.X(i - 2) + runs.Width(i - 2)) <= u + u / 2;
  const bool nbRight = i + 2 <= runs.v[0] && runs.X(i + 2) - (lx + lw) <= u + u / 2;
  if (mL > (nbLeft ? std::max(L, S) : thr) || mR > (nbRight ? std::max(L, S) : thr))
    return 0;
  if (nbLeft && mL < mR && mR - mL >= u && mR - mL < S)
    return 0;
  if (nbRight && mR < mL && mL - mR >= u && mL - mR < S)
    return 0;
  if (!nbLeft && !nbRight) {
    const int z = (L < 1 || L > (S + 1) / 2) ? 2 * u : (L + 3) / 5;
    const int d = std::abs(mL - mR);
    const bool nearRight = std::abs(lx + lw - st.xRight) <= 2 * u;
    if (d >= std::max(u + u / 2, z) && std::abs(lx - st.xRight) > u && std::abs(lx + lw - st.xRight) > u)
      return 0;
    if (d >= u && nearRight)
      return MaxOf(ctx, lx - u / 2, y1, lx + lw + u / 2, y5) > L + L / 2 + S ? kind | hooks : 0;
    if (d > u + u / 2) {
      if (std::max(mL, mR) > L - d / 4 - u)
        return 0;
    } else if (std::max(ML, MR) < (y5 - y1) / 2) {
      kind = 1;
    }
  }
  const int y3 = lines.Y(3);
  const int upperDiff =
      std::abs(MinOf(ctx, lx - u, y1 - S, lx, y3) - MinOf(ctx, lx + lw, y1 - S, lx + lw + u, y3));
  if (upperDiff > L / 2 && !HasBlankRow(ctx, lx - u, y1 - 2 * u, lx + lw + u, y1) && !(single && hooks != 0))
    return 0;
  const int lowerDiff =
      std::abs(MinOf(ctx, lx - u, y3, lx, y5 + S / 2) - MinOf(ctx, lx + lw, y3, lx + lw + u, y5 + S / 2));
  if (lowerDiff > L / 2 && !HasBlankRow(ctx, lx - u, y5 + 1, lx + lw + u, y5 + 2 * u + 1))
    return 0;
  if (!StandsOut(ctx, lx, lx + lw, y1, y5))
    return 0;
  return kind | hooks;
}

}  // namespace

int VerifyStaveBarline(PageContext& ctx, int i, int v, int a, BarlineEntry& entry, const BarlineBlock& block)
{
  return VerifyRun(ctx, i, v, a, entry, block, false);
}

int VerifySingleStaveBarline(PageContext& ctx, int i, int v, int a, BarlineEntry& entry,
                             const BarlineBlock& block)
{
  return VerifyRun(ctx, i, v, a, entry, block, true);
}

int MeasureLineWidth(PageContext& ctx, const Rect16& window, int t, int b, int c, int& x, int& width,
                     const int16_t* profile)
{
  const int u = ctx.U();
  const int n = window.right - window.left;
  const int h = window.bottom - window.top;
  const int mid = n / 2;
  const int found = FindNearMiddle(profile, n, t, n);
  if (found < 0) {
    x = window.left + mid;
    width = 0;
    return -1;
  }
  if (b < h / 2 + 4 * u) {
    int cnt = 0, top = 0;
    for (int j = 0; j < n; ++j) {
      cnt += profile[j] >= c + u;
      top += profile[j] >= b - u / 2;
    }
    if (cnt - top > u / 2) {
      x = window.left + found;
      width = cnt;
      return 0;
    }
  }
  int lowered = t - t / 16;
  if (ctx.Dpi() <= ctx.params.coarseDpi)
    lowered -= lowered / 16;
  int a = found, e = found + 1;
  while (a > 0 && profile[a - 1] >= lowered) --a;
  while (e < n && profile[e] >= lowered) ++e;
  x = window.left + a;
  width = e - a;
  if (width < 2 * u)
    return 2;
  if (width >= TooWideForBarline(ctx))
    return 0;
  int full = 0;
  for (int j = a; j < e; ++j) full += profile[j] >= h - 3 * u;
  if (std::abs(full - width) > u || full <= 2 * u - u / 2)
    return 0;
  return 4;
}

int MeasureLineCore(PageContext& ctx, const Rect16& rect, int lowLeft, int lowRight, int high, int& x,
                    int& width, const int16_t* profile, int* touchedSide)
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
  x = rect.left + a;
  int fa = a, fb = b;
  while (fa > 0 && profile[fa - 1] >= lowLeft) --fa;
  while (fb < n && profile[fb] >= lowRight) ++fb;
  // A flag, a slur or a tie end touching the line on one side carries the
  // foot on along its ink. Such ink meets the line at a corner: within a U
  // and a half of the core that side falls to the lines' own ink, and past
  // the fall it stands over them by at most half the line's height, while
  // the other side falls clean. The foot on the touched side ends at the fall.
  if (fb - fa - core >= u + u / 2) {
    const bool leftClean = a - fa <= u, rightClean = fb - b <= u;
    if (leftClean == rightClean)
      return 0;
    const int dir = rightClean ? -1 : 1;
    const int floor = rightClean ? lowLeft : lowRight;
    const int edge = rightClean ? a - 1 : b;
    int fall = -1;
    for (int k = 0; k <= u + u / 2 && fall < 0; ++k) {
      const int j = edge + dir * k;
      if (j >= 0 && j < n && profile[j] < floor + u)
        fall = j;
    }
    if (fall < 0)
      return 0;
    int ink = 0;
    for (int j = fall; j >= 0 && j < n; j += dir) ink = std::max<int>(ink, profile[j]);
    if (ink - floor > high / 2)
      return 0;
    if (rightClean)
      fa = fall + 1;
    else
      fb = fall;
    if (fb - fa - core >= u + u / 2)
      return 0;
    if (touchedSide)
      *touchedSide = dir;
  }
  const int foot = fb - fa;
  width = (foot + core) / 2;
  if (width < 2 * u)
    return 2;
  if (width < TooWideForBarline(ctx))
    return 4;
  return 0;
}

int CheckLineSides(PageContext& ctx, const StaveRecord& st, const BarlineEntry& line, int a)
{
  const int u = ctx.U();
  const int S = st.staffSpace, L = st.lineInk;
  const int x0 = line.x0, x1 = line.x1, y0 = line.y0, y1 = line.y1;
  const int mL = MinOf(ctx, x0 - 2 * u, y0 + u, x0, y1 - u);
  const int mR = MinOf(ctx, x1, y0 + u, x1 + 2 * u, y1 - u);
  const int d = std::abs(mL - mR);
  if (std::max(mL, mR) > L) {
    if (std::max(mL, mR) < L + (L + 1) / 2)
      return -2;
    if (d < u)
      return -1;
  }
  if (d >= u) {
    if (std::abs(x1 - st.xRight) <= 2 * u && MaxOf(ctx, x0 - u / 2, y0, x1 + u / 2, y1) > a + L + L / 2)
      return 1;
    if (d > u + u / 2 && std::max(mL, mR) > L - d / 4 - u)
      return 0;
  }
  const int ym = (y0 + y1) / 2;
  const int uL = MinOf(ctx, x0 - u, y0, x0, ym), uR = MinOf(ctx, x1, y0, x1 + u, ym);
  const int uLine = MaxOf(ctx, x0, y0, x1, ym);
  if (std::abs(uL - uR) <= 3 * u && uLine - std::max(uL, uR) >= 2 * u) {
    if (std::abs(uL - uR) > 2 * u &&
        std::abs(MaxOf(ctx, x0 - u / 2, y0 - 2 * u, x1 + u / 2, y1 + 2 * u) - 4 * S) > u)
      return 0;
    const int lL = MinOf(ctx, x0 - u, ym, x0, y1), lR = MinOf(ctx, x1, ym, x1 + u, y1);
    const int lLine = MaxOf(ctx, x0, ym, x1, y1);
    if (std::abs(lL - lR) <= a && lLine - std::max(lL, lR) > L / 2)
      return 1;
  }
  return 0;
}

int CheckInteriorLine(PageContext& ctx, const StaveRecord& st, const BarlineEntry& line, int a)
{
  const int u = ctx.U(), W = ctx.PageW(), H = ctx.PageH();
  const int S = st.staffSpace, L = st.lineInk;
  const int x0 = line.x0, x1 = line.x1, y0 = line.y0, y1 = line.y1;
  const int hooks = st.JoinedAbove() ? 0 : FindEndingHooks(ctx, line, st);
  const int bx0 = std::max(x0 - u, 0), bx1 = std::min(W, x1 + std::max(u / 2, 2));
  const int reach = ctx.params.blankRowReachU * u;
  if (!(HasBlankRow(ctx, bx0, std::max(y0 - reach, 0), bx1, y0 + u) || hooks != 0) ||
      !HasBlankRow(ctx, bx0, y1 - u, bx1, std::min(H, y1 + reach)))
    return -1;
  if (std::min(Unfilled(ctx, x0, y0 - u - S, x1, y0), Unfilled(ctx, x0, y1, x1, y1 + S + u)) <=
      ctx.params.continuationSlackU * u)
    return 0;
  const int result = CheckLineSides(ctx, st, line, a);
  if (result <= 0)
    return 0;
  const int ym = (y0 + y1) / 2;
  const int upper = std::abs(MeanOf(ctx, x0 - u, y0, x0, ym) - MeanOf(ctx, x1, y0, x1 + u, ym));
  const int lower = std::abs(MeanOf(ctx, x0 - u, ym, x0, y1) - MeanOf(ctx, x1, ym, x1 + u, y1));
  if (upper > L + L / 2 && !HasBlankRow(ctx, x0 - u, y0 - 2 * u, x1 + u, y0))
    return 0;
  if (lower > u && std::max(MinOf(ctx, x0 - u, ym, x0, y1), MinOf(ctx, x1, ym, x1 + u, y1)) > L)
    return 0;
  if (!StandsOut(ctx, x0, x1, y0, y1))
    return 0;
  return result | hooks;
}

namespace {

// Whether row y at column x lies on a line of one of the page's staves: the
// line there is a staff line, no bracket's arm (a stem hanging from the stave
// above meets it as a hook would).
bool OnStaffLine(const PageContext& ctx, int x, int y, int tolerance)
{
  for (int k = 0; k < ctx.staveTable.count; ++k) {
    const StaveRecord& stave = ctx.staveTable.records[static_cast<size_t>(k)];
    if (x < stave.xLeft || x > stave.xRight)
      continue;
    const StaveLines lines = LinesAt(stave, x);
    for (int l = 1; l <= 5; ++l)
      if (std::abs(lines.Y(l) - y) <= tolerance)
        return true;
  }
  return false;
}

}  // namespace

int FindEndingHooks(PageContext& ctx, const BarlineEntry& line, const StaveRecord& st)
{
  const int u = ctx.U(), W = ctx.PageW();
  const int x0 = line.x0, x1 = line.x1, y0 = line.y0;
  const StaveLines lines = LinesAt(st, x0);
  const int h = lines.Y(5) - lines.Y(1);
  const int middle = (x0 + x1) / 2;
  const int staveTop = lines.Y(1);
  auto hookIn = [&](int side, const Rect16& r) {
    if (r.left >= r.right || r.top >= r.bottom)
      return 0;
    PagePoint top, bottom;
    ScanRectForLongestRun(ctx, r, 0, top, bottom);
    const int hookBottom = std::min(bottom.y, staveTop - u);
    const int len = hookBottom - top.y;
    if (!(h / 4 < len && len < h))
      return 0;
    const int hx = top.x;
    const Rect16 hr = side == 0 ? MakeRect16(std::max(hx - 3 * u, 0), std::max(top.y - 2 * u, 0),
                                             std::min(W, hx + 2 * u), top.y + 2 * u)
                                : MakeRect16(std::max(hx - 2 * u, 0), std::max(top.y - 2 * u, 0),
                                             std::min(W, hx + 3 * u), top.y + 2 * u);
    PagePoint a, b;
    FindWidestRun(ctx, hr, 0, a, b);
    if (b.x <= a.x)
      return 0;
    const int armRow = a.y + (b.y - a.y) * (hx - a.x) / std::max(b.x - a.x, 1);
    if (OnStaffLine(ctx, hx, armRow, u))
      return 0;
    if (middle - a.x > 2 * h && b.x - middle > 2 * h) {
      return std::abs(armRow - top.y) <= 2 * u ? 0xC0 : 0;
    }
    if (side == 0 && middle - a.x > 2 * h && std::abs(b.x - hx) <= 2 * u && std::abs(b.y - top.y) <= 2 * u)
      return static_cast<int>(kBarHookLeft);
    if (side == 1 && b.x - middle > 2 * h && std::abs(a.x - hx) <= 2 * u && std::abs(a.y - top.y) <= 2 * u)
      return static_cast<int>(kBarHookRight);
    // A bracket over a narrow measure is known by its shape: a thin line
    // from the hook's top with the ending's number under it.
    if (side == 1 && b.x - middle > h / 2 && std::abs(a.x - hx) <= 2 * u && std::abs(a.y - top.y) <= 2 * u) {
      const int end = std::min(b.x, hx + h);
      const bool thin = MaxOf(ctx, hx + 2 * u, top.y - 2 * u, end - u, top.y + u + 1) <= u;
      const Projection number = ProjectRows(ctx, hx + u, top.y + 2 * u, end, hookBottom);
      if (thin && !number.Empty() && number.max >= u)
        return static_cast<int>(kBarHookRight);
    }
    return 0;
  };
  int bits = 0;
  for (int side = 0; side < 2; ++side) {
    Rect16 r = side == 0 ? MakeRect16(std::max(x0 - std::max(2 * u, 6), 0), std::max(y0 - 32 * u, 0),
                                      std::min(W, x1 + std::max(u, 4)), std::max(y0 - u, 0))
                         : MakeRect16(std::max(x0 - std::max(u, 4), 0), std::max(y0 - 32 * u, 0),
                                      std::min(W, x1 + std::max(2 * u, 6)), std::max(y0 - u, 0));
    int found = hookIn(side, r);
    // On a coarse page the window reaches over the close partner of a double
    // line, whose own hook may be the one seen: look again above this line.
    if (found == 0) {
      if (side == 0 && r.right > x1)
        r.right = static_cast<int16_t>(x1);
      else if (side == 1 && r.left < x0)
        r.left = static_cast<int16_t>(x0);
      else
        continue;
      found = hookIn(side, r);
    }
    bits |= found;
  }
  return bits;
}
