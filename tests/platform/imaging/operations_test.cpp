/*
 * Runs the image operations on small synthetic pages and checks pixels, sizes, resolution and
 * reported errors. The operations change their image in place, so a test copies it first wherever
 * before and after are compared. Shear rotation is judged against the sampled rotation: within a
 * tolerance for small angles on one-bit pages, exactly for the cases it hands over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image_test_util.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/operations.h"

namespace {

using kv::Image;
using kv::ImagingErrorList;

// The colour is 0xRRGGBB and defaults to white, so a test only has to draw its black pixels.
Image Blank(int32_t width, int32_t height, int depth, uint32_t rgb = 0xFFFFFF)
{
  ImagingErrorList errors;
  auto image = Image::Create(width, height, depth, errors);
  EXPECT_TRUE(image);
  kv::Fill(*image, rgb, errors);
  return *image;
}

TEST(ImageOperations, InvertFlipsOneBitPixelsAndKeepsPaddingWhite)
{
  Image image = kvtest::PatternPage(13, 5);
  const Image original = image;
  ImagingErrorList errors;
  ASSERT_TRUE(kv::Invert(image, errors));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 13; ++x) ASSERT_NE(image.Pixel(x, y), original.Pixel(x, y));
  EXPECT_EQ(image.Row(0)[1] & 0x07, 0x07);  // the three padding bits after column 12
  ASSERT_TRUE(kv::Invert(image, errors));
  EXPECT_TRUE(image == original);
}

TEST(ImageOperations, ReduceToOneBitUsesLuminanceAgainstTheThreshold)
{
  ImagingErrorList errors;
  Image grey = Blank(4, 1, 8);
  for (int32_t x = 0; x < 4; ++x) grey.SetPixel(x, 0, uint32_t(x * 60 + 10));  // 10, 70, 130, 190
  grey.SetResolution(100, 100);
  ASSERT_TRUE(kv::ReduceToOneBit(grey, 130, errors));
  EXPECT_EQ(grey.BitCount(), 1);
  EXPECT_EQ(grey.DpiX(), 100);
  EXPECT_EQ(grey.Pixel(0, 0), 0u);
  EXPECT_EQ(grey.Pixel(1, 0), 0u);
  EXPECT_EQ(grey.Pixel(2, 0), 1u);  // equal to the threshold: white
  EXPECT_EQ(grey.Pixel(3, 0), 1u);
  Image colour = Blank(2, 1, 24, 0xFF0000);  // pure red: luminance 76
  ASSERT_TRUE(kv::ReduceToOneBit(colour, 77, errors));
  EXPECT_EQ(colour.Pixel(0, 0), 0u);
  // The image is already one bit deep here, yet 256, one past the largest 8-bit luminance, must
  // still be refused.
  EXPECT_FALSE(kv::ReduceToOneBit(colour, 256, errors));
}

TEST(ImageOperations, QuarterTurnsMoveTheCornersClockwise)
{
  ImagingErrorList errors;
  Image image = Blank(5, 3, 1);
  image.SetPixel(0, 0, 0);  // top-left marker
  image.SetResolution(200, 100);
  struct Case {
    int turns;
    int32_t x, y;
  };
  // One clockwise turn sends (x, y) to (height - 1 - y, x), so the marker at (0, 0) of the 5 by 3
  // page lands on (2, 0); two turns give (4, 2) and three give (0, 4).
  for (const Case c : {Case{1, 2, 0}, Case{2, 4, 2}, Case{3, 0, 4}}) {
    Image turned = image;
    ASSERT_TRUE(kv::RotateQuarterTurns(turned, c.turns, errors));
    EXPECT_EQ(turned.Width(), c.turns == 2 ? 5 : 3);
    // Odd turns swap the axes, so the two resolutions have to swap with them.
    EXPECT_EQ(turned.DpiX(), c.turns == 2 ? 200 : 100);
    EXPECT_EQ(turned.Pixel(c.x, c.y), 0u) << c.turns;
    int black = 0;
    for (int32_t y = 0; y < turned.Height(); ++y)
      for (int32_t x = 0; x < turned.Width(); ++x) black += turned.Pixel(x, y) == 0;
    EXPECT_EQ(black, 1);
  }
}

TEST(ImageOperations, CropClipsToTheImageAndRefusesAnEmptyRectangle)
{
  ImagingErrorList errors;
  for (int depth : {1, 8, 24}) {
    Image image = Blank(20, 10, depth);
    image.SetPixel(9, 4, 0);
    // The rectangle runs past the right and bottom edges and is cut to 20 - 9 = 11 by 10 - 4 = 6;
    // the marked pixel becomes the new origin.
    ASSERT_TRUE(kv::Crop(image, 9, 4, 100, 100, errors));
    EXPECT_EQ(image.Width(), 11);
    EXPECT_EQ(image.Height(), 6);
    EXPECT_EQ(image.Pixel(0, 0), 0u);
    const Image before = image;
    // Column 20 is one past the last, so nothing is left after clipping. A refused crop must leave
    // the image as it was.
    EXPECT_FALSE(kv::Crop(image, 20, 0, 5, 5, errors));
    EXPECT_FALSE(kv::Crop(image, 0, 0, 0, 5, errors));
    EXPECT_TRUE(image == before);
  }
}

TEST(ImageOperations, MergeOpaqueReplacesAndTransparentKeepsBlackOfBoth)
{
  ImagingErrorList errors;
  Image source = Blank(3, 1, 1);
  source.SetPixel(0, 0, 0);  // black, white, white
  for (const auto mode : {kv::MergeMode::Opaque, kv::MergeMode::Transparent}) {
    Image target = Blank(4, 1, 1);
    target.SetPixel(2, 0, 0);  // white, white, black, white
    ASSERT_TRUE(kv::Merge(target, source, 1, 0, mode, errors));
    EXPECT_EQ(target.Pixel(0, 0), 1u);
    EXPECT_EQ(target.Pixel(1, 0), 0u);
    // Column 2 is the only one where the modes part: white source pixel 1 falls on black target
    // ink.
    EXPECT_EQ(target.Pixel(2, 0), mode == kv::MergeMode::Opaque ? 1u : 0u);
    EXPECT_EQ(target.Pixel(3, 0), 1u);
  }
  Image deep = Blank(4, 1, 8);
  EXPECT_FALSE(kv::Merge(deep, source, 0, 0, kv::MergeMode::Opaque, errors));
  Image target = Blank(2, 2, 1);
  // At x = -2 only the white source column 2 lands on the target, at (0, 1); the black column 0
  // falls outside.
  EXPECT_TRUE(kv::Merge(target, source, -2, 1, kv::MergeMode::Opaque, errors));  // clipped
  EXPECT_EQ(target.Pixel(0, 1), 1u);
}

// The shear rotation puts every pixel where the sampled rotation puts it,
// give or take the rounding of its three steps.
TEST(ImageOperations, ShearRotationOfOneBitPagesMatchesTheSampledRotation)
{
  // Squares and lines over a page whose width is not a multiple of 8, ink
  // up to the edges.
  Image page = Blank(803, 611, 1);
  for (int32_t y = 0; y < 611; ++y)
    for (int32_t x = 0; x < 803; ++x)
      if ((x / 23 + y / 17) % 3 == 0 || y % 97 < 3 || x == 802)
        page.SetPixel(x, y, 0);
  // Both signs are covered, because the shears run in opposite directions for them.
  for (double angle : {3.0, -3.0, 0.7, -1.5, 12.0}) {
    SCOPED_TRACE(angle);
    ImagingErrorList errors;
    Image sampled = page, sheared = page;
    ASSERT_TRUE(kv::RotateByAngle(sampled, angle, kv::RotateMode::KeepSize, errors));
    ASSERT_TRUE(kv::RotateOneBitByShears(sheared, angle, errors));
    ASSERT_EQ(sheared.Width(), 803);
    ASSERT_EQ(sheared.Height(), 611);
    long ink = 0, differ = 0, far = 0;
    // The margin of two keeps the neighbour search below inside the page: 608 + 2 is the last row
    // and 800 + 2 the last column.
    for (int32_t y = 2; y < 609; ++y)
      for (int32_t x = 2; x < 801; ++x) {
        ink += sampled.Pixel(x, y) == 0;
        if (sheared.Pixel(x, y) == sampled.Pixel(x, y))
          continue;
        ++differ;
        // A pixel that differs lies at an edge: the sampled page has its
        // colour within two pixels.
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
          for (int dx = -2; dx <= 2 && !near; ++dx)
            near = sampled.Pixel(x + dx, y + dy) == sheared.Pixel(x, y);
        far += !near;
      }
    // No differing pixel may be further than two pixels from its colour in the sampled page. The
    // next check bounds how many differ, relative to the black pixels rather than the page area,
    // so white space cannot hide a bad result.
    EXPECT_EQ(far, 0);
    EXPECT_LT(double(differ) / double(ink), 0.12);
    // Byte 100 holds columns 800 to 807, of which only the top three bits are pixels.
    EXPECT_EQ(sheared.Row(0)[100] & 0x1F, 0x1F);  // padding after column 802 stays white
  }
}

TEST(ImageOperations, ShearRotationHandsOtherCasesToTheSampledRotation)
{
  ImagingErrorList errors;
  Image page = kvtest::PatternPage(61, 47);
  Image sampled = page, sheared = page;
  ASSERT_TRUE(kv::RotateByAngle(sampled, 60, kv::RotateMode::KeepSize, errors));
  ASSERT_TRUE(kv::RotateOneBitByShears(sheared, 60, errors));
  EXPECT_TRUE(sheared == sampled);
  Image level = page;
  // A full turn must give back the page unchanged, with no resampling loss.
  ASSERT_TRUE(kv::RotateOneBitByShears(level, 360, errors));
  EXPECT_TRUE(level == page);

  Image grey = Blank(30, 20, 8, 0x404040);
  Image greySampled = grey;
  ASSERT_TRUE(kv::RotateOneBitByShears(grey, 2, errors));
  ASSERT_TRUE(kv::RotateByAngle(greySampled, 2, kv::RotateMode::KeepSize, errors));
  EXPECT_TRUE(grey == greySampled);

  Image empty;
  EXPECT_FALSE(kv::RotateOneBitByShears(empty, 2, errors));
  EXPECT_FALSE(kv::RotateOneBitByShears(page, std::nan(""), errors));
  // One list serves the whole test, so two entries also mean that the successful rotations above
  // reported nothing.
  EXPECT_EQ(errors.Count(), 2);
}

TEST(ImageOperations, OperationsRefuseAnEmptyImage)
{
  Image empty;
  ImagingErrorList errors;
  EXPECT_FALSE(kv::Invert(empty, errors));
  EXPECT_FALSE(kv::RotateByAngle(empty, 3, kv::RotateMode::KeepSize, errors));
  EXPECT_FALSE(kv::Fill(empty, 0, errors));
  EXPECT_EQ(errors.Count(), 3);
  // Entries keep the order of the calls, so the first belongs to Invert.
  EXPECT_EQ(errors.Entry(0).code, kv::imaging_error::kNoImage);
}

}  // namespace
