// ListRun lists from profiles, their merge, and the numeric helpers of symbol
// recognition, on the cases where rounding and ties decide.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/symbols/run_lists.h"

namespace {

struct ListRun {
  int start, length, peak;
  bool operator==(const ListRun&) const = default;
};

std::vector<ListRun> ListRuns(const RunList& list, int from = 4)
{
  std::vector<ListRun> out;
  // w[0] is the index just past the last used word; each run takes four words from index 4, and
  // the fourth is not compared.
  for (int at = from; at + 3 < list.w[0]; at += 4)
    out.push_back({list.w[size_t(at)], list.w[size_t(at + 1)], list.w[size_t(at + 2)]});
  return out;
}

TEST(RunLists, ProfileStretchesBecomeRunsUntilTheListIsFull)
{
  const std::vector<int16_t> profile{0, 5, 5, 0, 7};
  RunList list;
  // A value equal to the threshold counts: the 5s at indices 1 and 2 give start 100 + 1, length 2.
  EXPECT_EQ(CollectColumnRuns(5, MakeRect16(100, 0, 105, 10), profile, list), 2);
  EXPECT_EQ(ListRuns(list), (std::vector<ListRun>{{101, 2, 5}, {104, 1, 7}}));
  RunList rows;
  EXPECT_EQ(CollectRowRuns(6, MakeRect16(0, 40, 1, 45), profile, rows), 1);
  EXPECT_EQ(ListRuns(rows), (std::vector<ListRun>{{44, 1, 7}}));

  RunList full;
  // A list already at the limit takes no more runs, and the count returned includes those it held
  // before.
  full.w[0] = kRunListLimit;
  EXPECT_EQ(CollectColumnRuns(1, MakeRect16(0, 0, 5, 1), profile, full), (kRunListLimit - 4) / 4);
}

TEST(RunLists, DivRound16RoundsHalvesUpAndRefusesZero)
{
  struct Case {
    // -3.5 goes up to -3; a negative divisor yields the same -1 as zero, not the rounded -2.
    int16_t a, b, want;
  } cases[] = {{7, 2, 4}, {-7, 2, -3}, {7, -3, -1}, {7, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(DivRound16(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
