// The zoom ratio: rounding halves away from zero on both sides of the
// origin, saturation at the int range, and the ratios that scale nothing.
#include "notation/ratio.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(Ratio, ScalesRoundHalvesAwayFromZeroAndSaturate)
{
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const struct {
    int num, den, value, scaled, unscaled;
  } cases[] = {
      {150, 100, 3, 5, 2},      // 4.5 up, 2 exactly
      {150, 100, -3, -5, -2},   // the mirror image
      {100, 100, -3, -3, -3},   // no zoom moves nothing
      {1, 2, -3, -2, -6},       // -1.5 away from zero
      {25, 100, 10, 3, 40},     // 2.5 up
      {-1, 2, 3, -2, -6},       // a negative term rounds the same way
      {400, 100, 32767 * 1000, 131068000, 8191750},
      {400, 100, kMax / 2, kMax, 268435456},  // saturates; 268435455.75 rounds up
      {400, 100, kMin / 2, kMin, kMin / 8},
      {0, 100, 50, 50, 50},     // a zero term scales nothing
      {5, 0, 3, 3, 3},
  };
  for (const auto& c : cases) {
    const CRatio ratio(c.num, c.den);
    EXPECT_EQ(ratio.Scale(c.value), c.scaled) << c.num << "/" << c.den << " " << c.value;
    EXPECT_EQ(ratio.Unscale(c.value), c.unscaled) << c.num << "/" << c.den << " " << c.value;
  }
}

TEST(Ratio, RectanglesScaleOriginAndSizeApartSoEqualSizesStayEqual)
{
  // At 150 % a one-unit square is two pixels wide wherever it lies; scaling
  // each edge would make the one at x 1 one pixel wide.
  const CRatio zoom(150, 100);
  for (int x : {0, 1, 2, 3, -3}) {
    const RECT r = zoom.ScaleRect(RECT{x, x, x + 1, x + 1});
    EXPECT_EQ(r.right - r.left, 2) << x;
    EXPECT_EQ(r.bottom - r.top, 2) << x;
    EXPECT_EQ(r.left, zoom.Scale(x)) << x;
  }
  const RECT scaled = CRatio(1, 2).ScaleRect(RECT{-3, 1, 5, 7});
  EXPECT_EQ(scaled.left, -2);
  EXPECT_EQ(scaled.top, 1);
  EXPECT_EQ(scaled.right, 2);
  EXPECT_EQ(scaled.bottom, 4);
  const RECT back = CRatio(1, 2).UnscaleRect(scaled);
  EXPECT_EQ(back.left, -4);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.right, 4);
  EXPECT_EQ(back.bottom, 8);
  // A size at the int range saturates instead of wrapping.
  const RECT huge = CRatio(400, 100).ScaleRect(RECT{0, 0, 1 << 30, 1});
  EXPECT_EQ(huge.right, std::numeric_limits<int>::max());
}

}  // namespace
