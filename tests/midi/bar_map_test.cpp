/*
 * Checks how a bar map stores meter bars as runs of ticks, finds them by tick and grows, and how
 * bars carry jumps and pass counts. Bars appended with SetAt are read back through GetBar, At or
 * FindBar; Resize, ExtendTo and SetRun then fill in many at once. The end tick is read through
 * BarMapEndTick, which takes no map, so it lives outside the map object and has to be reset
 * between tests.
 */
#include "midi/bar_map.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Sets four beats where a fresh record has three; fields not set here keep the record's defaults,
// which the jump tests rely on.
BAR_INFO Bar(int32_t start, uint32_t length)
{
  BAR_INFO bar;
  bar.start = start;
  bar.length = length;
  bar.beats = 4;
  return bar;
}

class BarMapTest : public ::testing::Test {
 protected:
  // Runs after the map member is built and before the test body, so the end tick left by another
  // test can't leak in.
  void SetUp() override { ResetBarMapGlobals(); }
  void TearDown() override { ResetBarMapGlobals(); }
  CBarMap map;
};

TEST_F(BarMapTest, FindBarAnswersTicksInsideOutsideAndOnBarlines)
{
  ASSERT_EQ(map.SetAt(Bar(0, 384)), 0);
  ASSERT_EQ(map.SetAt(Bar(384, 384)), 1);
  struct {
    int32_t tick;
    // The search starts at this bar: tick 100 lies in bar 0, so starting from bar 1 it gives -1.
    int first;
    int bar;
  } cases[] = {{0, 0, 0},    {383, 0, 0}, {384, 0, 1},  {767, 0, 1},
               {768, 0, -1}, {-1, 0, -1}, {100, 1, -1}, {500, 1, 1}};
  for (auto c : cases) EXPECT_EQ(map.FindBar(c.tick, c.first), c.bar) << c.tick << " from " << c.first;
}

TEST_F(BarMapTest, BarsOutsideTheMapAreFreshRecords)
{
  map.SetAt(Bar(0, 384));
  // One before the map, one just past its single bar, and one far past it.
  for (int index : {-1, 1, 5000}) {
    BAR_INFO bar = map.GetBar(index);
    EXPECT_EQ(bar.start, BAR_INFO::kUnset);
    EXPECT_EQ(bar.length, 96u);
    EXPECT_EQ(bar.tickRate, 192u);
    EXPECT_EQ(bar.beats, 3);
    EXPECT_EQ(bar.jumpTarget, BAR_INFO::kNoJump);
    EXPECT_EQ(map.At(index), nullptr);
  }
  EXPECT_EQ(map.GetBarEnd(0), 384);
}

TEST_F(BarMapTest, CapacityStartsAtOneHundredAndGrowsByHalf)
{
  for (int i = 0; i < 100; ++i) ASSERT_EQ(map.SetAt(Bar(i * 96, 96)), i);
  EXPECT_EQ(map.GetCapacity(), 100);
  // The 101st bar doesn't fit in 100, so capacity grows by half to 150; shrinking then leaves
  // exactly the 101 in use.
  ASSERT_EQ(map.SetAt(Bar(100 * 96, 96)), 100);
  EXPECT_EQ(map.GetCapacity(), 150);
  map.ShrinkToFit();
  EXPECT_EQ(map.GetCapacity(), 101);
  EXPECT_EQ(map.GetBarStart(100), 9600);
}

TEST_F(BarMapTest, ResizeAndExtendCopyTheLastBarAndSetTheEndTick)
{
  map.SetAt(Bar(0, 384));
  BAR_INFO second = Bar(384, 384);
  second.key = -3;
  second.flags = BAR_INFO::kRepeatEnd;
  map.SetAt(second);
  // Already two bars long, so nothing changes and the answer is 0.
  EXPECT_EQ(map.Resize(2), 0);
  ASSERT_EQ(map.Resize(5), 1);
  ASSERT_EQ(map.GetCount(), 5);
  EXPECT_EQ(map.GetBarStart(2), 768);
  EXPECT_EQ(map.GetBarStart(3), 1152);
  EXPECT_EQ(map.GetBarStart(4), 1536);
  EXPECT_EQ(map.GetBar(4).key, -3);
  EXPECT_EQ(map.GetBar(4).flags, BAR_INFO::kRepeatEnd);
  EXPECT_EQ(BarMapEndTick(), 1920);

  // Bar 5 starts at 1920, still before 2000, so bar 6 is needed too; it ends at 2304 + 384 = 2688.
  ASSERT_EQ(map.ExtendTo(2000), 1);
  EXPECT_EQ(map.GetCount(), 7);  // bar 6 starts at 2304, at or after the tick
  EXPECT_EQ(BarMapEndTick(), 2688);
}

TEST_F(BarMapTest, GrowingNeverPassesTheBarLimit)
{
  map.SetAt(Bar(0, 1));
  // One-tick bars can't reach this tick within the limit, so the map fills to kMaxBars and still
  // answers 1 because it grew.
  ASSERT_EQ(map.ExtendTo(0x7FFFFFF0), 1);
  EXPECT_EQ(map.GetCount(), CBarMap::kMaxBars);
  EXPECT_EQ(map.SetAt(Bar(0, 1)), -1);
  EXPECT_EQ(map.SetAt(Bar(0, 1), CBarMap::kMaxBars + 5), -1);
  EXPECT_EQ(map.GetCount(), CBarMap::kMaxBars);
}

TEST_F(BarMapTest, ZeroLengthIsStoredAsOneTick)
{
  map.SetAt(Bar(0, 0));
  EXPECT_EQ(map.GetBarLength(0), 1u);
  // The copies advance by the stored length of 1, giving starts 0, 1 and 2; a length of 0 would
  // pile them on one tick.
  map.Resize(3);
  EXPECT_EQ(map.GetBarStart(2), 2);
}

TEST_F(BarMapTest, TruncateFlagsAndPassCounters)
{
  for (int i = 0; i < 4; ++i) map.SetAt(Bar(i * 384, 384));
  map.At(2)->flags = BAR_INFO::kMark2;
  map.At(1)->passCounter = 3;
  map.At(1)->jumpTarget = 3 | BAR_INFO::kTaken;
  map.At(3)->jumpTarget = BAR_INFO::kNoJump;
  // One shared bit is enough: bar 2 carries kMark2 but not kMark1.
  EXPECT_EQ(map.FindFlag(BAR_INFO::kMark2 | BAR_INFO::kMark1), 2);
  EXPECT_EQ(map.FindFlag(BAR_INFO::kMark3), -1);
  // Clears the taken bit and keeps the target, while kNoJump must come through unchanged.
  map.ResetPassCounters();
  EXPECT_EQ(map.GetBar(1).passCounter, 0);
  EXPECT_EQ(map.GetBar(1).jumpTarget, 3);
  EXPECT_EQ(map.GetBar(3).jumpTarget, BAR_INFO::kNoJump);
  EXPECT_EQ(map.Truncate(4), 0);
  EXPECT_EQ(map.Truncate(2), 1);
  EXPECT_EQ(map.GetCount(), 2);
}

TEST_F(BarMapTest, JumpOnPassNeedsAnUntakenJumpWithAMatchingCondition)
{
  BAR_INFO bar;
  bar.jumpTarget = 3;
  bar.jumpCondition = 2;
  EXPECT_EQ(bar.HasJumpOnPass(2), 1);
  EXPECT_EQ(bar.HasJumpOnPass(1), 0);
  // Condition 0 matches whatever the pass, here 7.
  bar.jumpCondition = 0;
  EXPECT_EQ(bar.HasJumpOnPass(7), 1);
  bar.jumpTarget |= BAR_INFO::kTaken;
  EXPECT_EQ(bar.HasJumpOnPass(2), 0);
  bar.jumpTarget = BAR_INFO::kNoJump;
  EXPECT_EQ(bar.HasJumpOnPass(0), 0);
}

}  // namespace

namespace {

// A run of bars of one meter: consecutive starts across the map's storage,
// stopped by the bar limit or by a bar that would end past the tick range.
TEST(BarMapRun, RunsStoreConsecutiveBarsUntilTheTickTheLimitOrTheTickRange)
{
  struct {
    const char* name;
    int32_t start;
    uint32_t length;
    int index;  // after `index` bars set one by one
    // Bars are added while their start lies before this tick. In the first row that is 17497 ticks
    // past the start, so 2500 bars of 7 are needed, the last starting at 17493.
    int64_t until;
    // The index after the run, except when a bar would end past the tick range: starting at
    // 0x7FFFFFC0, bar 3 would end at 0x80000000, so the answer is 3 although that bar is stored
    // and the count is 4.
    int next;
    bool fitted;
    int count;
  } cases[] = {
      {"across chunks", 1000, 7, 3, 1000 + 7 * 2500 - 3, 2503, true, 2503},
      {"at the bar limit", 0, 1, 0, 0x7FFFFFFF, CBarMap::kMaxBars, false, CBarMap::kMaxBars},
      {"past the tick range", 0x7FFFFF00, 0x40, 0, 0x7FFFFFFF, 3, false, 4},
      {"nothing before the tick", 500, 10, 2, 500, 2, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBarMapGlobals();
    CBarMap map;
    for (int i = 0; i < c.index; ++i) ASSERT_EQ(map.SetAt(Bar(i, 1)), i);
    BAR_INFO bar = Bar(c.start, c.length);
    bar.key = -2;
    bar.tickRate = 77;
    bool fitted = true;
    EXPECT_EQ(map.SetRun(bar, c.index, c.until, fitted), c.next);
    EXPECT_EQ(fitted, c.fitted);
    ASSERT_EQ(map.GetCount(), c.count);
    for (int i = c.index; i < c.count; ++i) {
      const BAR_INFO* stored = map.At(i);
      ASSERT_NE(stored, nullptr);
      // Multiplied in 64 bits and narrowed only after the sum.
      ASSERT_EQ(stored->start, int32_t(c.start + int64_t(i - c.index) * c.length)) << i;
      ASSERT_EQ(stored->length, c.length) << i;
      ASSERT_EQ(stored->key, -2) << i;
      ASSERT_EQ(stored->tickRate, 77u) << i;
    }
    if (c.index > 0) {
      EXPECT_EQ(map.GetBarStart(c.index - 1), c.index - 1);  // bars before the run stay
    }
  }
}

}  // namespace

namespace {

TEST(BarMapJumps, AnyRepeatEndingStopOrJumpFieldOfAnyBarCounts)
{
  struct {
    const char* name;
    void (*set)(BAR_INFO&);
  } cases[] = {
      {"flags", [](BAR_INFO& bar) { bar.flags = BAR_INFO::kMark2; }},
      {"repeat count", [](BAR_INFO& bar) { bar.repeatCount = 2; }},
      {"ending mask", [](BAR_INFO& bar) { bar.endingMask = 1u << 20; }},
      {"stop mask", [](BAR_INFO& bar) { bar.stopMask = 0x40; }},
      {"jump target", [](BAR_INFO& bar) { bar.jumpTarget = 0; }},
  };
  CBarMap map;
  ASSERT_EQ(map.SetAt(Bar(0, 10)), 0);
  // Copies of a bar without jumps add none.
  ASSERT_EQ(map.Resize(3000), 1);
  EXPECT_FALSE(map.HasJumps());
  for (const auto& c : cases) {
    // First and last bar, so a scan that stops early is caught.
    for (int index : {0, 2999}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(index));
      // Put back after the check, so the next case starts from a map without jumps.
      const BAR_INFO before = map.GetBar(index);
      c.set(*map.At(index));
      EXPECT_TRUE(map.HasJumps());
      *map.At(index) = before;
      EXPECT_FALSE(map.HasJumps());
    }
  }
}

}  // namespace
