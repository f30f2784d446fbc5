// Grey and colour pages reduced to one bit for recognition: the paper comes
// out white under uneven light, ink black, a filled area stays filled.
#include "imaging/page_threshold.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imaging/errors.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Ink of the test page: staff-like lines every 20 rows, two pixels thick,
// and a filled block 80 x 80 at (480, 300).
bool IsInk(int x, int y)
{
  const bool line = y % 20 < 2 && x >= 20 && x < kWidth - 20;
  const bool block = x >= 480 && x < 560 && y >= 300 && y < 380;
  return line || block;
}

// The page at the depth given, the paper falling from white on the left to
// darkness on the right, darker there than the ink on the left: no one
// threshold over the page as it is parts them.
kv::Image LitPage(int bitCount, int darkest)
{
  kv::ImagingErrorList errors;
  std::optional<kv::Image> page = kv::Image::Create(kWidth, kHeight, bitCount, errors);
  EXPECT_TRUE(page);
  page->SetResolution(300, 300);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int paper = 255 - (255 - darkest) * x / kWidth;
      const int v = IsInk(x, y) ? paper / 5 : paper;
      if (bitCount == 24)
        page->SetPixel(x, y, uint32_t(v << 16 | v << 8 | v));
      else if (bitCount == 4)
        page->SetPixel(x, y, uint32_t(v / 17));
      else
        page->SetPixel(x, y, uint32_t(v));
    }
  return *page;
}

TEST(OneBitPage, UnevenLightLeavesPaperWhiteAndInkBlackAtEveryDepth)
{
  struct Case {
    int bitCount;
    int darkest;
    int threshold;
  };
  const Case cases[] = {
      {8, 40, PageThresholdParams::kMeasured},
      {8, 40, 176},
      {24, 40, PageThresholdParams::kMeasured},
      {4, 70, 176},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, threshold " << c.threshold);
    PageThresholdParams params;
    params.threshold = c.threshold;
    const std::optional<kv::Image> oneBit = OneBitPage(LitPage(c.bitCount, c.darkest), params);
    ASSERT_TRUE(oneBit);
    ASSERT_EQ(oneBit->BitCount(), 1);
    EXPECT_EQ(oneBit->DpiX(), 300);
    const kv::DibView bits = oneBit->Dib();
    int wrong = 0, left = kWidth, top = kHeight, right = -1, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (bits.IsBlack(x, y) != IsInk(x, y)) {
          ++wrong;
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_EQ(wrong, 0) << "in " << left << "," << top << " .. " << right << "," << bottom;
  }
}

TEST(OneBitPage, APageWithNoPaperIsThresholdedAsItIs)
{
  // A cut-out of a filled area: nothing to level against, so the stored
  // threshold decides on the luminance as it is.
  for (const int grey : {0x20, 0x60, 0xA0}) {
    SCOPED_TRACE(grey);
    kv::ImagingErrorList errors;
    std::optional<kv::Image> page = kv::Image::Create(200, 100, 8, errors);
    ASSERT_TRUE(page);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) page->SetPixel(x, y, uint32_t(grey));
    PageThresholdParams params;
    params.threshold = 128;
    const std::optional<kv::Image> oneBit = OneBitPage(*page, params);
    ASSERT_TRUE(oneBit);
    EXPECT_EQ(oneBit->Dib().IsBlack(100, 50), grey < 128);
  }
}

TEST(OneBitPage, APageOfOneBitComesBackAsItIs)
{
  kv::ImagingErrorList errors;
  std::optional<kv::Image> page = kv::Image::Create(33, 17, 1, errors);
  ASSERT_TRUE(page);
  page->SetPixel(3, 4, 1);
  const std::optional<kv::Image> same = OneBitPage(*page);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *page);
  EXPECT_FALSE(OneBitPage(kv::Image()));
}

}  // namespace
