/*
 * Builds a table of line positions by stepping out from the five sampled staff lines, then walks
 * outward from the staff and lets the ink decide how far the ledger lines reach. At each step a
 * probe measures the ink at the expected height; if it is wide enough, a second pass looks for the
 * line's row, may move the position onto it and re-spaces those beyond. Each step thus relies on
 * the table the one before it left. Elements 0 and 24 are ordinary y values until success, when
 * they take the usable range.
 */
#include "recognition/symbols/ledger_table.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/symbols/profiles.h"

namespace {

constexpr int kTop = LedgerTable::kTopLine;
constexpr int kBottom = LedgerTable::kBottomLine;
constexpr int kLastIndex = LedgerTable::kPositions - 1;

// A probe narrower than 1.25 line spacings is no ledger line.
bool Narrow(int result, int spacing)
{
  // At a spacing of 20 a result of 25 passes and 24 does not. A distinct row arrives with a
  // quarter space added, so a longest row of 20 is enough there (20 + 5).
  return 4 * std::abs(result) < 5 * spacing;
}

// Takes the added quarter space off again, so s must be the value the probe was made with: at s =
// 20, -35 gives 30.
int LongestOf(int result, int s)
{
  return result < 0 ? -result - (s + 2) / 4 : result;
}

// The outcome of looking at one position.
enum class Seen { NoLine, Line, WideInk };

}  // namespace

int ProbeLedgerPosition(PageContext& ctx, Rect16& probe, const Rect16& region, std::span<int16_t> buffer,
                        const LedgerTable& table, int k, int s)
{
  using namespace symbolprofiles;
  const int yk = table.y[size_t(k)];
  int top = yk - (s + 1) / 2, bottom = yk + (s + 1) / 2;
  if (k < kTop)
    top = std::max(top, 0);
  // The window reaches less far down here than at other positions: 8 rows instead of 10 at s = 20.
  if (k > kBottom)
    bottom = std::min(yk + (s + 4) / 8 + (s + 2) / 4, ctx.PageH());
  const int c = (region.left + region.right) / 2;
  const int reach = s / 2 + (s + 2) / 4 + s;
  probe = Clip(ctx, c - reach, top, c + reach, bottom);
  const Profile cols = Cols(ctx, probe.left, probe.top, probe.right, probe.bottom, buffer);
  // The extent grows right from c and left from c - 1, so both must hold ink; ink that only stands
  // to either side does not count.
  if (cols.n == 0 || cols.At(c) == 0 || cols.At(c - 1) == 0)
    return 0;
  int right = c;
  while (right < cols.End() && cols.At(right) > 0) ++right;
  int left = c - 1;
  while (left >= cols.first && cols.At(left) > 0) --left;
  probe.left = int16_t(left + 1);
  probe.right = int16_t(right);
  const Profile rows = Rows(ctx, probe.left, probe.top, probe.right, probe.bottom, buffer);
  if (rows.n == 0)
    return 0;
  // A line row stands out from the mean by more than half a space. In an evenly filled block the
  // two are close, and the result stays positive.
  return rows.max - rows.mean > (s + 1) / 2 ? -(rows.max + (s + 2) / 4) : rows.max;
}

int LocateLedgerLine(PageContext& ctx, LedgerTable& table, int k, int longest, int s,
                     std::span<int16_t> buffer, const Rect16& probe)
{
  using namespace symbolprofiles;
  const int u = ctx.U();
  const Profile rows = Rows(ctx, probe.left, probe.top, probe.right, probe.bottom, buffer);
  if (rows.n == 0)
    return -1;
  const int mid = (rows.first + rows.End()) / 2;
  const int stopAbove = rows.first + (rows.n + 3) / 8;
  int found = mid;
  // The matching row nearest the middle wins, the upper one first. The bound on up ends both
  // directions: of rows 0 to 19, only 2 to 17 are tried. Without a match the middle row stands.
  for (int d = 0;; ++d) {
    const int up = mid - 1 - d, down = mid + d;
    if (up < stopAbove)
      break;
    if (rows.At(up) == longest) {
      found = up;
      break;
    }
    if (down < rows.End() && rows.At(down) == longest) {
      found = down;
      break;
    }
  }
  int bandTop = found, bandEnd = found + 1;
  const int core = longest - 2, loose = longest - (u + 1) / 2;
  for (const int level : {core, loose}) {
    while (bandTop - 1 >= rows.first && rows.At(bandTop - 1) >= level) --bandTop;
    while (bandEnd < rows.End() && rows.At(bandEnd) >= level) ++bandEnd;
  }
  const int thickness = bandEnd - bandTop;
  // At u = 4 a band found at or above the middle may be 8 rows thick, one found below it only 5.
  const bool line = found <= mid ? thickness <= 2 * u : thickness < u + (u + 1) / 2;
  if (!line)
    return -1;
  const int y = (bandTop + bandEnd - 1) / 2;
  // Only the inner staff lines, 11 to 13, leave here with the table untouched.
  if (k > kTop && k < kBottom)
    return thickness;
  const int toward = k <= kTop ? k + 1 : k - 1;
  if (std::abs(y - table.y[size_t(k)]) > (s + 2) / 4 && toward >= 0 && toward <= kLastIndex) {
    // Far from where the position should be: a solid block between the line
    // and the staff is no ledger line.
    const int a = std::min<int>(y, table.y[size_t(toward)]), b = std::max<int>(y, table.y[size_t(toward)]);
    const Profile span = Cols(ctx, probe.left, a, probe.right, b, buffer);
    if (span.n > 0 && span.min > (b - a) - 2)
      return -1;
  }
  if (k <= kTop) {
    if (k + 2 <= kLastIndex &&
        3 * (table.y[size_t(k + 2)] - table.y[size_t(k + 1)]) >= 2 * (table.y[size_t(k + 1)] - y))
      table.y[size_t(k)] = int16_t(y);
    int topmost = k;
    for (int i = k - 1; i >= 0; --i) {
      const int yi = table.y[size_t(i + 1)] - s;
      if (yi < 0)
        break;
      table.y[size_t(i)] = int16_t(yi);
      topmost = i;
    }
    return table.y[size_t(topmost)] >= 0 ? topmost : topmost + 1;
  }
  if (k - 2 >= 0 && 3 * (table.y[size_t(k - 1)] - table.y[size_t(k - 2)]) >= 2 * (y - table.y[size_t(k - 1)]))
    table.y[size_t(k)] = int16_t(y);
  int lastOnPage = k;
  for (int i = k + 1; i <= kLastIndex; ++i) {
    const int yi = table.y[size_t(i - 1)] + s;
    if (yi >= ctx.PageH())
      break;
    table.y[size_t(i)] = int16_t(yi);
    lastOnPage = i;
  }
  return table.y[size_t(lastOnPage)] < ctx.PageH() ? lastOnPage : lastOnPage - 1;
}

int GetStaffSearchZones(PageContext& ctx, const StaveNeighbours& nb, Rect16& region,
                        std::span<int16_t> buffer, LedgerTable& table)
{
  if (!nb.current)
    return 0;
  Rect16 clipped;
  if (!IntersectRect16(clipped, region, MakeRect16(0, 0, ctx.PageW(), ctx.PageH())))
    return 0;
  region = clipped;
  std::array<int32_t, 6> sample{region.left};
  SampleStaffLines(*nb.current, sample);
  const int s = std::max((sample[5] - sample[1] + 2) / 4, 1);
  for (int i = 0; i < 5; ++i) table.y[size_t(kTop + i)] = int16_t(sample[size_t(i + 1)]);
  for (int i = kTop - 1; i >= 0; --i) table.y[size_t(i)] = int16_t(table.y[size_t(i + 1)] - s);
  for (int i = kBottom + 1; i <= kLastIndex; ++i) table.y[size_t(i)] = int16_t(table.y[size_t(i - 1)] + s);

  // A region below the table's last position has no usable position.
  int first = -1;
  for (int i = 0; i <= kLastIndex && first < 0; ++i)
    if (table.y[size_t(i)] >= region.top)
      first = std::max(i - 1, 0);
  if (first < 0)
    return 0;
  int last = kLastIndex;
  for (int i = first; i <= kLastIndex; ++i)
    if (table.y[size_t(i)] >= region.bottom) {
      last = i;
      break;
    }
  // One step is enough: the region is clipped to the page, so the position after first is already
  // at or below its top edge.
  if (table.y[size_t(first)] < 0)
    ++first;
  if (table.y[size_t(last)] >= ctx.PageH())
    --last;

  const int spacing = std::max<int>(nb.current->staffSpace, 1);
  auto look = [&](int k, int& settled) {
    Rect16 probe{};
    const int r = ProbeLedgerPosition(ctx, probe, region, buffer, table, k, s);
    if (Narrow(r, spacing))
      return Seen::NoLine;
    // s undoes the probe's encoding, while the search and the re-spacing use the stave's own
    // staffSpace.
    settled = LocateLedgerLine(ctx, table, k, LongestOf(r, s), spacing, buffer, probe);
    return settled >= 0 ? Seen::Line : Seen::WideInk;
  };
  // The walk up from the staff; confirm re-probes each line found where it
  // settled.
  auto walkUp = [&](bool confirm) {
    // Going outward means a far ledger position counts only if the nearer ones hold lines too. A
    // gap can push first past last, which the final range check rejects.
    for (int k = kTop - 1; k >= first; --k) {
      int settled = 0;
      const Seen seen = look(k, settled);
      if (seen == Seen::NoLine) {
        first = k + 1;
        return true;
      }
      if (seen == Seen::WideInk) {
        if (k == kTop - 1 || k > last)
          return false;
        // Matters when k equals last: the range then becomes the single position k + 1 instead of
        // empty.
        last = std::max(last, k + 1);
        first = k + 1;
        return true;
      }
      first = std::max(first, settled);
      if (confirm) {
        int again = 0;
        if (look(k, again) != Seen::Line)
          ++first;
      }
    }
    return true;
  };
  auto walkDown = [&](bool confirm) {
    for (int k = kBottom + 1; k <= last; ++k) {
      int settled = 0;
      const Seen seen = look(k, settled);
      if (seen == Seen::NoLine) {
        last = k - 1;
        return true;
      }
      if (seen == Seen::WideInk) {
        if (k == kBottom + 1 || k < first)
          return false;
        first = std::min(first, k - 1);
        last = k - 1;
        return true;
      }
      last = std::min(last, settled);
      if (confirm) {
        int again = 0;
        if (look(k, again) != Seen::Line)
          --last;
      }
    }
    return true;
  };
  // A region wholly above or below the staff needs one walk, without the second look; one that
  // touches the staff may need both.
  if (last < kTop) {
    if (!walkUp(false))
      return 0;
  } else if (first > kBottom) {
    if (!walkDown(false))
      return 0;
  } else {
    if (first < kTop && !walkUp(true))
      return 0;
    if (last > kBottom && !walkDown(true))
      return 0;
  }
  if (first > last || first < 0 || last > kLastIndex)
    return 0;
  // Both ends are read before elements 0 and 24 are overwritten, since first may be 0 and last 24.
  // The positions outside the range are then spaced evenly by s, replacing what the walks left
  // there.
  const int firstY = table.y[size_t(first)], lastY = table.y[size_t(last)];
  for (int i = last + 1; i <= kLastIndex - 1; ++i) table.y[size_t(i)] = int16_t(lastY + (i - last) * s);
  for (int i = first - 1; i >= 1; --i) table.y[size_t(i)] = int16_t(firstY - (first - i) * s);
  table.y[0] = int16_t(first);
  table.y[size_t(kLastIndex)] = int16_t(last);
  return 1;
}
