// Page lengths between pixels, inches and metres, the paper sizes, and the
// limits a page descriptor from a file is held to before anything divides
// by it.
#include <gtest/gtest.h>

#include <array>

#include "editor/page_units.h"

namespace {

using LD = LevelDescriptor;

TEST(PageUnits, ConvertsBetweenPixelsInchesAndMetres)
{
  using namespace page_units;
  struct Case {
    double value;
    int from, to, resolution;
    double expected;
  };
  const Case cases[] = {
      {2550, kPixels, kInches, 300, 8.5}, {8.5, kInches, kPixels, 300, 2550}, {1, kInches, kMetres, 0, 0.0254},
      {1, kMetres, kInches, 0, 39.37007874015748}, {5, kInches, kInches, 0, 5}, {100, kPixels, kInches, 0, 0},
      {1, kPixels, 7, 300, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ConvertUnits(c.value, c.from, c.to, c.resolution), c.expected);
  // The stored A4 size, truncated toward zero.
  EXPECT_EQ(GetPaperWidthPixels(kLetter, 300), 2550);
  EXPECT_EQ(GetPaperHeightPixels(kLetter, 300), 3300);
  EXPECT_EQ(GetPaperWidthPixels(kA4, 300), 2485);
  EXPECT_EQ(GetPaperHeightPixels(kA4, 300), 3514);
  EXPECT_EQ(GetPaperHeightPixels(kLegal, 300), 4200);
  EXPECT_EQ(GetPaperWidthPixels(9, 300), 2550);  // a bad paper reads as Letter
}

TEST(PageUnits, ADescriptorFromAFileIsBroughtIntoRange)
{
  struct Case {
    std::array<int16_t, LD::kWords> in;
    std::array<int16_t, LD::kWords> out;
  };
  const Case cases[] = {
      // All zero: 300 dpi, Custom, portrait, the smallest page, no margins.
      {{}, {0, 4, 1, 0, 300, 0, 128, 128, 0, 0, 0, 0}},
      // Margins wider than the page: left takes it all, right none.
      {{1, 1, 1, 3, 300, 3, 2550, 3300, 3000, 900, 3000, 50}, {1, 1, 1, 3, 300, 3, 2550, 3300, 3000, 300, 2550, 0}},
      // Too big, negative resolution and margins, a bad paper and format.
      {{1, 9, 5, 0, -7, 0, 30000, -5, -10, -10, -10, -10}, {1, 4, 1, 0, 300, 0, 16384, 128, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, LD::kSize> bytes{};
    LD d(bytes.data());
    for (int w = 0; w < LD::kWords; ++w) d.SetWord(w, c.in[size_t(w)]);
    ClampPageDescriptor(d);
    for (int w = 0; w < LD::kWords; ++w) EXPECT_EQ(d.Word(w), c.out[size_t(w)]) << "word " << w;
  }
}

TEST(PageUnits, OrientationPutsTheLargerSideWhereItBelongs)
{
  std::array<uint8_t, LD::kSize> bytes{};
  LD d(bytes.data());
  d.SetWord(LD::kWidth, 2550);
  d.SetWord(LD::kHeight, 4200);
  d.SetWord(LD::kFormat, page_units::kLandscape);
  ApplyPageOrientation(d);
  EXPECT_EQ(d.Word(LD::kWidth), 4200);
  EXPECT_EQ(d.Word(LD::kHeight), 2550);
  d.SetWord(LD::kFormat, page_units::kPortrait);
  ApplyPageOrientation(d);
  EXPECT_EQ(d.Word(LD::kWidth), 2550);
}

}  // namespace
