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

int MergeRunLists(RunList& output, RunList& a, RunList& b, RunList& c, int u)
{
  RunList* in[3] = {&a, &b, &c};
  int pos[3];
  for (int k = 0; k < 3; ++k) pos[k] = std::max<int>(4, in[k]->w[1]);
  auto startOf = [&](int k) {
    return pos[k] + 3 < in[k]->w[0] && pos[k] + 3 < kRect16ListWords ? int(in[k]->w[size_t(pos[k])]) : 0x7fff;
  };
  const int even = u & ~1;
  const int gap = even < 3 ? 2 : u / 2;
  const int first = std::max<int>(4, output.w[1]);
  output.w[0] = int16_t(std::max<int>(output.w[0], first));
  while (output.w[0] < kRunListLimit) {
    // The later list wins ties.
    int k = startOf(1) <= startOf(0) ? 1 : 0;
    if (startOf(2) <= startOf(k))
      k = 2;
    if (startOf(k) == 0x7fff)
      break;
    const size_t r = size_t(pos[k]);
    const int start = in[k]->w[r], length = in[k]->w[r + 1], peak = in[k]->w[r + 2];
    pos[k] += 4;
    const size_t last = size_t(output.w[0] - 4);
    const bool empty = int(output.w[0]) <= first;
    if (empty || start > output.w[last] + output.w[last + 1] + gap - u) {
      const size_t at = size_t(output.w[0]);
      output.w[at] = int16_t(start - u / 2);
      output.w[at + 1] = int16_t(length + even);
      output.w[at + 2] = int16_t(std::max(peak / 4, 2 * u));
      output.w[0] = int16_t(at + 4);
    } else {
      const int s = std::min<int>(output.w[last], start - u / 2);
      output.w[last + 1] = int16_t(std::max<int>(output.w[last + 1], start + length + even - s));
      output.w[last] = int16_t(s);
      output.w[last + 2] = int16_t(std::max<int>(output.w[last + 2], peak / 4));
    }
  }
  return output.Count();
}

int16_t DivRound16(int16_t a, int16_t b)
{
  if (b == 0)
    return -1;
  return int16_t((a + (b >> 1)) / b);
}

int FindMinInRange(std::span<const int16_t> values, int from, int to, int& position)
{
  position = from;
  for (int i = from + 1; i <= to; ++i)
    if (values[size_t(i)] < values[size_t(position)])
      position = i;
  return values[size_t(position)];
}

int FindMaxInRange(std::span<const int16_t> values, int from, int to, int& position)
{
  position = from;
  for (int i = from + 1; i <= to; ++i)
    if (values[size_t(i)] > values[size_t(position)])
      position = i;
  return values[size_t(position)];
}

int MeanInRange(std::span<const int16_t> values, int from, int to)
{
  if (from >= to)
    return 0;
  const int n = to - from + 1;
  int sum = 0;
  for (int i = from; i <= to; ++i) sum += values[size_t(i)];
  return (sum + n / 2) / n;
}

int FindRect16InTable(std::span<const Rect16> table, const Rect16& box)
{
  if (table.empty())
    return 0;
  const int n = std::min<int>(table[0].left, int(table.size()) - 1);
  for (int i = 1; i <= n; ++i)
    if (table[size_t(i)] == box)
      return i;
  return 0;
}
