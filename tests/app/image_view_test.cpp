/*
 * Checks how the image window maps a page to the screen: zoom steps, fitting, scrolling and the
 * choice of page. The tests build a document from generated pages, show a real window on it and
 * wait until it is exposed, because the zoom and scroll results depend on the viewport's actual
 * size. Positions are then compared through ImageToWindow, and two tests also grab the viewport to
 * look at the pixels drawn.
 */
#include "imaging_ui/image_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <cstring>

#include "app/app_test_files.h"

namespace {

std::vector<kv::Image> BarPages(int count, int width = 400, int height = 300)
{
  std::vector<kv::Image> pages;
  for (int page = 1; page <= count; ++page) pages.push_back(apptest::BarPage(width, height, page));
  return pages;
}

// A test calls Show with a number of pages or, for a page of its own, fills the two members
// itself.
class ImageViewTest : public testing::Test {
 protected:
  // Every test starts from the default settings blocks.
  ImageViewTest() { InstallImageSettings({}); }
  void Show(int count, QSize size)
  {
    document = std::make_unique<CImageDoc>(BarPages(count));
    window = std::make_unique<CImageView>(*document);
    window->resize(size);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  std::unique_ptr<CImageDoc> document;
  // Declared last so that it is destroyed before the document it shows.
  std::unique_ptr<CImageView> window;
};

TEST_F(ImageViewTest, ZoomStepsThroughItsTableAndStopsAtTheEnds)
{
  Show(1, {300, 300});
  EXPECT_EQ(window->ZoomPercent(), 25);
  window->ZoomIn();
  EXPECT_EQ(window->ZoomPercent(), 33);
  window->ZoomOut();
  window->ZoomOut();
  EXPECT_EQ(window->ZoomPercent(), 20);
  // An index past either end is taken as the nearest one: 99 gives the last entry, 400 %, and -3
  // the first, 8 %.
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
  // The first table entry above the fitted zoom. A fit of 18.6 gives 18 and so the entry 20. This
  // needs an ascending table and a fit below its last entry, which holds for a page larger than
  // the window.
  EXPECT_EQ(window->ZoomPercent(),
            *std::upper_bound(std::begin(CImageView::kZoomPercents), std::end(CImageView::kZoomPercents),
                              int(std::floor(fitted))));
}

// The Zoom tool steps from the zoom shown: after a fit, from the fitted
// percentage, not from the table entry chosen before it. A fitted zoom past
// an end of the table stays as it is on a step further that way: zooming in
// never makes the page smaller, zooming out never larger.
TEST_F(ImageViewTest, TheZoomToolStepsFromAFittedZoom)
{
  // In a window of 300 pixels the first page fits at no more than 18.75 %, between the entries 16
  // and 20. The second fits at about 750 %, above the top entry 400, so only zooming out has a
  // step. The third fits at about 3.75 %, below the first entry 8, so only zooming in has one.
  const struct {
    QSize page;
    double fittedMin, fittedMax;
    int in, out;  // 0: the fitted zoom stays
  } cases[] = {
      {{1600, 1200}, 16, 20, 20, 16},
      {{40, 30}, 400, 1000, 0, 400},
      {{8000, 6000}, 2, 8, 8, 0},
  };
  for (const auto& c : cases) {
    std::vector<kv::Image> pages;
    pages.push_back(apptest::BarPage(c.page.width(), c.page.height(), 1));
    document = std::make_unique<CImageDoc>(std::move(pages));
    window = std::make_unique<CImageView>(*document);
    window->resize(300, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (document->Tool() != CImageDoc::kZoomTool)  // choosing the active tool again leaves it
      document->ChooseTool(CImageDoc::kZoomTool);
    const QPoint middle = window->viewport()->rect().center();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      SCOPED_TRACE(QString("%1x%2 page, zoom %3")
                       .arg(c.page.width())
                       .arg(c.page.height())
                       .arg(button == Qt::LeftButton ? "in" : "out")
                       .toStdString());
      // Chosen before the fit so that a tool stepping from this entry, and not from the fitted
      // zoom, would end at a wrong percentage.
      window->SetZoomIndex(9);  // 100 %
      window->FitToWindow();
      ASSERT_TRUE(window->FitsWindow());
      const double fitted = window->ZoomPercent();
      ASSERT_GT(fitted, c.fittedMin);
      ASSERT_LT(fitted, c.fittedMax);
      // The width in window pixels, measured from two mapped points, so the comparison after the
      // click covers the page as shown and not only the reported percentage.
      const int pageWidth = window->ImageToWindow({c.page.width(), 0}).x() - window->ImageToWindow({0, 0}).x();
      QTest::mouseClick(window->viewport(), button, {}, middle);
      const int expected = button == Qt::LeftButton ? c.in : c.out;
      if (expected == 0) {
        EXPECT_TRUE(window->FitsWindow());
        EXPECT_EQ(window->ZoomPercent(), fitted);
      } else {
        EXPECT_FALSE(window->FitsWindow());
        EXPECT_EQ(window->ZoomPercent(), expected);
      }
      const int shownWidth = window->ImageToWindow({c.page.width(), 0}).x() - window->ImageToWindow({0, 0}).x();
      if (button == Qt::LeftButton)
        EXPECT_GE(shownWidth, pageWidth);
      else
        EXPECT_LE(shownWidth, pageWidth);
    }
  }
}

TEST_F(ImageViewTest, FitShowsTheWholePageAndFollowsTheWindowSize)
{
  Show(1, {500, 500});
  window->FitToWindow();
  QApplication::processEvents();
  const QSize viewport = window->viewport()->size();
  // The tighter of the two directions sets the zoom, so the whole page fits.
  const double expected = 100.0 * std::min(viewport.width() / 400.0, viewport.height() / 300.0);
  EXPECT_NEAR(window->ZoomPercent(), expected, 1e-6);
  QImage picture = window->viewport()->grab().toImage();
  picture.save(QString("%1/app-image-fit.png").arg(KV_BUILD_DIR));
  // The whole page is inside the window; its bar spans x 20..379 and rows
  // 40..47.
  const QRect page(window->ImageToWindow({0, 0}), window->ImageToWindow({399, 299}));
  EXPECT_TRUE(window->viewport()->rect().contains(page));
  const int y = window->ImageToWindow({0, 44}).y();
  int dark = 0;
  for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
  // The bar is 360 columns wide, scaled by the zoom. The tolerance of 3 covers rounding and
  // blended pixels at its ends.
  EXPECT_NEAR(dark, 360 * expected / 100, 3);

  // Now the width is the tighter side, so the zoom must follow it alone.
  window->resize(260, 500);
  QApplication::processEvents();
  EXPECT_TRUE(window->FitsWindow());
  EXPECT_NEAR(window->ZoomPercent(), 100.0 * window->viewport()->width() / 400.0, 1e-6);
}

TEST_F(ImageViewTest, SmallZoomsKeepThinLinesVisibleAsGrey)
{
  // One-pixel lines 4 rows apart: a reduction to 25 % that dropped rows
  // would lose most of them.
  kv::ImagingErrorList errors;
  auto page = kv::Image::Create(400, 400, 1, errors);
  ASSERT_TRUE(page);
  // Sets each bit, which makes the one-bit page white before the black rows are drawn.
  std::memset(page->Bits(), 0xFF, page->ByteSize());
  // Starting at row 2 matters: a reduction that kept only rows 0, 4, 8 and so on would find no
  // line at all.
  for (int y = 2; y < 400; y += 4)
    for (int x = 0; x < 400; ++x) page->SetPixel(x, y, 0);
  std::vector<kv::Image> pages;
  pages.push_back(std::move(*page));
  document = std::make_unique<CImageDoc>(std::move(pages));
  window = std::make_unique<CImageView>(*document);
  window->resize(300, 300);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_EQ(window->ZoomPercent(), 25);
  const QImage picture = window->viewport()->grab().toImage();
  for (int row = 40; row < 360; row += 40) {
    const QPoint shown = window->ImageToWindow({200, row});
    const int grey = qGray(picture.pixel(shown));
    // One row in four is black, so averaging gives about 191 of 255. The limits reject both a lost
    // line, which would be white, and a solid black one.
    EXPECT_GT(grey, 100) << row;
    EXPECT_LT(grey, 250) << row;
  }
}

TEST_F(ImageViewTest, TheScrollBarsMoveAnEnlargedPage)
{
  Show(1, {300, 300});
  window->SetZoomIndex(11);  // 400 %: 1600 x 1200 pixels
  QScrollBar* across = window->horizontalScrollBar();
  QScrollBar* down = window->verticalScrollBar();
  EXPECT_EQ(across->maximum(), 1600 - window->viewport()->width());
  EXPECT_EQ(down->maximum(), 1200 - window->viewport()->height());
  across->setValue(across->maximum());
  down->setValue(down->maximum());
  // The page's bottom-right pixel now ends at the window's bottom-right.
  const QPoint corner = window->ImageToWindow({400, 300});
  EXPECT_EQ(corner, QPoint(window->viewport()->width(), window->viewport()->height()));
  // Zooming out keeps the page point at the middle of the window there.
  across->setValue(600);
  // Far enough from the ends that the smaller page can still be scrolled to keep its middle.
  down->setValue(500);
  const QPoint middle = window->viewport()->rect().center();
  const QPoint before = window->ImageToWindow({200, 160});
  window->ZoomOut();
  EXPECT_EQ(window->ZoomPercent(), 200);
  const QPoint after = window->ImageToWindow({200, 160});
  // From 400 % to 200 % the distance of a page point from the middle halves; 2 pixels are allowed
  // for rounding.
  EXPECT_NEAR(after.x() - middle.x(), (before.x() - middle.x()) / 2.0, 2);
  EXPECT_NEAR(after.y() - middle.y(), (before.y() - middle.y()) / 2.0, 2);
}

TEST_F(ImageViewTest, PageSelectionIsClampedToThePagesThereAre)
{
  Show(3, {300, 300});
  window->SetCurrentPage(7);
  EXPECT_EQ(window->CurrentPage(), 2);
  window->SetCurrentPage(-1);
  EXPECT_EQ(window->CurrentPage(), 0);
  // The status text counts from 1, so index 0 reads as page 1.
  EXPECT_TRUE(window->StatusText().startsWith("Page 1 / 3"));
}

}  // namespace
