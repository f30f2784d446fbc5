/*
 * Builds small images in memory and checks their raw storage through a DibView, then checks that
 * creation answers unusable sizes and depths with an empty result and one error entry.
 */
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image.h"

namespace {

using kv::Image;
using kv::ImagingErrorList;

TEST(ImageLayout, DibViewIsBottomUpPaddedMsbFirstWithWhitePadding)
{
  ImagingErrorList errors;
  auto image = Image::Create(10, 3, 1, errors);
  ASSERT_TRUE(image);
  for (int32_t x = 0; x < 10; ++x)
    for (int32_t y = 0; y < 3; ++y) image->SetPixel(x, y, 1);
  image->SetPixel(0, 0, 0);  // top-left black
  const kv::DibView dib = image->Dib();
  // Ten one-bit pixels need two bytes, and the row is padded up to a multiple of four.
  EXPECT_EQ(dib.stride, 4);
  // The top row is the last stored row; its first byte has the MSB clear.
  EXPECT_EQ(dib.bits[2 * 4], 0x7F);
  // Padding after column 9 is white.
  EXPECT_EQ(dib.bits[2 * 4 + 1], 0xFF);
  EXPECT_EQ(dib.bits[2 * 4 + 3], 0xFF);
  EXPECT_TRUE(dib.IsBlack(0, 0));
  EXPECT_FALSE(dib.IsBlack(0, 2));
  EXPECT_EQ(dib.Row(0), dib.bits + 8);
}

TEST(ImageLayout, CreateRefusesBadSizesAndDepths)
{
  struct Case {
    int32_t width, height, depth;
  };
  // The last case has both sides below the refused 32768, but its rows together would need about
  // 3.2 billion bytes, more than a signed 32-bit size can hold.
  for (const Case c : {Case{0, 5, 1}, Case{5, 0, 1}, Case{32768, 1, 1}, Case{1, 32768, 8}, Case{5, 5, 2},
                       Case{5, 5, 32}, Case{32767, 32767, 24}}) {
    ImagingErrorList errors;
    EXPECT_FALSE(Image::Create(c.width, c.height, c.depth, errors));
    EXPECT_EQ(errors.Count(), 1);
  }
}

}  // namespace
