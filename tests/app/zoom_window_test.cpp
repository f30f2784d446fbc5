// The zoom window: View > Zoom Window > TIFF and Zoom 2x show the page's
// scan twice as large as the score window shows it, around the point
// clicked in the score window; None hides it again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/window_placement.h"
#include "app/zoom_wnd.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_display.h"
#include "platform/core/block_table.h"
#include "platform/core/setting_access.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "support/test_paths.h"
#include "tests/app/choose_tool.h"
#include "tests/app/score_window_fixture.h"

namespace {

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

/// A point with ink of page 1 of the scan, away from its edges; null when
/// there is none.
QPoint InkPoint(const std::filesystem::path& scan)
{
  CGearImage image;
  if (image.LoadFile(scan.string().c_str(), 1) != 0)
    return {};
  const QImage page = GearImageToQImage(*image.GetImage()).convertToFormat(QImage::Format_RGB32);
  for (int y = 300; y < page.height() - 300; y += 2)
    for (int x = 300; x < page.width() - 300; x += 2)
      if (qGray(page.pixel(x, y)) < 128)
        return {x, y};
  return {};
}

class ZoomWindowTest : public apptest::ScoreWindowFixture {
 protected:
  /// Gives page 1 of view a scan, shows it in the zoom window (TIFF) and
  /// moves the pointer onto ink of the scan: that point of the scan, null
  /// when a step failed.
  QPoint TrackInkOfAScan(CEMFView& view)
  {
    const auto scan = scratch / "scan.tif";
    std::filesystem::copy_file(kvtest::FixturePath("pages/clefs-and-strokes.300dpi.tif"), scan);
    if (!view.Document().SetPageImage(0, 0, scan.string(), 1))
      return {};
    Run(283);  // TIFF
    const QPoint target = InkPoint(scan);
    if (!ZoomWnd() || !ZoomWnd()->isVisible() || target.isNull())
      return {};
    const QPoint at = ShowPagePoint(view, target.x(), target.y());
    QTest::mouseMove(view.viewport(), at + QPoint(5, 5));
    QTest::mouseMove(view.viewport(), at);
    QApplication::processEvents();
    return target;
  }
};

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

namespace {

TEST_F(ZoomWindowTest, TrackingTheMouseShowsTheScoreMagnifiedAroundThePointer)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "track.vav");
  ASSERT_NE(view, nullptr);
  Run(284);  // VAV
  Run(286);  // Zoom 2x
  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  ASSERT_TRUE(zoom->isVisible());
  ASSERT_TRUE(zoom->IsModeSet(7)) << "Mouse Track by default";
  // Before the mouse moves it shows the middle of the score window.
  EXPECT_FALSE(zoom->ZoomPoint().isNull());

  // The pointer over the first staff, moved there as a user would.
  const auto block = [](kv::BlockId id) { return kv::BlockTable::Global().Data(id); };
  const ConstPartView part(block(ConstScoreView(view->Document().Score()).Part(0)));
  const ConstSystemView system(block(ConstPageView(block(part.Page(0))).System(0)));
  const Rect16 staff = ConstStaffHeadView(block(system.Staff(0))).Rect();
  const QPoint target((staff.left + staff.right) / 3, (staff.top + staff.bottom) / 2);
  const QPoint at = ShowPagePoint(*view, target.x(), target.y());
  QTest::mouseMove(view->viewport(), at + QPoint(5, 5));
  QTest::mouseMove(view->viewport(), at);
  QApplication::processEvents();
  EXPECT_LE((zoom->ZoomPoint() - target).manhattanLength(), 2);

  // The window shows what the score window shows around the pointer, twice
  // as large.
  const QImage shown = zoom->grab().toImage().convertToFormat(QImage::Format_RGB32);
  shown.save("/tmp/zoom_window_score_2x.png");
  const QSize half = zoom->size() / 2;
  const QImage window = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage expected = window.copy(QRect(at - QPoint(half.width() / 2, half.height() / 2), half));
  expected.save("/tmp/zoom_window_score_expected.png");
  int dark = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) dark += qGray(expected.pixel(x, y)) < 128;
  ASSERT_GT(dark, 50) << "the pointer is over the staff's ink";
  EXPECT_GT(Agreement(shown.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), expected), 0.9);
}

// The zoom window clicked on takes the keyboard; its next refresh gives it
// back to the score window, so that tool letters, Space and Comma reach the
// score.
TEST_F(ZoomWindowTest, ARefreshGivesTheKeyboardBackToTheScoreWindow)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "focus.vav");
  ASSERT_NE(view, nullptr);
  Run(284);  // VAV
  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  ASSERT_TRUE(zoom->isVisible());
  zoom->activateWindow();
  zoom->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(QApplication::activeWindow() == zoom || QApplication::focusWidget() == zoom);

  QTest::mouseMove(view->viewport(), view->viewport()->rect().center() + QPoint(3, 3));
  QTest::mouseMove(view->viewport(), view->viewport()->rect().center());
  QApplication::processEvents();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused == view || view->isAncestorOf(focused)) << focused->metaObject()->className();
  EXPECT_NE(QApplication::activeWindow(), static_cast<QWidget*>(zoom));
}

// A note placed under the pointer shows in the zoom window at once, and
// Undo takes it out of the window at once: what the window last put on the
// screen is looked at, not a fresh rendering.
TEST_F(ZoomWindowTest, AnEditAndItsUndoReachTheZoomWindowAtOnce)
{
  ProgramServices services;  // as main installs them
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "edit.vav");
  ASSERT_NE(view, nullptr);
  Run(284);  // VAV
  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(zoom));
  ASSERT_TRUE(zoom->IsModeSet(7)) << "Mouse Track by default";
  kv::AppBase::Instance()->Router().Route(32834);  // Insert
  apptest::ChooseTool(16403);                      // Note 1/4

  // The empty third measure of the lower staff: its middle line.
  const QPoint target(1940, 730);
  const QPoint at = ShowPagePoint(*view, target.x(), target.y());
  QTest::mouseMove(view->viewport(), at + QPoint(5, 5));
  QTest::mouseMove(view->viewport(), at);
  QApplication::processEvents();
  ASSERT_LE((zoom->ZoomPoint() - target).manhattanLength(), 2);

  const auto onScreen = [&] {
    return zoom->screen()->grabWindow(zoom->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  // Dark pixels where the note goes: the window's middle.
  const auto ink = [&](const QImage& shown) {
    const QRect around(shown.width() / 2 - 20, shown.height() / 2 - 70, 40, 140);
    int dark = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
      for (int x = around.left(); x <= around.right(); ++x) dark += qGray(shown.pixel(x, y)) < 128;
    return dark;
  };
  const QImage empty = onScreen();
  ASSERT_EQ(empty.size(), zoom->size());
  ASSERT_GT(ink(empty), 20) << "the staff lines show";

  const auto inWindow = [&] {
    const QImage window = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return window.copy(QRect(at - QPoint(zoom->width() / 2, zoom->height() / 2), zoom->size()));
  };
  const int emptyInWindow = ink(inWindow());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  ASSERT_GT(ink(inWindow()), emptyInWindow + 100) << "the score window shows the note";
  const QImage placed = onScreen();
  placed.save("/tmp/zoom_window_placed.png");
  EXPECT_GT(ink(placed), ink(empty) + 100) << "the note's head and stem";

  Run(CEMFView::kUndoCommand);
  const QImage undone = onScreen();
  undone.save("/tmp/zoom_window_undone.png");
  EXPECT_EQ(ink(undone), ink(empty));
}

TEST_F(ZoomWindowTest, TrackingTheMouseShowsTheScanAndTheLastScoreWindowTakesTheWindowAlong)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "scan.vav");
  ASSERT_NE(view, nullptr);
  const QPoint target = TrackInkOfAScan(*view);
  ASSERT_FALSE(target.isNull());
  CZoomWnd* zoom = ZoomWnd();
  EXPECT_LE((zoom->ZoomPoint() - target).manhattanLength(), 2);
  const QImage shown = zoom->grab().toImage().convertToFormat(QImage::Format_RGB32);
  shown.save("/tmp/zoom_window_scan_track.png");
  // The scan's ink around the pointer, not the empty grey of a window
  // nobody paints.
  const QRgb grey = zoom->palette().window().color().rgb();
  int greyPixels = 0, ink = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      greyPixels += shown.pixel(x, y) == grey;
      ink += qGray(shown.pixel(x, y)) < 128;
    }
  EXPECT_LT(greyPixels, shown.width() * shown.height() / 10);
  EXPECT_GT(ink, 100);

  // Closing the last score window closes the zoom window too.
  view->Document().SetModifiedFlag(false);
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(scoreApp->GetActiveView(), nullptr);
  EXPECT_FALSE(zoom->isVisible());
}

// Closing one of two score windows takes its scan out of the zoom window,
// which at once shows what the remaining window has there (no scan).
TEST_F(ZoomWindowTest, ClosingOneOfTwoScoreWindowsTakesItsScanOutOfTheZoomWindow)
{
  ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "plain.vav"), nullptr);
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "scan.vav");
  ASSERT_NE(view, nullptr);
  const QPoint target = TrackInkOfAScan(*view);
  ASSERT_FALSE(target.isNull());
  CZoomWnd* zoom = ZoomWnd();
  // What the window shows on the screen, not a fresh painting of it.
  const auto shownInk = [zoom] {
    const QImage shown = zoom->screen()->grabWindow(zoom->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) ink += qGray(shown.pixel(x, y)) < 128;
    return ink;
  };
  ASSERT_GT(shownInk(), 100);

  view->Document().SetModifiedFlag(false);
  for (QMdiSubWindow* window : Area()->subWindowList())
    if (window->isAncestorOf(view))
      window->close();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_TRUE(zoom->isVisible());
  EXPECT_TRUE(zoom->PagePicture().isNull());
  EXPECT_EQ(shownInk(), 0);
}

TEST_F(ZoomWindowTest, ModesAndPlaceAreKeptForTheNextRunInsideTheScreen)
{
  ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "keep.vav"), nullptr);
  Run(284);  // VAV
  Run(287);  // Zoom 3x
  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  zoom->SetMode(8);  // Mouse Click
  const QRect area = GetDesktopWorkArea();
  const QRect placed(area.left() + 40, area.top() + 30, 300, 200);
  zoom->setGeometry(placed);
  QApplication::processEvents();
  const uint32_t flags = zoom->Flags();
  EXPECT_EQ(flags, 0x20204u);
  ASSERT_TRUE(frame->close());
  scoreApp.reset();

  // The next run opens it where it was, in the modes it had.
  Start();
  CZoomWnd* again = ZoomWndCreate();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, zoom);
  EXPECT_EQ(again->Flags(), flags);
  EXPECT_EQ(again->geometry(), placed);

  // A place partly off the screen is moved back, keeping its size; flags
  // that name no mode fall back to the defaults of their group.
  ASSERT_TRUE(frame->close());
  scoreApp.reset();
  kv::WriteSettingRect(297,
                       {area.right() - 100, area.bottom() - 50, area.right() + 200, area.bottom() + 150});
  kv::WriteSettingInt(296, 0x7F8003);
  Start();
  CZoomWnd* moved = ZoomWndCreate();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->geometry(), QRect(area.right() - 299, area.bottom() - 199, 300, 200));
  EXPECT_EQ(moved->Flags(), 0x10101u);
}

}  // namespace
