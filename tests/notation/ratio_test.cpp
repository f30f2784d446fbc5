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
  const RECT scaled = CRatio(1, 2).ScaleRect(RECT{-3, 1, 5, 7});
  EXPECT_EQ(scaled.left, -2);
  EXPECT_EQ(scaled.top, 1);
  EXPECT_EQ(scaled.right, 3);
  EXPECT_EQ(scaled.bottom, 4);
  const RECT back = CRatio(1, 2).UnscaleRect(scaled);
  EXPECT_EQ(back.left, -4);
  EXPECT_EQ(back.right, 6);
}

}  // namespace
