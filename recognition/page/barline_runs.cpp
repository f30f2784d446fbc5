/*
 * Shared helpers for finding barlines: ink projections over page rectangles, searches for runs in
 * such profiles, stave geometry and the appending of list entries. Rectangles are clipped to the
 * page first, so a profile's index 0 belongs to the left or top of the clipped rectangle, not to
 * the coordinate asked for. The run searches work on plain arrays and take any profile of that
 * form.
 */
#include "recognition/page/barline_runs.h"

#include <algorithm>

#include "recognition/page/projections.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/staves.h"

// Searches outwards from n / 2, so the nearest hit wins and leftFirst only settles ties. With n =
// 9 and hits at 2 and 6, it returns 2 if leftFirst is set, else 6. Gives -1 when nothing lies
// within reach.
int FindNearMiddle(const int16_t* profile, int n, int threshold, int reach, bool leftFirst)
{
  const int mid = n / 2;
  auto hit = [&](int j) { return j >= 0 && j < n && profile[j] >= threshold; };
  for (int d = 0; d <= reach; ++d) {
    const int first = leftFirst ? mid - d : mid + d;
    const int second = leftFirst ? mid + d : mid - d;
    if (hit(first))
      return first;
    if (hit(second))
      return second;
  }
  return -1;
}

// The run is [a, b): a is its first column, b the one after its last.
void ExtendRun(const int16_t* profile, int n, int threshold, int& a, int& b)
{
  while (a > 0 && profile[a - 1] >= threshold) --a;
  while (b < n && profile[b] >= threshold) ++b;
}

// Stores the runs as start and width behind a two-value head, the first value being twice the run
// count, and ends with two zeros. With rect.left 100, threshold 4 and profile 0, 5, 5, 0, 7 the
// list is 4, 0, 101, 2, 104, 1, 0, 0. Runs beyond kMaxColumnRuns are left out.
int FindColumnRuns(int threshold, const Rect16& rect, const int16_t* profile, ColumnRunList& list)
{
  const int w = rect.right - rect.left;
  list.v.assign(2, 0);
  int pairs = 0;
  for (int j = 0; j < w && pairs < kMaxColumnRuns;) {
    if (profile[j] < threshold) {
      ++j;
      continue;
    }
    const int start = j;
    while (j < w && profile[j] >= threshold) ++j;
    list.v.push_back(static_cast<int16_t>(rect.left + start));
    list.v.push_back(static_cast<int16_t>(j - start));
    ++pairs;
  }
  list.v.push_back(0);
  list.v.push_back(0);
  list.v[0] = static_cast<int16_t>(2 * pairs);
  return 2 * pairs;
}

namespace {

// Clamping each corner by itself makes a rectangle wholly off the page collapse to no width or
// height, which the callers test for.
Rect16 Clip(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const PageImageInfo& info = ctx.pageInfo;
  return MakeRect16(
      std::clamp(x0, 0, static_cast<int>(info.width)), std::clamp(y0, 0, static_cast<int>(info.height)),
      std::clamp(x1, 0, static_cast<int>(info.width)), std::clamp(y1, 0, static_cast<int>(info.height)));
}

}  // namespace

// A window with nothing on the page gives an empty Projection, so callers must test Empty() before
// relying on its values.
Projection ProjectColumns(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  Projection p;
  p.rect = Clip(ctx, x0, y0, x1, y1);
  if (p.Width() <= 0 || p.Height() <= 0)
    return Projection{};
  p.v.resize(static_cast<size_t>(p.Width()));
  ProjectVertical(ctx, p.rect, p.min, p.max, p.mean, p.v.data());
  return p;
}

Projection ProjectRows(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  Projection p;
  p.rect = Clip(ctx, x0, y0, x1, y1);
  if (p.Width() <= 0 || p.Height() <= 0)
    return Projection{};
  p.v.resize(static_cast<size_t>(p.Height()));
  ProjectHorizontal(ctx, p.rect, p.min, p.max, p.mean, p.v.data());
  return p;
}

// An empty rectangle has no blank row. The row is looked up once and then stepped along with y.
bool HasBlankRow(PageContext& ctx, int x0, int y0, int x1, int y1)
{
  const Rect16 r = Clip(ctx, x0, y0, x1, y1);
  if (r.left >= r.right || r.top >= r.bottom)
    return false;
  RleRow row = GetRleRow(ctx, r.top);
  for (int y = r.top; y < r.bottom; ++y, row = NextRow(row))
    if (CountBlackInSpan(r.left, r.right, row) == 0)
      return true;
  return false;
}

StaveLines LinesAt(const StaveRecord& stave, int x)
{
  // x goes in through slot 0 of the array StaffLinesAtX works on, so it must be set before the
  // call.
  StaveLines l{};
  l.io[0] = x;
  StaffLinesAtX(stave, l.io);
  return l;
}

Rect16 StaveRect(PageContext& ctx, const StaveRecord& stave)
{
  const int u = ctx.g_nRecogUnit;
  const int S = stave.staffSpace;
  const StaveSample& first = stave.samples[0];
  // Both ends are taken into account because a skewed stave is higher at one of them; the max
  // keeps the index valid when there are no samples.
  const StaveSample& last = stave.samples[std::max(stave.sampleCount - 1, 0)];
  return MakeRect16(std::max(first.x - 4 * S, 0), std::max(std::min(first.y[0], last.y[0]) - u, 0),
                    std::min<int>(ctx.pageInfo.width, stave.xRight + 2 * S),
                    std::min<int>(std::max(first.y[4], last.y[4]) + u, ctx.pageInfo.height));
}

bool AppendBarline(PageContext& ctx, BarlineBlock& block, const BarlineEntry& entry)
{
  // Slot 0 is not used for entries, so a list whose count is still 0 starts at 1.
  int next = std::max<int>(block.Next(), 1);
  if (next > kMaxBarlineEntry) {
    ctx.AddWarning(RecogWarning::BarlineListFull);
    return false;
  }
  block[next] = entry;
  block.Next() = static_cast<int16_t>(next + 1);
  return true;
}

int TooWideForBarline(const PageContext& ctx)
{
  const int fourU = 4 * ctx.g_nRecogUnit;
  // At coarse resolution the unit is too small to be a fine measure, so a sixteenth of the dpi is
  // the lower bound: at 150 dpi with a unit of 2, 9 instead of 8.
  return ctx.g_nRecogDpi > ctx.params.coarseDpi ? fourU : std::max(fourU, (ctx.g_nRecogDpi + 8) / 16);
}
