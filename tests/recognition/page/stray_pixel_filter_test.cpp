#include <gtest/gtest.h>

#include <random>

#include "page_drawing.h"
#include "recognition/page/page_context.h"
#include "recognition/page/rle_page.h"

using pagetest::LoadPage;
using pagetest::TestPage;
using pagetest::WithoutStrayPixels;

namespace {

bool EncodedBlack(PageContext& ctx, int x, int y)
{
  return IsBlackAt(GetRleRow(ctx, y), x);
}

}  // namespace

TEST(StrayPixelFilter, LoneBlackPixelsGoAndPinholesInInkAreFilled)
{
  PageContext ctx;
  TestPage page(40, 24);
  page.SetBlack(3, 3);  // a stray dot
  page.SetBlack(0, 0);  // a stray dot in the page corner
  page.SetBlack(7, 10);  // two pixels touching across a byte boundary stay
  page.SetBlack(8, 11);
  page.Fill(12, 4, 20, 12);  // a block with a pinhole and a two-pixel hole
  page.SetBlack(15, 7, false);
  page.SetBlack(17, 9, false);
  page.SetBlack(18, 9, false);
  page.SetBlack(39, 20);  // a stray dot on the last column
  ASSERT_TRUE(LoadPage(ctx, page));

  EXPECT_FALSE(EncodedBlack(ctx, 3, 3));
  EXPECT_FALSE(EncodedBlack(ctx, 0, 0));
  EXPECT_FALSE(EncodedBlack(ctx, 39, 20));
  EXPECT_TRUE(EncodedBlack(ctx, 7, 10));
  EXPECT_TRUE(EncodedBlack(ctx, 8, 11));
  EXPECT_TRUE(EncodedBlack(ctx, 15, 7));
  EXPECT_FALSE(EncodedBlack(ctx, 17, 9));
  EXPECT_FALSE(EncodedBlack(ctx, 18, 9));
  EXPECT_EQ(GetRleRow(ctx, 3)[2], 0);  // the row's black count leaves the stray dot out
  EXPECT_EQ(GetRleRow(ctx, 7)[2], 8);
}

// The byte-wide filter against the pixel rule on noisy pages of several
// widths (bytes cut through and padded).
TEST(StrayPixelFilter, AgreesWithThePixelRuleOnNoisyPages)
{
  PageContext ctx;
  for (const int width : {9, 31, 64, 77}) {
    SCOPED_TRACE(width);
    TestPage page(width, 40);
    std::mt19937 rng(static_cast<unsigned>(width));
    for (int y = 0; y < page.Height(); ++y)
      for (int x = 0; x < width; ++x)
        page.SetBlack(x, y, rng() % 5 < (y < 20 ? 1u : 4u));  // sparse salt above, dense ink below
    ASSERT_TRUE(LoadPage(ctx, page));
    const TestPage expected = WithoutStrayPixels(page);
    for (int y = 0; y < page.Height(); ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(EncodedBlack(ctx, x, y), expected.IsBlack(x, y)) << x << "," << y;
  }
}
