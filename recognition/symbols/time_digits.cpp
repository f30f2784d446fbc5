#include "recognition/symbols/time_digits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "recognition/page/projections.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/staves.h"

namespace {

// The numerators and denominators meters use; a misread pair of digits
// rarely lands on one of them.
constexpr int kUpperDigits[] = {1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 15, 16, 18, 21, 24};
constexpr int kLowerDigits[] = {2, 4, 8, 16, 32};

template <size_t N>
bool InList(int v, const int (&list)[N])
{
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// A profile indexed from 0 at the rectangle's top row or left column.
struct Prof {
  int n = 0, min = 0, max = 0, mean = 0;
  const int16_t* v = nullptr;

  int At(int i) const { return i >= 0 && i < n ? v[i] : 0; }
  // Mean over [a, b] inclusive, 0 when a >= b.
  int Mean(int a, int b) const
  {
    a = std::max(a, 0);
    b = std::min(b, n - 1);
    if (a >= b)
      return 0;
    int sum = 0;
    for (int i = a; i <= b; ++i) sum += v[i];
    return sum / (b - a + 1);
  }
  // The first position of the smallest (largest) value of [a, b].
  int MinAt(int a, int b) const
  {
    a = std::max(a, 0);
    b = std::min(b, n - 1);
    int at = a;
    for (int i = a; i <= b; ++i)
      if (v[i] < v[at])
        at = i;
    return at;
  }
  int MaxAt(int a, int b) const
  {
    a = std::max(a, 0);
    b = std::min(b, n - 1);
    int at = a;
    for (int i = a; i <= b; ++i)
      if (v[i] > v[at])
        at = i;
    return at;
  }
  int Min(int a, int b) const { return a > b || n == 0 ? 0 : At(MinAt(a, b)); }
  int Max(int a, int b) const { return a > b || n == 0 ? 0 : At(MaxAt(a, b)); }
};

Prof Project(PageContext& ctx, bool rows, const Rect16& r, std::span<int16_t> work)
{
  Prof p;
  p.v = work.data();
  const int n = rows ? r.bottom - r.top : r.right - r.left;
  if (n <= 0 || size_t(n) > work.size() || r.left < 0 || r.top < 0 || r.right > ctx.PageW() ||
      r.bottom > ctx.PageH() || r.right <= r.left || r.bottom <= r.top)
    return p;
  p.n = n;
  if (rows)
    ProjectHorizontal(ctx, r, p.min, p.max, p.mean, work.data());
  else
    ProjectVertical(ctx, r, p.min, p.max, p.mean, work.data());
  return p;
}

Prof RowProfile(PageContext& ctx, const Rect16& r, std::span<int16_t> work)
{
  return Project(ctx, true, r, work);
}
Prof ColProfile(PageContext& ctx, const Rect16& r, std::span<int16_t> work)
{
  return Project(ctx, false, r, work);
}

struct Run {
  bool white = false;
  int start = 0, end = 0;
};

Run RunAt(PageContext& ctx, int x, int y)
{
  Run r;
  if (y < 0 || y >= ctx.PageH() || x < 0 || x >= ctx.PageW()) {
    r.white = true;
    r.start = x;
    r.end = x + 1;
    return r;
  }
  int s = x, e = x;
  r.white = GetRunAt(ctx, s, e, y) != 0;
  r.start = s;
  r.end = e;
  return r;
}

// The longest run of black rows in column x over [top, bottom).
int LongestInkRun(PageContext& ctx, int x, int top, int bottom)
{
  int best = 0, run = 0;
  for (int y = top; y < bottom; ++y) {
    run = RunAt(ctx, x, y).white ? 0 : run + 1;
    best = std::max(best, run);
  }
  return best;
}

int Width(const Rect16& b)
{
  return b.right - b.left;
}
int Height(const Rect16& b)
{
  return b.bottom - b.top;
}

// Rows per column the staff's lines lean near column x (their mean over
// some spaces either side).
double StaffSlope(const StaveRecord& stave, int x)
{
  const int reach = std::max(8 * stave.staffSpace, 16);
  const int x0 = std::max(x - reach, int(stave.xLeft)), x1 = std::min(x + reach, int(stave.xRight));
  if (x1 - x0 < 8)
    return 0;
  int32_t a[6] = {x0, 0, 0, 0, 0, 0}, b[6] = {x1, 0, 0, 0, 0, 0};
  StaffLinesAtX(stave, a);
  StaffLinesAtX(stave, b);
  int dy = 0;
  for (int i = 1; i <= 5; ++i) dy += b[i] - a[i];
  return dy / (5.0 * (x1 - x0));
}

// Strips the staff lines off the top and bottom of a digit box, then the
// white rows under (over) them. A line leans by slope rows per column, so
// its rows are followed along that lean: on a tilted staff no single row of
// a line covers the box.
void TrimDigitBox(PageContext& ctx, Rect16& box, double slope)
{
  const int h = Height(box), n = DivRound(h, 10), xm = (box.left + box.right) / 2;
  auto covers = [&](const Run& r) { return r.start <= box.left && r.end >= box.right; };
  // The rows a line has stepped down (up) by from the box's left column;
  // phase sets the columns where the steps fall.
  auto lean = [&](int x, double phase) { return int(std::floor((x - box.left) * slope + phase)); };
  // Whether the line row through (box.left, y) is black across the box.
  auto lineRow = [&](int y, double phase) {
    for (int x = box.left; x < box.right; ++x)
      if (RunAt(ctx, x, y + lean(x, phase)).white)
        return false;
    return true;
  };
  // Line rows from y going by dir, at most n, and the phase that found most.
  auto lineRows = [&](int y, int dir, double& phase) {
    int most = 0;
    for (double f : {0.0, 0.25, 0.5, 0.75}) {
      int k = 0;
      while (k < n && y + dir * k >= box.top && y + dir * k < box.bottom && lineRow(y + dir * k, f)) ++k;
      if (k > most)
        most = k, phase = f;
      if (slope == 0)
        break;
    }
    return most;
  };
  double phase = 0;
  int y = box.top;
  if (const int k = lineRows(y, 1, phase); k > 0)
    // Below the line at both ends.
    y = std::min(y + k + std::max(lean(box.left, phase), lean(box.right - 1, phase)), int(box.bottom));
  while (y < box.bottom) {
    const Run r = RunAt(ctx, xm, y);
    if (!r.white || !covers(r))
      break;
    ++y;
  }
  int b = box.bottom - 1;
  if (b >= y)
    if (const int k = lineRows(b, -1, phase); k > 0)
      b = std::max(b - k + std::min(lean(box.left, phase), lean(box.right - 1, phase)), y - 1);
  while (b >= y) {
    const Run r = RunAt(ctx, xm, b);
    if (!r.white || !covers(r))
      break;
    --b;
  }
  box.top = int16_t(y);
  box.bottom = int16_t(b + 1);
}

void NarrowDigitBox(PageContext& ctx, Rect16& box, int yr)
{
  const int h = Height(box), n = DivRound(h, 10);
  int newLeft = box.right - 1, newRight = box.left;
  for (int y = box.top; y < box.bottom; ++y) {
    if (!((box.top + n < y && y < yr - n) || (yr + n < y && y < box.bottom - n)))
      continue;
    const Run l = RunAt(ctx, box.left, y);
    if (l.white && l.start <= box.left)
      newLeft = std::min(newLeft, l.end);
    const Run r = RunAt(ctx, box.right - 1, y);
    if (r.white && r.end >= box.right)
      newRight = std::max(newRight, r.start);
  }
  if (newLeft < newRight)
    box = MakeRect16(newLeft, box.top, newRight + 1, box.bottom);
}

bool TestTwoDiagonal(PageContext& ctx, const Rect16& box, int yr)
{
  std::vector<int> values;
  for (int y = yr + 2; y < box.bottom && values.size() < 128; ++y) {
    const Run r = RunAt(ctx, box.left, y);
    if (r.white)
      values.push_back(r.end - box.left);
    else if (!values.empty())
      values.push_back(0);
  }
  int up = 0, down = 0;
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[i - 1])
      ++up;
    else if (values[i] < values[i - 1])
      ++down;
  }
  return down >= up + 2;
}

bool TestLoopColumns(const Prof& c, int w, int h)
{
  int full = 0;
  for (int i = 0; i < c.n; ++i) full += c.v[i] == h;
  if (full > DivRound(2 * w, 5) + 1 || c.max < DivRound(4 * h, 5))
    return false;
  const int p1 = c.MaxAt(0, w / 2), p2 = c.MaxAt(w / 2 + 1, w - 1);
  const int mm = std::min(c.At(p1), c.At(p2));
  if (c.max - mm > DivRound(2 * h, 5))
    return false;
  return mm - c.Min(p1, p2) >= DivRound(3 * h, 10);
}

// Whether a staff line runs right under the box (one of its two rows
// below is black across it at its middle column).
bool LineUnder(PageContext& ctx, const Rect16& box)
{
  const int xm = (box.left + box.right) / 2;
  for (const int y : {int(box.bottom), box.bottom + 1}) {
    const Run r = RunAt(ctx, xm, y);
    if (!r.white && r.start <= box.left && r.end >= box.right)
      return true;
  }
  return false;
}

// A 1's stroke: heavier above the middle (its flag) than below, and even
// below. Where the foot stands on a staff line right under the box, the
// line took the foot's lower rows, and a thin flag may weigh under u / 2
// more: the foot's rows left against the line, half as wide again as the
// stem or more, tell the 1 then.
bool TestOneStem(const Prof& r, int m, int w, int h, int u, bool lineUnder)
{
  const int c = DivRound(h, 10);
  const int m1 = r.Mean(c, m - c), m2 = r.Mean(m + c, h - c - 1);
  if (m1 < (h + 4) / 8 || m2 < (h + 4) / 8)
    return false;
  const bool footOnLine = lineUnder && m1 > m2 && 2 * r.Max(h - c, h - 1) >= 3 * m2;
  if (m1 <= m2 + u / 2 && !footOnLine)
    return false;
  return r.Max(m + c, h - c - 1) - r.Min(m + c, h - c - 1) <= w / 8;
}

struct Span {
  int start = 0, end = 0;
};

int TestFourShape(PageContext& ctx, const Rect16& box, int yr)
{
  const int w = Width(box), c38 = DivRound(3 * w, 8);
  int y1 = -1;
  for (int y = box.top; y < yr; ++y) {
    const Run r = RunAt(ctx, box.right - 1, y);
    bool pass;
    if (r.white) {
      pass = r.start <= box.left + c38;
    } else {
      pass = r.start <= box.left + c38 || r.end > box.right + (w + 2) / 4;
      if (!pass && r.start > 0) {
        const Run before = RunAt(ctx, r.start - 1, y);
        pass = before.white && before.start <= box.left + c38;
      }
    }
    if (!pass) {
      y1 = y;
      break;
    }
  }
  if (y1 < 0)
    return 0;
  int y2 = -1;
  for (int y = y1 + 1; y < yr; ++y) {
    const Run r = RunAt(ctx, box.left + DivRound(3 * w, 4), y);
    const bool covers = r.white ? (r.start <= box.left && r.end >= box.right)
                                : ((r.start <= box.left || r.end >= box.right + w / 4) &&
                                   (r.end >= box.right || r.start <= box.left - w / 4));
    if (!covers) {
      y2 = y;
      break;
    }
  }
  if (y2 < 0)
    return 0;
  const int ys = y2 > y1 + 1 ? y2 : y1;
  std::vector<int> inner, outer;
  int x = box.right - 1;
  for (int y = ys; y < yr && inner.size() < 128; ++y) {
    const Run r = RunAt(ctx, x, y);
    int a;
    if (r.white) {
      a = r.start;
    } else {
      if (std::min(x - r.start, r.end - x) >= DivRound(w, 4))
        break;
      const Run side = x - r.start < r.end - x ? RunAt(ctx, r.start - 1, y) : RunAt(ctx, r.end, y);
      a = side.start;
    }
    if (a < box.left) {
      inner.push_back(box.left);
    } else {
      inner.push_back(a);
      x = a;
    }
  }
  for (int k = 0; ys + k < yr && k < 128; ++k) {
    const Run r = RunAt(ctx, box.left, ys + k);
    outer.push_back(r.white && r.end < box.right ? r.end : box.right);
  }
  if (inner.size() < 4)
    return 0;
  int up = 0, down = 0;
  int ref = inner[0];
  for (size_t i = 1; i < inner.size(); ++i) {
    if (inner[i] == box.left) {
      ++up;
      continue;
    }
    if (inner[i] < ref)
      ++down;
    else if (inner[i] > ref)
      ++up;
    ref = inner[i];
  }
  for (size_t i = 1; i < outer.size(); ++i) {
    if (outer[i] < outer[i - 1])
      ++down;
    else if (outer[i] > outer[i - 1])
      ++up;
  }
  const int t = int(inner.size() + outer.size());
  return down > DivRound(t, 8) && up < DivRound(t, 4) && down >= up + std::max(2, DivRound(t, 16)) ? 4 : 0;
}

struct Loops {
  int digit = 0;
  bool flag = false;
};

Loops ClassifyLoops(PageContext& ctx, const Rect16& box)
{
  const int mid = (box.top + box.bottom) / 2;
  const int u = AnalyseHole(ctx, MakeRect16(box.left, box.top, box.right, mid), mid - 1, true);
  const int l = AnalyseHole(ctx, MakeRect16(box.left, mid + 1, box.right, box.bottom), box.bottom - 1, false);
  if (u < 0 || l < 0)
    return {};
  const int uL = u >> 8, uR = u & 0xff, lL = l >> 8, lR = l & 0xff;
  if (uL != 0 && lL != 0 && uR == 0 && lR == 0)
    return {3, uL == 3 && lL == 3};
  if (uL == 3 && lL == 0 && uR == 0 && lR == 0)
    return {3, false};
  if (u == 0 && l == 0)
    return {8, true};
  if (uR == 2 && lL == 2 && uL == 0 && lR == 0)
    return {8, false};
  if (uR != 0 && uL != 3 && lR != 3 && lL != 3)
    return {6, uR == 3};
  if (lL != 0 && lR == 0 && u == 0)
    return {9, lL == 3};
  return {};
}

int TestFiveHoles(PageContext& ctx, const Rect16& box)
{
  const int mid = (box.top + box.bottom) / 2;
  const int u = AnalyseHole(ctx, MakeRect16(box.left, box.top, box.right, mid), mid - 1, true);
  const int l = AnalyseHole(ctx, MakeRect16(box.left, mid + 1, box.right, box.bottom), box.bottom - 1, false);
  if (u < 0 || l < 0)
    return 0;
  return (u & 0xff) != 0 && (u >> 8) == 0 && (l >> 8) != 0 && (l & 0xff) == 0 ? 5 : 0;
}

}  // namespace

int DivRound(int a, int b)
{
  return b == 0 ? -1 : (a + (b >> 1)) / b;
}

int AnalyseHole(PageContext& ctx, const Rect16& q, int ys, bool upper)
{
  const int qh = q.bottom - q.top;
  int g;
  {
    const Run r = RunAt(ctx, (q.left + q.right) / 2, ys - qh / 2);
    if (r.white) {
      g = (q.left + q.right) / 2;
    } else {
      if (r.start <= q.left + 1 && r.end >= q.right - 1)
        return -1;
      g = -1;
      if (r.start > q.left + 1) {
        const Run left = RunAt(ctx, r.start - 1, ys - qh / 2);
        if (left.start > q.left)
          g = (left.start + r.start) / 2;
      }
      if (g < 0 && r.end < q.right - 1) {
        const Run right = RunAt(ctx, r.end, ys - qh / 2);
        if (right.end >= q.right)
          return -1;
        g = (r.end + right.end) / 2;
      }
      if (g < 0)
        return 0x300;
    }
  }
  // A staff line through the digit (black across the whole box) is not
  // the digit's ink: the climbs and traces pass it as white.
  // On a tilted staff a line row stops short of one edge and goes on to
  // the other a row above or below.
  auto stepped = [&](const Run& r, int y) {
    const bool toLeft = r.start <= q.left, toRight = r.end >= q.right;
    if (toLeft == toRight)
      return false;
    for (int dy : {-1, 1}) {
      const Run n = RunAt(ctx, toLeft ? r.end : r.start - 1, y + dy);
      if (!n.white && (toLeft ? n.end >= q.right : n.start <= q.left))
        return true;
    }
    return false;
  };
  auto lineAt = [&](const Run& r, int y) {
    return !r.white && ((r.start <= q.left && r.end >= q.right) || stepped(r, y));
  };
  auto open = [&](int x, int y) {
    const Run r = RunAt(ctx, x, y);
    return r.white || lineAt(r, y);
  };
  int i = ys;
  while (i > q.top && ys - i < qh / 4 && open(g, i)) --i;
  if (ys - i >= qh / 4)
    i = ys;
  while (i > q.top && !open(g, i)) --i;
  int j = i, x = g, seed = g;
  while (j > q.top) {
    const Run r = RunAt(ctx, x, j);
    if (lineAt(r, j)) {
      --j;
      continue;
    }
    if (!r.white)
      break;
    if (r.start < q.left)
      return 0x300;
    if (r.end > q.right)
      return 3;
    seed = r.start;
    x = (r.start + r.end) / 2;
    --j;
  }
  struct Pair {
    int start, end;
  };
  std::vector<Pair> L, R;
  int clamps = 0;
  x = seed;
  for (int k = j + 1; k < q.bottom && L.size() < 128; ++k) {
    const Run r = RunAt(ctx, x, k);
    if (lineAt(r, k))
      continue;
    if (!r.white)
      break;
    if (r.start <= q.left)
      return 0x300;
    if (r.end >= q.right)
      return 3;
    const Run leftInk = RunAt(ctx, r.start - 1, k);
    int outer = leftInk.start;
    if (leftInk.start > 0) {
      const Run gap = RunAt(ctx, leftInk.start - 1, k);
      if (gap.white && gap.start > q.left && gap.start > 0)
        outer = RunAt(ctx, gap.start - 1, k).start;
    }
    auto clamp = [&](int v) {
      const int c = std::clamp(v, int(q.left), int(q.right));
      clamps += c != v;
      return c;
    };
    L.push_back({clamp(outer), clamp(r.start)});
    const Run rightInk = RunAt(ctx, r.end, k);
    int outerR = rightInk.end;
    const Run gapR = RunAt(ctx, rightInk.end, k);
    if (gapR.white && gapR.end < q.right)
      outerR = RunAt(ctx, gapR.end, k).end;
    R.push_back({std::max(r.end, int(q.left)), std::min(outerR, int(q.right))});
    x = (r.start + r.end) / 2;
  }
  const int n = int(L.size());
  if (clamps >= n || n <= 3)
    return -1;
  const int lo = upper ? n / 2 - 1 : 0, hi = upper ? n - 1 : std::min(n - 1, n / 2 + 1);
  int sumL = 0, sumR = 0, minL = 4095, minR = 4095;
  for (int k = lo; k <= hi; ++k) {
    const size_t s = size_t(k);
    const int wL = L[s].end - L[s].start, wR = R[s].end - R[s].start;
    sumL += wL;
    sumR += wR;
    minL = std::min(minL, wL);
    minR = std::min(minR, wR);
    if (k > 0) {
      const size_t p = s - 1;
      minL = std::min(minL, upper ? L[p].end - L[s].start : L[s].end - L[p].start);
      minR = std::min(minR, upper ? R[s].end - R[p].start : R[p].end - R[s].start);
    }
  }
  const int cnt = hi - lo + 1;
  const int meanL = (sumL + cnt / 2) / cnt, meanR = (sumR + cnt / 2) / cnt;
  const int tol = std::max(2, DivRound((meanL + meanR) / 2, 3));
  int code = 0;
  if (minL < minR - tol || meanL <= meanR - tol)
    code = 0x200;
  else if (minR < minL - tol || meanR <= meanL - tol)
    code = 2;
  int convex = 0, concave = 0;
  for (int k = 0; k + 1 < n; ++k) {
    const size_t a = size_t(k), b = a + 1;
    const bool upperPart = k + 1 <= n / 2;
    for (int e = 0; e < 2; ++e) {
      const int la = e ? L[a].end : L[a].start, lb = e ? L[b].end : L[b].start;
      const int ra = e ? R[a].end : R[a].start, rb = e ? R[b].end : R[b].start;
      if (upperPart) {
        convex += (lb < la) + (rb > ra);
        concave += (lb > la) + (rb < ra);
      } else if (k >= n / 2) {
        convex += (lb > la) + (rb < ra);
        concave += (lb < la) + (rb > ra);
      }
    }
  }
  return concave > convex ? -1 : code;
}

int ClassifyDigit(PageContext& ctx, const Rect16& box, int yr, std::span<int16_t> work)
{
  const int w = Width(box), h = Height(box), hw = w / 2, m = yr - box.top, u = ctx.U();
  if (w <= 0 || h <= 0)
    return 0;
  const Rect16 leftHalf = MakeRect16(box.left, box.top, (box.left + box.right) / 2, box.bottom);
  const Rect16 rightHalf = MakeRect16((box.left + box.right) / 2, box.top, box.right, box.bottom);
  const Rect16 lowerHalf = MakeRect16(box.left, (box.top + box.bottom) / 2, box.right, box.bottom);

  // Stage A: 2.
  {
    Prof rr = RowProfile(ctx, rightHalf, work);
    bool two = rr.Mean(0, DivRound(h, 4)) > DivRound(hw, 8) &&
               rr.Mean(DivRound(7 * h, 8), h - 1) > DivRound(hw, 4) &&
               rr.Min(m + h / 64, DivRound(7 * h, 8)) <= DivRound(3 * hw, 8);
    if (two) {
      Prof r = RowProfile(ctx, box, work);
      two = r.Mean(DivRound(3 * h, 4), h - 1) >= DivRound(3 * w, 8);
    }
    if (two) {
      Prof rl = RowProfile(ctx, leftHalf, work);
      two = rl.Mean(1, DivRound(h, 4)) >= DivRound(hw, 4) &&
            rl.Mean(DivRound(3 * h, 4), h - 2) >= DivRound(hw, 4) - 1;
    }
    if (two) {
      Prof cb = ColProfile(ctx, lowerHalf, work);
      two = cb.max - cb.Min(w / 4, (3 * w) / 4) <= (3 * (h / 2)) / 5;
    }
    if (two && TestTwoDiagonal(ctx, box, yr))
      return 2;
  }
  // Stage B: 3, 6, 8, 9.
  {
    Prof c = ColProfile(ctx, box, work);
    const bool columns = TestLoopColumns(c, w, h);
    bool loops = columns;
    bool openUpperRight = false;
    if (loops) {
      Prof rr = RowProfile(ctx, rightHalf, work);
      loops = rr.Mean(2, m - 2) >= DivRound(hw, 4) && rr.Mean(m + 2, h - 2) >= DivRound(hw, 4) &&
              rr.Mean(DivRound(3 * h, 4), h - 2) > DivRound(hw, 8);
      openUpperRight = rr.Min(h / 4, m) <= DivRound(hw, 5);
    }
    if (loops) {
      Prof rl = RowProfile(ctx, leftHalf, work);
      loops = rl.Mean(2, DivRound(h, 4)) >= DivRound(hw, 4) &&
              rl.Mean(DivRound(3 * h, 4), h - 2) >= DivRound(hw, 4);
    }
    if (columns && !loops) {
      // At low resolutions the thin upper-right and lower-left strokes of
      // an 8 are a pixel wide and fail the half tests; its two holes, thin
      // on just those sides, still tell it.
      const Loops t = ClassifyLoops(ctx, box);
      if (t.digit == 8 && !t.flag)
        return 8;
    }
    if (loops) {
      const Loops t = ClassifyLoops(ctx, box);
      int result = t.digit;
      if (t.digit == 6)
        result = openUpperRight ? 6 : (t.flag ? 0 : 8);
      if (result != 0)
        return result;
    }
  }
  // Stage C: 4 and 1.
  {
    Prof c = ColProfile(ctx, box, work);
    if (c.max >= DivRound(3 * h, 4)) {
      Prof r = RowProfile(ctx, box, work);
      const int a = m + DivRound(h, 10), b = h - DivRound(h, 10) - 1;
      if (r.Mean(a, b) >= (h + 2) / 4 && r.Max(a, b) >= DivRound(3 * w, 4)) {
        if (TestFourShape(ctx, box, yr) == 4)
          return 4;
      } else if (TestOneStem(r, m, w, h, u, LineUnder(ctx, box))) {
        return 1;
      }
    }
  }
  // Stage D: 5.
  {
    Prof rl = RowProfile(ctx, leftHalf, work);
    const bool left = std::min(rl.Min(h / 4, m), rl.Min(m, DivRound(3 * h, 4))) <= DivRound(3 * hw, 8) &&
                      rl.MaxAt(h / 8, m - h / 8) <= DivRound(3 * h, 8) &&
                      rl.MaxAt(m + h / 8, DivRound(7 * h, 8)) >= DivRound(5 * h, 8);
    if (left) {
      Prof rr = RowProfile(ctx, rightHalf, work);
      if (rr.Min(h / 4, m - h / 64) <= DivRound(hw, 4) && TestFiveHoles(ctx, box) == 5)
        return 5;
    }
  }
  return 0;
}

int ReadDigitBox(PageContext& ctx, Rect16 box, int yr, std::span<int16_t> work)
{
  if (Width(box) >= 1.05 * Height(box))
    NarrowDigitBox(ctx, box, yr);
  const int w = Width(box), h = Height(box);
  if (w <= 0 || h <= 0)
    return 0;
  if (1.05 * h > w)
    return ClassifyDigit(ctx, box, yr, work);
  const Prof c = ColProfile(ctx, box, work);
  // Where two digits of about one width each part (or touch): the column
  // of least ink in the middle half. Taken before the classifier reuses
  // the work area.
  const int split = c.MinAt(w / 4, (3 * w) / 4);
  const bool parted = c.At(split) <= h / 3;
  // A leading 1: an unbroken stroke most of the box's height in its first
  // third (a 2's curl and foot fill a column as much, with a gap between),
  // the other digit after the thinnest column beside it.
  const int p = c.MaxAt(0, DivRound(w, 3));
  if (c.At(p) >= DivRound(4 * h, 5) && 4 * LongestInkRun(ctx, box.left + p, box.top, box.bottom) >= 3 * h) {
    const int q = c.MinAt(p, p + DivRound(w, 3));
    const Rect16 second = MakeRect16(box.left + q, box.top, box.right, box.bottom);
    if (c.At(q) <= h / 2 && 1.05 * Height(second) > Width(second))
      if (const int v = ClassifyDigit(ctx, second, yr, work); v > 0)
        return v + 10;
  }
  if (!parted)
    return 0;
  const int tens = ClassifyDigit(ctx, MakeRect16(box.left, box.top, box.left + split, box.bottom), yr, work);
  const int ones =
      tens > 0 ? ClassifyDigit(ctx, MakeRect16(box.left + split + 1, box.top, box.right, box.bottom), yr, work) : 0;
  return tens > 0 && ones > 0 ? 10 * tens + ones : 0;
}

namespace {

// The five staff lines' rows under a box: the mean of their rows at its
// left and right columns.
void LinesUnderBox(const StaveRecord& stave, const Rect16& box, int (&y)[5])
{
  int32_t a[6] = {box.left, 0, 0, 0, 0, 0}, b[6] = {box.right - 1, 0, 0, 0, 0, 0};
  StaffLinesAtX(stave, a);
  StaffLinesAtX(stave, b);
  for (int i = 0; i < 5; ++i) y[i] = (a[i + 1] + b[i + 1]) / 2;
}

}  // namespace

int RecognizeDigit(PageContext& ctx, const StaveRecord& stave, const Rect16& box, int& upper, int& lower,
                   std::span<int16_t> work)
{
  int y[5];
  LinesUnderBox(stave, box, y);
  // The outer lines as they run under the digits: on a tilted staff those
  // the caller measured further left sit a row off, and trimming must
  // start on a line row.
  Rect16 up = MakeRect16(box.left, y[0], box.right, y[2] + 1);
  Rect16 low = MakeRect16(box.left, y[2], box.right, y[4]);
  const double slope = StaffSlope(stave, (box.left + box.right) / 2);
  TrimDigitBox(ctx, up, slope);
  TrimDigitBox(ctx, low, slope);
  upper = ReadDigitBox(ctx, up, y[1], work);
  lower = ReadDigitBox(ctx, low, y[3], work);
  if (upper > 0 && !InList(upper, kUpperDigits))
    upper = 0;
  if (lower == 3 || lower == 6)
    lower = 8;
  if (lower > 0 && !InList(lower, kLowerDigits))
    lower = 0;
  return upper != 0 && lower != 0;
}

int ReadLoneDigit(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work)
{
  int y[5];
  LinesUnderBox(stave, box, y);
  Rect16 digit = MakeRect16(box.left, y[1], box.right, y[3] + 1);
  TrimDigitBox(ctx, digit, StaffSlope(stave, (box.left + box.right) / 2));
  return ReadDigitBox(ctx, digit, y[2], work);
}
