#include <gtest/gtest.h>

#include "imaging/gear_image.h"
#include "imaging/skew.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/operations.h"
#include "support/test_paths.h"

namespace {

using kv::Image;
using kv::ImagingErrorList;

Image WhitePage(int32_t width, int32_t height)
{
  ImagingErrorList errors;
  auto page = Image::Create(width, height, 1, errors);
  EXPECT_TRUE(page);
  kv::Fill(*page, 0xFFFFFF, errors);
  return *page;
}

void HorizontalLine(Image& page, int32_t y, int32_t from, int32_t to, int thickness)
{
  for (int t = 0; t < thickness; ++t)
    for (int32_t x = from; x < to; ++x) page.SetPixel(x, y + t, 0);
}

// A page of staves (five lines `gap` rows apart, 2 rows thick) across most
// of its width.
Image StaffPage(int32_t width, int32_t height, int gap, const std::vector<int>& gaps = {})
{
  Image page = WhitePage(width, height);
  for (int32_t top = height / 10; top + 6 * gap < height * 9 / 10; top += 10 * gap) {
    int y = top;
    for (int line = 0; line < 5; ++line) {
      HorizontalLine(page, y, width / 12, width - width / 12, 2);
      y += gaps.empty() ? gap : gaps[size_t(line % gaps.size())];
    }
  }
  return page;
}

// The sign convention pinned: a positive angle turns the page clockwise as
// seen (a horizontal line falls to the right), and the estimate gives the
// angle that turns it back.
TEST(SkewEstimate, RecoversAKnownRotationWithTheOppositeSign)
{
  for (double angle : {2.0, -1.5, 0.7}) {
    SCOPED_TRACE(angle);
    Image page = StaffPage(1200, 1600, 14);
    ImagingErrorList errors;
    ASSERT_TRUE(kv::RotateByAngle(page, angle, kv::RotateMode::KeepSize, errors));

    // Find where the first staff line lies at two columns: clockwise means
    // its right end is lower.
    auto firstInk = [&](int32_t x) {
      for (int32_t y = 0; y < page.Height(); ++y)
        if (page.Pixel(x, y) == 0)
          return y;
      return -1;
    };
    const int left = firstInk(300), right = firstInk(900);
    if (angle > 0)
      EXPECT_GT(right, left);
    else
      EXPECT_LT(right, left);

    int spacing = -1;
    const double estimate = EstimateSkewAngle(page.Dib(), 1, &spacing, 300);
    EXPECT_NEAR(estimate, -angle, 0.15);
    EXPECT_NEAR(spacing, 14, 1);

    ASSERT_TRUE(kv::RotateByAngle(page, estimate, kv::RotateMode::KeepSize, errors));
    EXPECT_NEAR(EstimateSkewAngle(page.Dib(), 0, &spacing, 300), 0.0, 0.1);
  }
}

TEST(SkewEstimate, PagesWithoutStavesGiveZeroAndNoInterval)
{
  struct Case {
    const char* what;
    Image page;
  };
  Image block = WhitePage(800, 1000);
  // Five "lines" 70 rows thick: thicker than 300 / 5 + 1 = 61 rows.
  for (int i = 0; i < 5; ++i) HorizontalLine(block, 150 + i * 140, 50, 750, 70);
  Image four = WhitePage(800, 1000);
  for (int i = 0; i < 4; ++i) HorizontalLine(four, 200 + i * 14, 50, 750, 2);
  std::vector<Case> cases;
  cases.push_back({"blank", WhitePage(800, 1000)});
  cases.push_back({"thick blocks", block});
  cases.push_back({"four lines", four});
  cases.push_back({"tiny", WhitePage(3, 3)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int spacing = -1;
    EXPECT_EQ(EstimateSkewAngle(c.page.Dib(), 1, &spacing, 300), 0.0);
    EXPECT_EQ(spacing, 0);
  }
}

TEST(SkewEstimate, UnevenButCloseSpacingsStillMakeAGroupAndLevelStavesGiveZero)
{
  Image page = StaffPage(1000, 1400, 20, {20, 22, 19, 21});
  int spacing = 0;
  EXPECT_EQ(EstimateSkewAngle(page.Dib(), 1, &spacing, 300), 0.0);
  EXPECT_GE(spacing, 19);
  EXPECT_LE(spacing, 22);
}

// The measurement that levels pages before recognition: accurate to a few
// hundredths of a degree over the range a scanner turns a page, with the
// same sign convention as the estimate.
// A page whose file states a wrong resolution is offered the one it was
// engraved at: from its staves, or the sheet's width when that agrees.
TEST(LikelyResolution, EngravedPagesAreOfferedTheirOwnResolution)
{
  const std::pair<const char*, int> pages[] = {
      {"pages/piano-arpeggios.150dpi.tif", 150}, {"pages/piano-arpeggios.300dpi.tif", 300},
      {"pages/piano-arpeggios.400dpi.tif", 400}, {"pages/piano-arpeggios.600dpi.tif", 600},
      {"pages/dense-etude.150dpi.tif", 150},     {"pages/dense-etude.400dpi.tif", 400},
      {"pages/satb-chorale.300dpi.tif", 300},
  };
  for (const auto& [path, dpi] : pages) {
    SCOPED_TRACE(path);
    CGearImage page;
    ASSERT_EQ(page.LoadFile(kvtest::FixturePath(path).c_str(), 1), 0);
    page.SetResolution(72, 72);
    page.RunsToDIB();
    EXPECT_EQ(LikelyPageDpi(page.GetDIB()), dpi);
  }
  EXPECT_EQ(LikelyPageDpi(WhitePage(800, 1000).Dib()), 0);
  // Staves 30 rows apart on a strip that is no whole sheet: 30 / 1.75 mm.
  EXPECT_EQ(LikelyPageDpi(StaffPage(2400, 1200, 30).Dib()), 440);
}

TEST(PageSkew, MeasuresTurnedStavesAcrossTheRange)
{
  // Staves with blobs between them (note heads, text) that add ink rows of
  // their own.
  Image page = StaffPage(1700, 2200, 18);
  for (int32_t y = 200; y < 2000; y += 90)
    for (int32_t x = 150 + (y % 7) * 40; x < 1550; x += 230)
      for (int dy = 0; dy < 14; ++dy) HorizontalLine(page, y + dy, x, x + 18, 1);
  for (double angle : {-3.0, -1.5, -0.3, 0.45, 1.5, 2.0, 3.0, 4.5}) {
    SCOPED_TRACE(angle);
    Image turned = page;
    ImagingErrorList errors;
    ASSERT_TRUE(kv::RotateByAngle(turned, angle, kv::RotateMode::KeepSize, errors));
    EXPECT_NEAR(MeasurePageSkew(turned.Dib()), -angle, 0.05);
  }
  EXPECT_EQ(MeasurePageSkew(page.Dib()), 0.0);
}

TEST(PageSkew, RecognitionPagesAreTurnedOnlyWhenTheyAreSkewed)
{
  Image page = StaffPage(1200, 1600, 14);
  page.SetResolution(300, 300);
  EXPECT_FALSE(DeskewedRecognitionPage(page));
  EXPECT_FALSE(DeskewedRecognitionPage(WhitePage(900, 700)));
  EXPECT_FALSE(DeskewedRecognitionPage(Image()));
  EXPECT_EQ(MeasurePageSkew(WhitePage(900, 700).Dib()), 0.0);
  EXPECT_EQ(MeasurePageSkew(WhitePage(20, 20).Dib()), 0.0);

  Image turned = page;
  ImagingErrorList errors;
  ASSERT_TRUE(kv::RotateByAngle(turned, -2.2, kv::RotateMode::KeepSize, errors));
  const std::optional<Image> level = DeskewedRecognitionPage(turned);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->Width(), 1200);
  EXPECT_EQ(level->Height(), 1600);
  EXPECT_EQ(level->DpiX(), 300);
  EXPECT_NEAR(MeasurePageSkew(level->Dib()), 0.0, 0.03);
  EXPECT_FALSE(DeskewedRecognitionPage(*level));
}

// Sheets from a document feeder lie each its own way: every one is
// levelled by its own estimate, a blank sheet is left alone.
TEST(FeederPages, EachPageIsLevelledByItsOwnAngle)
{
  const Image level = StaffPage(1200, 1600, 14);
  std::vector<Image> pages;
  for (double angle : {2.0, -1.2, 0.0}) {
    Image page = level;
    ImagingErrorList errors;
    ASSERT_TRUE(kv::RotateByAngle(page, angle, kv::RotateMode::KeepSize, errors));
    pages.push_back(std::move(page));
  }
  pages.push_back(WhitePage(1200, 1600));
  const Image blank = pages.back();
  DeskewAcquiredPages(pages, 300);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].Width(), 1200);
    EXPECT_NEAR(MeasurePageSkew(pages[i].Dib()), 0.0, 0.15);
  }
  EXPECT_TRUE(pages[3] == blank);
}

TEST(ContentBox, FindsTheInkedAreaAndNeedsSevenRowsForAnEdge)
{
  Image page = WhitePage(160, 120);
  // A textured block (half the pixels black) at columns 40..103, rows 30..79.
  for (int32_t y = 30; y < 80; ++y)
    for (int32_t x = 40; x < 104; ++x)
      if ((x + y) % 2)
        page.SetPixel(x, y, 0);
  // One printed row far below: not an edge on its own.
  HorizontalLine(page, 100, 40, 104, 1);
  GearRect rect{0, 0, 160, 120};
  ASSERT_EQ(FindContentBox(rect, page.Dib()), 1);
  EXPECT_EQ(rect, (GearRect{40, 36, 96, 73}));

  GearRect empty{0, 0, 160, 120};
  EXPECT_EQ(FindContentBox(empty, WhitePage(160, 120).Dib()), 0);
  EXPECT_EQ(empty, (GearRect{0, 0, 160, 120}));

  GearRect crop;
  EXPECT_TRUE(AutoCropContentBox(page.Dib(), &crop));
  EXPECT_EQ(crop.left, 40 - 3);  // margin: 120 / 32
}

}  // namespace
