/*
 * Turns a projection profile into runs of start, length and peak, appended to a list in page
 * coordinates, and offers a rounding 16-bit division.
 */
#include "recognition/symbols/run_lists.h"

#include <algorithm>

namespace {

int Collect(int threshold, int first, std::span<const int16_t> profile, RunList& list)
{
  for (size_t i = 0; i < profile.size();) {
    if (profile[i] < threshold) {
      ++i;
      continue;
    }
    if (list.w[0] >= kRunListLimit)
      break;
    const size_t start = i;
    int peak = 0;
    for (; i < profile.size() && profile[i] >= threshold; ++i) peak = std::max<int>(peak, profile[i]);
    // Appends at the used length, so word 0 must already be 4 or more; entries from earlier calls
    // stay.
    const size_t at = size_t(list.w[0]);
    list.w[at] = int16_t(first + int(start));
    list.w[at + 1] = int16_t(i - start);
    list.w[at + 2] = int16_t(peak);
    list.w[0] = int16_t(at + 4);
  }
  return list.Count();
}

}  // namespace

int CollectColumnRuns(int threshold, const Rect16& rect, std::span<const int16_t> profile, RunList& list)
{
  return Collect(threshold, rect.left, profile, list);
}

int CollectRowRuns(int threshold, const Rect16& rect, std::span<const int16_t> profile, RunList& list)
{
  return Collect(threshold, rect.top, profile, list);
}

// Rounds to nearest for non-negative a and positive b: 7 / 2 gives 8 / 2 = 4.
int16_t DivRound16(int16_t a, int16_t b)
{
  if (b == 0)
    return -1;
  return int16_t((a + (b >> 1)) / b);
}

