/*
 * Checks the image window at two levels: the conversion of a single page into a QImage, and the
 * zoom, fit and page selection of a shown window. The window tests build their pages in memory,
 * hand them to the window and wait until it is exposed, because fitting needs a laid-out viewport.
 * What is painted is read back by grabbing the viewport and measuring grey values, while the zoom
 * is read as a percentage of the page size.
 */
#include "imaging/image_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>

#include "app/app_test_files.h"

namespace {

std::vector<kv::Image> BarPages(int count, int width = 400, int height = 300)
{
  std::vector<kv::Image> pages;
  for (int page = 1; page <= count; ++page) pages.push_back(apptest::BarPage(width, height, page));
  return pages;
}

TEST(ImageWindow, PagesOfEveryDepthBecomeTheirColours)
{
  kv::ImagingErrorList errors;
  struct Case {
    int bitCount;
    uint32_t pixel;    // raw value written at (3, 1)
    uint32_t palette;  // colour of that palette index, when there is one
    QRgb expected;
  } cases[] = {
      {1, 0, 0, qRgb(0, 0, 0)},
      {1, 1, 0, qRgb(255, 255, 255)},
      {4, 5, 0xFF8000, qRgb(255, 128, 0)},
      {4, 6, 0x0000FF, qRgb(0, 0, 255)},
      {8, 200, 0x123456, qRgb(0x12, 0x34, 0x56)},
      {24, 0xFF0000, 0, qRgb(255, 0, 0)},
      {24, 0x0000FF, 0, qRgb(0, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, pixel " << c.pixel);
    auto image = kv::Image::Create(7, 3, c.bitCount, errors);
    ASSERT_TRUE(image);
    // The palette is filled in for 4 and 8 bits alone. The 1-bit cases leave it as Create made it,
    // so they show that 0 is black and 1 white by default.
    if (c.bitCount == 4 || c.bitCount == 8)
      image->Palette()[c.pixel] = c.palette;
    image->SetPixel(3, 1, c.pixel);
    const QImage shown = ToQImage(*image);
    ASSERT_EQ(shown.size(), QSize(7, 3));
    EXPECT_EQ(shown.pixel(3, 1), c.expected);
    // Its neighbours keep the value 0: black, or the palette's entry 0.
    EXPECT_EQ(shown.pixel(4, 1), qRgb(0, 0, 0));
  }
}

class ImageWindowTest : public testing::Test {
 protected:
  void Show(int count, QSize size)
  {
    window = std::make_unique<ImageWindow>(BarPages(count), "pages.tif");
    window->resize(size);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  std::unique_ptr<ImageWindow> window;
};

TEST_F(ImageWindowTest, ZoomStepsThroughItsTableAndStopsAtTheEnds)
{
  Show(1, {300, 300});
  EXPECT_EQ(window->ZoomPercent(), 25);
  window->ZoomIn();
  EXPECT_EQ(window->ZoomPercent(), 33);
  window->ZoomOut();
  window->ZoomOut();
  EXPECT_EQ(window->ZoomPercent(), 20);
  // An index beyond either end is clamped to the table: 99 gives the last entry, 400 %, and -3 the
  // first, 8 %. Stepping past an end changes nothing.
  window->SetZoomIndex(99);
  EXPECT_EQ(window->ZoomPercent(), 400);
  window->ZoomIn();
  EXPECT_EQ(window->ZoomPercent(), 400);
  window->SetZoomIndex(-3);
  EXPECT_EQ(window->ZoomPercent(), 8);
  window->ZoomOut();
  EXPECT_EQ(window->ZoomPercent(), 8);
  // From a fitted zoom, the next step is the next table entry.
  window->FitToWindow();
  ASSERT_TRUE(window->FitsWindow());
  const double fitted = window->ZoomPercent();
  window->ZoomIn();
  EXPECT_FALSE(window->FitsWindow());
  // upper_bound finds the first entry above the fitted zoom's whole percent. A fit of 30.4 % is
  // floored to 30, and the step goes to 33.
  EXPECT_EQ(window->ZoomPercent(),
            *std::upper_bound(std::begin(ImageWindow::kZoomPercents), std::end(ImageWindow::kZoomPercents),
                              int(std::floor(fitted))));
}

TEST_F(ImageWindowTest, FitShowsTheWholePageAndFollowsTheWindowSize)
{
  Show(1, {500, 500});
  window->FitToWindow();
  QApplication::processEvents();
  const QSize viewport = window->viewport()->size();
  // The tighter side decides the fit. In a viewport of 480 by 480, the ratios are 1.2 and 1.6, so
  // the page is shown at 120 %.
  const double expected = 100.0 * std::min(viewport.width() / 400.0, viewport.height() / 300.0);
  EXPECT_NEAR(window->ZoomPercent(), expected, 1e-6);
  QImage picture = window->viewport()->grab().toImage();
  picture.save(QString("%1/app-image-fit.png").arg(KV_BUILD_DIR));
  // The bar spans x 20..379 of 400 and rows 40..47 of the page.
  const double scale = expected / 100;
  const int y = int((40 + 4) * scale);
  int dark = 0;
  for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
  EXPECT_NEAR(dark, 360 * scale, 3);

  window->resize(260, 500);
  QApplication::processEvents();
  EXPECT_TRUE(window->FitsWindow());
  // At 260 by 500 the width is the tighter side, about 0.65 against more than 1.6, so it alone
  // sets the zoom.
  EXPECT_NEAR(window->ZoomPercent(), 100.0 * window->viewport()->width() / 400.0, 1e-6);
}

TEST_F(ImageWindowTest, SmallZoomsKeepThinLinesVisibleAsGrey)
{
  // One-pixel lines 4 rows apart: a reduction to 25 % that dropped rows
  // would lose most of them.
  kv::ImagingErrorList errors;
  auto page = kv::Image::Create(400, 400, 1, errors);
  ASSERT_TRUE(page);
  std::memset(page->Bits(), 0xFF, page->ByteSize());
  for (int y = 2; y < 400; y += 4)
    for (int x = 0; x < 400; ++x) page->SetPixel(x, y, 0);
  std::vector<kv::Image> pages;
  pages.push_back(std::move(*page));
  window = std::make_unique<ImageWindow>(std::move(pages), "lines.tif");
  window->resize(300, 300);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_EQ(window->ZoomPercent(), 25);
  const QImage picture = window->viewport()->grab().toImage();
  // At 25 % one shown row stands for four page rows, of which one is black. Averaging gives about
  // three quarters of white, near 191, whereas dropped rows would give 0 or 255.
  for (int y = 10; y < 90; y += 10) {
    const int grey = qGray(picture.pixel(50, y));
    EXPECT_GT(grey, 100) << y;
    EXPECT_LT(grey, 250) << y;
  }
}

TEST_F(ImageWindowTest, PageSelectionIsClampedToThePagesThereAre)
{
  Show(3, {300, 300});
  // Page indexes start at 0, so 7 ends at 2, the last of three, while the status text counts from
  // 1.
  window->SetCurrentPage(7);
  EXPECT_EQ(window->CurrentPage(), 2);
  window->SetCurrentPage(-1);
  EXPECT_EQ(window->CurrentPage(), 0);
  EXPECT_TRUE(window->StatusText().startsWith("Page 1 / 3"));
}

}  // namespace
