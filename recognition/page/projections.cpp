/*
 * Measures the black ink inside page rectangles: the longest row or column run with its ends
 * traced over neighbouring lines, the black counts per row or column, and histograms and
 * least-squares fits over such counts. The run searches and projections read the current
 * run-length page through ctx, while the histograms and fits work on arrays the caller passes in.
 * FindProfilePeak reads the list BuildValueHistogram fills, and the caller stores words 6 and 7
 * between the two calls.
 */
#include "recognition/page/projections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/page/rle_page.h"

namespace {

// An empty or inverted rectangle is refused as well, so the projections can divide by its width or
// height without meeting zero.
bool RectOnPage(const Rect16& r, const PageImageInfo& info)
{
  return r.left >= 0 && r.top >= 0 && r.right <= info.width && r.bottom <= info.height && r.left < r.right &&
         r.top < r.bottom;
}

// Adds sign to the profile columns covered by the black runs of the row
// inside [left, right).
void AddRowToProfile(const int16_t* row, int left, int right, int sign, int16_t* profile)
{
  const int nb = RowBoundaryCount(row);
  // Boundaries start at word 8 and come in pairs, black start and exclusive end. They rise along
  // the row, which is why the loop can stop at the first run starting at or past right.
  const int16_t* b = row + 8;
  for (int p = 0; p + 1 < nb; p += 2) {
    const int s = std::max<int>(b[p], left);
    const int e = std::min<int>(b[p + 1], right);
    if (b[p] >= right)
      break;
    for (int x = s; x < e; ++x) profile[x - left] = static_cast<int16_t>(profile[x - left] + sign);
  }
}

// A black run as [start, end) along a row or a column; found stays false when the probed pixel is
// white or the run is empty.
struct Run {
  bool found = false;
  int start = 0;
  int end = 0;
  int Length() const { return end - start; }
};

Run BlackRunAt(PageContext& ctx, int x, int y)
{
  Run r;
  int s = x;
  int e = 0;
  // s goes in as the probed column and comes back as the start of the run around it. Colour 0 is
  // black, 1 is white.
  if (GetRunAt(ctx, s, e, y) == 0 && e > s) {
    r.found = true;
    r.start = s;
    r.end = e;
  }
  return r;
}

Run BlackColumnRunAt(PageContext& ctx, int x, int y)
{
  Run r;
  int t = y;
  int b = 0;
  if (GetVerticalRunExtent(ctx, x, t, b) == 0 && b > t) {
    r.found = true;
    r.start = t;
    r.end = b;
  }
  return r;
}

// Follows the run at (along, across) over its start or its end, line by line:
// each step takes the run on a neighbouring line (one away, or two when that
// one carries the end further by more than t) that reaches past the traced
// end, the longer side first. runAt(along, across) gives the run on a line.
template <typename RunAt>
void TraceRunEnd(RunAt runAt, bool toEnd, int t, int& along, int& across)
{
  for (;;) {
    // The traced end is exclusive, so the last black pixel sits at along - 1; a start is itself
    // black.
    const int probe = toEnd ? along - 1 : along;
    auto side = [&](int dir, int& step) {
      Run run = runAt(probe, across + dir);
      step = dir;
      if (run.found) {
        const Run two = runAt(probe, across + 2 * dir);
        const bool further = toEnd ? two.end > run.end + t : two.start < run.start - t;
        if (two.found && further) {
          run = two;
          step = 2 * dir;
        }
      }
      return run;
    };
    int beforeStep = 0, afterStep = 0;
    const Run before = side(-1, beforeStep);
    const Run after = side(1, afterStep);
    Run c;
    int step = 0;
    // With equal lengths the line before (above, or to the left) wins.
    if (before.found && !(after.found && after.Length() > before.Length())) {
      c = before;
      step = beforeStep;
    } else if (after.found) {
      c = after;
      step = afterStep;
    } else {
      break;
    }
    // A step over two lines has to pass a test twice as strict. At 300 dpi t is 50 - 12 = 38, so a
    // neighbouring run must be longer than 38 and overlap the traced one by more than 9 pixels;
    // two lines away the figures are 76 and 19.
    const int f = std::abs(step) == 1 ? t : 2 * t;
    const bool reaches = toEnd ? c.end > along && c.Length() > f && along - c.start > f / 4
                               : c.start < along && c.Length() > f && c.end - along > f / 4;
    if (!reaches)
      break;
    // Each accepted step moves along strictly outwards, which is what ends the loop.
    along = toEnd ? c.end : c.start;
    across += step;
  }
}

Run RowRunAt(PageContext& ctx, int along, int across)
{
  return BlackRunAt(ctx, along, across);
}

Run ColumnRunAt(PageContext& ctx, int along, int across)
{
  return BlackColumnRunAt(ctx, across, along);
}

}  // namespace

// Takes the widest run by a row scan, joins one run on each side across a small white gap, then
// follows both ends over neighbouring rows. The topmost, leftmost run wins a tie, since a later
// one must be strictly wider. Without any black both points come back as (0, 0), still with result
// 1.
int FindWidestRun(PageContext& ctx, const Rect16& rect, int tolerance, PagePoint& start, PagePoint& end)
{
  const int u = ctx.g_nRecogUnit;
  const int t = ctx.g_nRecogDpiSixth - (ctx.g_nRecogDpiSixth >> 2);
  int xs = 0, xe = 0, ys = 0, ye = 0, best = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    int x = rect.left;
    while (x < rect.right) {
      int s = x, e = 0;
      const int colour = GetRunAt(ctx, s, e, y);
      if (colour == 0 && e - s > best) {
        best = e - s;
        xs = s;
        xe = e;
        ys = ye = y;
      }
      // A run that does not get past x would repeat forever, so the row is given up.
      if (e <= x)
        break;
      x = e;
    }
  }
  if (best > 0 && tolerance > 0) {
    // The white run left of the start is bridged when it is narrower than tolerance and the black
    // run beyond it is longer than a quarter of the found width, or of 2U if that is more. For a
    // width of 100 the neighbour needs at least 26 pixels, which keeps specks from extending the
    // run.
    int ws = xs - 1, we = 0;
    if (xs > 0 && GetRunAt(ctx, ws, we, ys) == 1 && we - ws < tolerance) {
      const Run before = BlackRunAt(ctx, ws - 1, ys);
      if (ws > 0 && before.found && before.Length() > (std::max(xe - xs, 2 * u) >> 2))
        xs = before.start;
    }
    ws = xe;
    if (GetRunAt(ctx, ws, we, ys) == 1 && we - ws > 0 && we - ws < tolerance) {
      // The width compared here already includes a run joined on the left, so the right neighbour
      // may have to be longer.
      const Run after = BlackRunAt(ctx, we, ys);
      if (after.found && after.Length() > (std::max(xe - xs, 2 * u) >> 2))
        xe = after.end;
    }
  }
  if (best > 0) {
    // Left trace.
    TraceRunEnd([&ctx](int along, int across) { return RowRunAt(ctx, along, across); }, false, t, xs, ys);
    // Right trace.
    TraceRunEnd([&ctx](int along, int across) { return RowRunAt(ctx, along, across); }, true, t, xe, ye);
  }
  start = {xs, ys};
  end = {xe, ye};
  return 1;
}

// The column counterpart of FindWidestRun, with one more condition: a run that leaves the
// rectangle counts only if it covers its full height or has its larger part inside.
int ScanRectForLongestRun(PageContext& ctx, const Rect16& rect, int tolerance, PagePoint& top,
                          PagePoint& bottom)
{
  const int u = ctx.g_nRecogUnit;
  const int t = ctx.g_nRecogDpiSixth - (ctx.g_nRecogDpiSixth >> 2);
  int xt = 0, xb = 0, yt = 0, yb = 0, best = 0;
  for (int x = rect.left; x < rect.right; ++x) {
    int y = rect.top;
    while (y < rect.bottom) {
      int rt = y, rb = 0;
      const int colour = GetVerticalRunExtent(ctx, x, rt, rb);
      if (colour == 0 && rb - rt > best) {
        const bool whole = rt <= rect.top && rb >= rect.bottom;
        // For rows 100 to 200, a run from 150 to 240 has 50 rows inside and 40 below and is taken
        // with its full length of 90; one from 150 to 260 has 60 below and is passed over.
        const bool startsInside = rect.top < rt && rt < rect.bottom && rect.bottom - rt > rb - rect.bottom;
        const bool endsInside = rect.top < rb && rb < rect.bottom && rect.top - rt < rb - rect.top;
        if (whole || startsInside || endsInside) {
          best = rb - rt;
          xt = xb = x;
          yt = rt;
          yb = rb;
        }
      }
      if (rb <= y)
        break;
      y = rb;
    }
  }
  if (best > 0 && tolerance > 0) {
    int ws = yt - 1, we = 0;
    if (yt > 0 && GetVerticalRunExtent(ctx, xt, ws, we) == 1 && we - ws < tolerance) {
      const Run before = BlackColumnRunAt(ctx, xt, ws - 1);
      if (ws > 0 && before.found && before.Length() > (std::max(yb - yt, 2 * u) >> 2))
        yt = before.start;
    }
    ws = yb;
    if (GetVerticalRunExtent(ctx, xb, ws, we) == 1 && we - ws > 0 && we - ws < tolerance) {
      const Run after = BlackColumnRunAt(ctx, xb, we);
      if (after.found && after.Length() > (std::max(yb - yt, 2 * u) >> 2))
        yb = after.end;
    }
  }
  if (best > 0) {
    // ColumnRunAt swaps the coordinates, so along is y here and across is x.
    TraceRunEnd([&ctx](int along, int across) { return ColumnRunAt(ctx, along, across); }, false, t, yt, xt);
    TraceRunEnd([&ctx](int along, int across) { return ColumnRunAt(ctx, along, across); }, true, t, yb, xb);
  }
  top = {xt, yt};
  bottom = {xb, yb};
  return 1;
}

// The profile needs room for one count per row and is left unwritten when the rectangle is
// refused. The mean is rounded to nearest by adding half the height before dividing.
int ProjectHorizontal(PageContext& ctx, const Rect16& rect, int& min, int& max, int& mean, int16_t* profile)
{
  if (!RectOnPage(rect, ctx.pageInfo)) {
    min = max = mean = 0;
    return 0;
  }
  const int h = rect.bottom - rect.top;
  min = rect.right - rect.left;
  max = 0;
  int sum = 0;
  RleRow row = GetRleRow(ctx, rect.top);
  for (int i = 0; i < h; ++i, row = NextRow(row)) {
    const int v = CountBlackInSpan(rect.left, rect.right, row);
    profile[i] = static_cast<int16_t>(v);
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
  }
  mean = (sum + (h >> 1)) / h;
  return max - min;
}

// Sums the ready-made column counts of whole bands and corrects the two ends row by row, which
// avoids decoding every row of a tall rectangle.
int ProjectVertical(PageContext& ctx, const Rect16& rect, int& min, int& max, int& mean, int16_t* profile)
{
  if (!RectOnPage(rect, ctx.pageInfo)) {
    min = max = mean = 0;
    return 0;
  }
  const int height = ctx.pageInfo.height;
  const int shift = ctx.g_nBandShift;
  const int bandHeight = ctx.g_nBandHeight;
  const int left = rect.left;
  const int right = rect.right;
  const int w = right - left;
  std::fill(profile, profile + w, int16_t{0});

  // Both edges go to the nearest band boundary. With bands of 32, a top of 50 becomes 64 and rows
  // 50 to 63 are added; a top of 40 becomes 32 and rows 32 to 39 are subtracted.
  int tb = ((rect.top + bandHeight / 2) >> shift) << shift;
  if (tb > height)
    tb -= bandHeight;
  // Capping at the page height keeps bb on a full band, so neither the band sum nor a subtraction
  // reads below the page.
  int bb = (std::min(rect.bottom + bandHeight / 2, height) >> shift) << shift;
  bb = std::max(bb, tb);

  auto addRows = [&](int from, int to, int sign) {
    if (from >= to)
      return;
    RleRow row = GetRleRow(ctx, from);
    for (int y = from; y < to; ++y, row = NextRow(row)) AddRowToProfile(row, left, right, sign, profile);
  };
  if (rect.top < tb)
    addRows(rect.top, tb, 1);
  else
    addRows(tb, rect.top, -1);
  const BandColumnCounts& bands = ctx.bandCounts;
  for (int y = tb; y < bb; y += bandHeight) {
    const uint16_t* counts = bands.counts.data() + static_cast<size_t>(y >> shift) * bands.stride;
    for (int j = 0; j < w; ++j) profile[j] = static_cast<int16_t>(profile[j] + counts[left + j]);
  }
  if (rect.bottom > bb)
    addRows(bb, rect.bottom, 1);
  else
    addRows(rect.bottom, bb, -1);

  min = rect.bottom - rect.top;
  max = 0;
  int sum = 0;
  for (int j = 0; j < w; ++j) {
    min = std::min<int>(min, profile[j]);
    max = std::max<int>(max, profile[j]);
    sum += profile[j];
  }
  mean = (sum + (w >> 1)) / w;
  return 1;
}

// Clears words 4 to 7 along with the bins, so the caller's values for FindProfilePeak have to be
// stored after this call. A column black over the full height h has no bin and is not counted.
int BuildValueHistogram(const Rect16& rect, const int16_t* profile, std::span<int16_t> hist)
{
  const int h = rect.bottom - rect.top;
  const int w = rect.right - rect.left;
  if (hist.size() < 8)
    return 0;
  const int bins = static_cast<int>(std::min<size_t>(hist.size() - 8, static_cast<size_t>(std::max(h, 0))));
  std::fill(hist.begin(), hist.begin() + 8 + bins, int16_t{0});
  hist[0] = rect.left;
  hist[1] = rect.top;
  hist[2] = rect.right;
  hist[3] = rect.bottom;
  for (int x = 0; x < w; ++x) {
    const int v = profile[x];
    if (v >= 0 && v < bins)
      ++hist[static_cast<size_t>(8 + v)];
  }
  int best = 0;
  // Index 10 is value 2: empty columns and single pixels would otherwise dominate the maximum.
  for (int i = 10; i < 8 + bins; ++i) best = std::max<int>(best, hist[static_cast<size_t>(i)]);
  return best;
}

// Lowers a threshold until a peak appears at a value of at most 1.25 staff spaces. Indexes carry
// the offset of 8, so a staff space of 20 gives limit 33, which is value 25.
int FindProfilePeak(std::span<const int16_t> hist)
{
  if (hist.size() < 8)
    return 0;
  const int s = hist[6];
  const int p = hist[7];
  const int limit = s + (s >> 2) + 8;
  const int h = hist[3] - hist[1];
  const int lastBin = std::min<int>(8 + h, static_cast<int>(hist.size())) - 1;
  int c = 4095;
  if (limit >= 4095)
    return 4087;
  // For p = 80, d starts at 60 and the passes test against 50, 40 and 30.
  int d = p - (p >> 2);
  // Each pass lowers d by p/8; the cap stops the loop when p < 8 leaves d.
  for (int pass = 0; d >= (p >> 1) && c > limit && pass < 4096; ++pass) {
    const int prev = c;
    d -= p >> 3;
    int i = 10;
    while (i <= lastBin && hist[static_cast<size_t>(i)] <= d) ++i;
    // Bin i + 1 is read next, so a first hit in the last bin is treated as no hit.
    if (i > lastBin || i == lastBin) {
      c = prev - 1;
      continue;
    }
    c = i + 1;
    int best = hist[static_cast<size_t>(i + 1)];
    for (int j = i + 2; j <= lastBin && hist[static_cast<size_t>(j)] > d; ++j) {
      if (hist[static_cast<size_t>(j)] > best) {
        best = hist[static_cast<size_t>(j)];
        c = j;
      }
    }
    if (c == prev)
      c = c - 1;
  }
  return c - 8;
}

// Each column adds one to every level from 0 up to its value: columns of 3 and 1 give 2, 2, 1, 1.
// The levels therefore never rise with k, and values above the last level count in all of them.
int BuildProfileHistogram(const Rect16& rect, int x0, int x1, const int16_t* profile, std::span<int16_t> out)
{
  const int h = std::min<int>(rect.bottom - rect.top, static_cast<int>(out.size()));
  if (h <= 0)
    return 0;
  std::fill(out.begin(), out.begin() + h, int16_t{0});
  for (int x = std::max<int>(x0, rect.left); x < x1 && x < rect.right; ++x) {
    const int v = profile[x - rect.left];
    for (int k = 0; k <= std::min(v, h - 1); ++k) ++out[static_cast<size_t>(k)];
  }
  return 0;
}

namespace {

// The stop index of the fit points, or 0 when too few.
int FitStop(PageContext& ctx, const int16_t* values, int count)
{
  // values[0] is not looked at; the first zero after it ends the points. With count 40 and U = 4,
  // the stop index must reach 10.
  int n = 1;
  while (n < count && values[n] != 0) ++n;
  const int need = std::max(count >> 2, 2 * ctx.g_nRecogUnit);
  return n < need ? 0 : n;
}

}  // namespace

// The points (0, 0) and 1 to n - 1 make n in all, so n serves as the count in the sums. Values 2,
// 4, 6 give n = 4, d = 4 * 14 - 36 = 20, slope 2 and intercept 0. On a result of 0 the outputs are
// left untouched.
int FitLine(PageContext& ctx, const int16_t* values, int count, float& slope, float& intercept,
            float& residual)
{
  const int n = FitStop(ctx, values, count);
  if (n == 0)
    return 0;
  double sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (int i = 1; i < n; ++i) {
    sx += i;
    sxx += static_cast<double>(i) * i;
    sy += values[i];
    sxy += static_cast<double>(i) * values[i];
  }
  const float d = static_cast<float>(n * sxx - sx * sx);
  if (std::fabs(d) < 1e-10f)
    return 0;
  slope = static_cast<float>(n * sxy - sx * sy) / d;
  intercept = static_cast<float>(sxx * sy - sx * sxy) / d;
  float sum = 0;
  for (int i = 1; i < n; ++i) {
    const float r = static_cast<float>(values[i]) - (slope * static_cast<float>(i) + intercept);
    sum += r * r;
  }
  residual = sum / static_cast<float>(n);
  return n;
}

// Solves the three normal equations, again with (0, 0) as a point that adds only to n. Two points
// leave the determinant at 0, so no parabola is returned for them.
int FitQuadratic(PageContext& ctx, const int16_t* values, int count, float& a, float& b, float& c,
                 float& residual)
{
  const int n = FitStop(ctx, values, count);
  if (n == 0)
    return 0;
  float s1 = 0, s2 = 0, s3 = 0, s4 = 0, sy = 0, sxy = 0, sx2y = 0;
  for (int i = 1; i < n; ++i) {
    const float x = static_cast<float>(i);
    const float y = values[i];
    s1 += x;
    s2 += x * x;
    s3 += x * x * x;
    s4 += x * x * x * x;
    sy += y;
    sxy += x * y;
    sx2y += x * x * y;
  }
  const float fn = static_cast<float>(n);
  const float d = 2 * s1 * s2 * s3 + fn * s2 * s4 - s2 * s2 * s2 - s1 * s1 * s4 - fn * s3 * s3;
  if (std::fabs(d) < 1e-10f)
    return 0;
  // Cramer's rule on [s4 s3 s2; s3 s2 s1; s2 s1 n] (a b c) = (sx2y sxy sy).
  const float da = sx2y * (s2 * fn - s1 * s1) - s3 * (sxy * fn - s1 * sy) + s2 * (sxy * s1 - s2 * sy);
  const float db = s4 * (sxy * fn - sy * s1) - sx2y * (s3 * fn - s2 * s1) + s2 * (s3 * sy - s2 * sxy);
  const float dc = s4 * (s2 * sy - sxy * s1) - s3 * (s3 * sy - sxy * s2) + sx2y * (s3 * s1 - s2 * s2);
  a = da / d;
  b = db / d;
  c = dc / d;
  float sum = 0;
  for (int i = 1; i < n; ++i) {
    const float x = static_cast<float>(i);
    const float r = static_cast<float>(values[i]) - (x * (a * x + b) + c);
    sum += r * r;
  }
  residual = sum / fn;
  return n;
}

std::vector<int16_t> LevelProfileAtReferenceScale(const PageContext& ctx, const int16_t* levels, int count)
{
  const int dpi = std::max<int>(ctx.g_nRecogDpi, 1);
  // A 100 dpi page gets f = 350 / 100 = 3 and a 150 dpi page 2, provided coarseDpi admits them.
  const int f = dpi <= ctx.params.coarseDpi ? std::max((300 + dpi / 2) / dpi, 1) : 1;
  std::vector<int16_t> out(static_cast<size_t>(std::max(count, 0) * f));
  // Level k of the stretched profile is level k / f of the page, rounded up.
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<int16_t>(std::clamp(
        f * levels[std::min<size_t>((k + f - 1) / f, static_cast<size_t>(count - 1))], -32768, 32767));
  return out;
}
