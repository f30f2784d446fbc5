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
  for (int at = from; at + 3 < list.w[0]; at += 4)
    out.push_back({list.w[size_t(at)], list.w[size_t(at + 1)], list.w[size_t(at + 2)]});
  return out;
}

void Add(RunList& list, ListRun r)
{
  const size_t at = size_t(list.w[0]);
  list.w[at] = int16_t(r.start), list.w[at + 1] = int16_t(r.length), list.w[at + 2] = int16_t(r.peak);
  list.w[0] = int16_t(at + 4);
}

TEST(RunLists, ProfileStretchesBecomeRunsUntilTheListIsFull)
{
  const std::vector<int16_t> profile{0, 5, 5, 0, 7};
  RunList list;
  EXPECT_EQ(CollectColumnRuns(5, MakeRect16(100, 0, 105, 10), profile, list), 2);
  EXPECT_EQ(ListRuns(list), (std::vector<ListRun>{{101, 2, 5}, {104, 1, 7}}));
  RunList rows;
  EXPECT_EQ(CollectRowRuns(6, MakeRect16(0, 40, 1, 45), profile, rows), 1);
  EXPECT_EQ(ListRuns(rows), (std::vector<ListRun>{{44, 1, 7}}));

  RunList full;
  full.w[0] = kRunListLimit;
  EXPECT_EQ(CollectColumnRuns(1, MakeRect16(0, 0, 5, 1), profile, full), (kRunListLimit - 4) / 4);
}

TEST(RunLists, MergeTakesTheLaterListOnTiesAndJoinsCloseRuns)
{
  const int u = 4;  // G = 2: runs starting more than 2 - 4 past the last end stay apart
  RunList a, b, c, out;
  Add(a, {100, 3, 40});
  Add(b, {100, 5, 80});
  Add(c, {200, 2, 4});
  out.w[1] = 4;
  EXPECT_EQ(MergeRunLists(out, a, b, c, u), 2);
  // b's run came first (tie), widened by u / 2 left and u in length, then
  // a's run merged into it.
  EXPECT_EQ(ListRuns(out), (std::vector<ListRun>{{98, 9, 20}, {198, 6, 8}}));
}

TEST(RunLists, NumericHelpers)
{
  struct Case {
    int16_t a, b, want;
  } cases[] = {{7, 2, 4}, {-7, 2, -3}, {7, -3, -1}, {7, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(DivRound16(c.a, c.b), c.want) << c.a << " / " << c.b;

  const std::vector<int16_t> v{3, 1, 1, 9};
  int at = -1;
  EXPECT_EQ(FindMinInRange(v, 0, 2, at), 1);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(FindMaxInRange(v, 0, 3, at), 9);
  EXPECT_EQ(at, 3);
  EXPECT_EQ(FindMinInRange(v, 3, 1, at), 9);  // to < from: the value at from
  EXPECT_EQ(at, 3);
  const std::vector<int16_t> w{1, 2};
  EXPECT_EQ(MeanInRange(w, 0, 0), 0);
  EXPECT_EQ(MeanInRange(w, 0, 1), 2);

  const std::vector<Rect16> table{{2, 0, 0, 0}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  EXPECT_EQ(FindRect16InTable(table, Rect16{3, 3, 4, 4}), 2);  // beyond the count: not looked at
  EXPECT_EQ(FindRect16InTable(table, Rect16{5, 5, 6, 6}), 0);
  EXPECT_EQ(FindRect16InTable(std::vector<Rect16>{{0, 0, 0, 0}, {1, 1, 2, 2}}, Rect16{1, 1, 2, 2}), 0);
}

}  // namespace
