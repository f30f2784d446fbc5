/*
 * Pins down the edge rules of the 16-bit rectangle helpers and the units derived from the store's
 * resolution. The store globals are shared state, so both tests that write them end with Reset.
 */
#include <gtest/gtest.h>

#include "score/rect16.h"
#include "score/store_globals.h"

namespace {

TEST(Rect16, EdgeConventionsOfThePredicates)
{
  Rect16 a{0, 0, 10, 10};
  // The right edge is outside for points, yet rectangles that merely share x = 10 count as
  // intersecting and overlapping.
  EXPECT_FALSE(PtInRect16(a, POINT16{10, 5}));
  EXPECT_TRUE(PtInRect16(a, POINT16{0, 0}));
  EXPECT_TRUE(RectsIntersect16(a, Rect16{10, 0, 20, 10}));
  EXPECT_TRUE(RectsOverlap(a, Rect16{10, 0, 20, 10}));
  EXPECT_FALSE(RectsOverlap(a, Rect16{20, 0, 30, 10}));
  EXPECT_FALSE(RectsOverlap(a, Rect16{5, 0, 5, 10}));  // empty operand
  EXPECT_TRUE(IsRectEmpty16(Rect16{5, 0, 5, 10}));
}

TEST(Rect16, Unions)
{
  Rect16 out{1, 2, 3, 4};
  // An empty operand makes the union return 0 and leaves the output as it was.
  EXPECT_EQ(UnionRect16(out, Rect16{0, 0, 10, 10}, Rect16{}), 0);
  EXPECT_EQ(out, (Rect16{1, 2, 3, 4}));
  Rect16 u;
  u.SetInverted().UnionShort(Rect16{3, 4, 5, 6});
  EXPECT_EQ(u, (Rect16{3, 4, 5, 6}));
}

TEST(Rect16, ClipsToThePageImage)
{
  StoreGlobals().pageImage = {2550, 3300, 320};
  Rect16 r{-5, -5, 3000, 4000};
  ASSERT_TRUE(ClipRectToImage(r, r));
  EXPECT_EQ(r, (Rect16{0, 0, 2550, 3300}));
  Rect16 edge{0, 10, 20, 30};
  EXPECT_FALSE(InflateRect16(edge, 2, 2));  // left clipped back to 0
  EXPECT_EQ(edge, (Rect16{0, 8, 22, 32}));
  StoreGlobals().Reset();
}

TEST(StoreGlobals, ResolutionValuesFollowOneRuleAndResetToThreeHundred)
{
  struct Case {
    int dpi;
    int resolution, pageUnit, largeUnit;
  };
  // The units fit truncating division by 64 and by 6: 600 gives 9 and 100. Zero and negative dpi
  // fall back to 300, and 40000 is capped at 32767.
  const Case cases[] = {
      {0, 300, 4, 50}, {-72, 300, 4, 50}, {600, 600, 9, 100}, {64, 64, 1, 10}, {40000, 32767, 511, 5461},
  };
  ScoreStoreGlobals& g = StoreGlobals();
  for (const Case& c : cases) {
    g.SetResolution(c.dpi);
    EXPECT_EQ(g.resolution, c.resolution) << c.dpi;
    EXPECT_EQ(g.pageUnit, c.pageUnit) << c.dpi;
    EXPECT_EQ(g.largeUnit, c.largeUnit) << c.dpi;
  }
  g.Reset();
  EXPECT_EQ(g.resolution, 300);
  EXPECT_EQ(g.pageUnit, 4);
}

}  // namespace
