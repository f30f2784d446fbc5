// The zoom window: View > Zoom Window > TIFF and Zoom 2x show the page's
// scan twice as large as the score window shows it, around the point
// clicked in the score window; None hides it again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/zoom_wnd.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_display.h"
#include "support/demo_scores.h"
#include "support/test_paths.h"
#include "tests/app/score_window_fixture.h"

namespace {

class ZoomWindowTest : public apptest::ScoreWindowFixture {};

/// The share of pixels of two equally sized pictures that agree on dark or
/// light.
double Agreement(const QImage& a, const QImage& b)
{
  int same = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      same += (qGray(a.pixel(x, y)) < 128) == (qGray(b.pixel(x, y)) < 128);
  return double(same) / (a.width() * a.height());
}

TEST_F(ZoomWindowTest, ShowsTheScanTwiceAsLargeAroundTheClickedPoint)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "zoom.vav");
  ASSERT_NE(view, nullptr);
  const auto scan = scratch / "scan.tif";
  std::filesystem::copy_file(kvtest::FixturePath("pages/clefs-and-strokes.300dpi.tif"), scan);
  ASSERT_TRUE(view->Document().SetPageImage(0, 0, scan.string(), 1));

  view->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(scoreApp->GetActiveView(), static_cast<kv::View*>(view));
  QAction* tiff = Command(283);
  ASSERT_NE(tiff, nullptr);
  EXPECT_TRUE(tiff->isEnabled()) << tiff->text().toStdString();
  tiff->trigger();  // TIFF
  Command(286)->trigger();  // Zoom 2x
  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  ASSERT_TRUE(zoom->isVisible());
  EXPECT_EQ(zoom->GetZoomFactor(), 2);
  EXPECT_TRUE(Command(288)->isChecked());
  zoom->SetMode(8);  // Mouse Click
  EXPECT_TRUE(zoom->IsModeSet(0) && zoom->IsModeSet(4) && zoom->IsModeSet(8));

  // A point with ink of the scan: its first dark pixel away from the
  // edges.
  CGearImage image;
  ASSERT_EQ(image.LoadFile(scan.string().c_str(), 1), 0);
  const QImage page = GearImageToQImage(*image.GetImage()).convertToFormat(QImage::Format_RGB32);
  QPoint target;
  for (int y = 200; y < page.height() - 200 && target.isNull(); y += 2)
    for (int x = 200; x < page.width() - 200 && target.isNull(); x += 2)
      if (qGray(page.pixel(x, y)) < 128)
        target = QPoint(x, y);
  ASSERT_FALSE(target.isNull());
  const QPoint click = ShowPagePoint(*view, target.x(), target.y());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, click);
  QApplication::processEvents();
  EXPECT_LE((zoom->ZoomPoint() - target).manhattanLength(), 2);

  const QImage shown = zoom->grab().toImage();
  shown.save("/tmp/zoom_window_2x.png");
  const QSize half = zoom->size() / 2;
  const QImage expected = page.copy(QRect(zoom->ZoomPoint() - QPoint(half.width() / 2, half.height() / 2), half))
                              .convertToFormat(QImage::Format_RGB32);
  expected.save("/tmp/zoom_window_expected.png");
  const QImage halved = shown.scaled(half, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  int dark = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      dark += qGray(expected.pixel(x, y)) < 128;
  ASSERT_GT(dark, 50) << "the point shows ink";
  EXPECT_GT(Agreement(halved, expected), 0.95);

  Command(282)->trigger();  // None
  EXPECT_FALSE(zoom->isVisible());
}

TEST_F(ZoomWindowTest, ModesAndSourceViewsFollowTheTable)
{
  ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "zoom.vav"), nullptr);
  CZoomWnd* zoom = ZoomWndCreate();
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->Flags(), CZoomWnd::kDefaultFlags);
  zoom->SetFlags(zoom->Flags() | CZoomWnd::kSkipRefresh);
  EXPECT_EQ(zoom->SetMode(CZoomWnd::FindModeByCommand(287)), 5);
  EXPECT_EQ(zoom->Flags() & 0xFF, 4u);
  EXPECT_EQ(zoom->GetZoomFactor(), 3);
  EXPECT_EQ(zoom->SetMode(1), 1);  // a source clears a pending skip
  EXPECT_EQ(zoom->Flags(), 0x10204u);
  EXPECT_EQ(zoom->SetMode(10), -1);
  EXPECT_EQ(zoom->IsModeSet(-1), 0u);

  std::vector<std::unique_ptr<QWidget>> views;
  for (int i = 0; i < 9; ++i) {
    views.push_back(std::make_unique<QWidget>());
    zoom->AddSourceView(views.back().get());
  }
  EXPECT_EQ(zoom->CountSourceViews(), 8);
  EXPECT_EQ(zoom->FirstSourceView(), views[8].get());
  EXPECT_EQ(zoom->RemoveSourceView(views[0].get()), 8);  // no longer listed
  EXPECT_EQ(zoom->SetSourceView(views[5].get()), 3);
  EXPECT_EQ(zoom->FirstSourceView(), views[5].get());
  EXPECT_EQ(zoom->RemoveSourceView(views[5].get()), 7);
}

}  // namespace
