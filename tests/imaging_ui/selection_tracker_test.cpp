// The selection tracker: which part of its rectangle a point grabs, how the
// rectangle follows the mouse, the mouse held while tracking, and the
// exclusive-or drawing that a second drawing removes.
#include "imaging_ui/selection_tracker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "platform/qt/qt_painter.h"
#include "support/recording_painter.h"

namespace {

TEST(SelectionTracker, HitTestFindsEdgesCornersAndInsideWithinSixteenPixels)
{
  const CSelectionTracker tracker({0, 0, 100, 100});
  struct Case {
    int x, y, kind;
  };
  const Case cases[] = {
      {50, 50, CSelectionTracker::kMove},        {-10, 50, CSelectionTracker::kLeft},
      {110, 50, CSelectionTracker::kRight},      {95, 50, CSelectionTracker::kRight},
      {50, -5, CSelectionTracker::kTop},         {50, 5, CSelectionTracker::kTop},
      {50, 95, CSelectionTracker::kBottom},      {-5, -5, CSelectionTracker::kTopLeft},
      {110, 110, CSelectionTracker::kBottomRight}, {90, -5, CSelectionTracker::kTopRight},
      {5, 110, CSelectionTracker::kBottomLeft},  {5, 95, CSelectionTracker::kBottomLeft},
      {16, 5, CSelectionTracker::kTopLeft},  // at the inner left edge counts as the left side
      {200, 50, CSelectionTracker::kNone},       {50, -17, CSelectionTracker::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(tracker.HitTest(c.x, c.y), c.kind) << c.x << "," << c.y;

  // A band narrower or lower than 32 pixels has no inside: all of it is edges.
  EXPECT_EQ(CSelectionTracker({0, 0, 100, 20}).HitTest(50, 10), CSelectionTracker::kBottom);
  EXPECT_NE(CSelectionTracker({0, 0, 20, 100}).HitTest(10, 50), CSelectionTracker::kMove);
  // Empty, degenerate and inverted rectangles grab nothing.
  EXPECT_EQ(CSelectionTracker().HitTest(0, 0), CSelectionTracker::kNone);
  EXPECT_EQ(CSelectionTracker({5, 5, 5, 50}).HitTest(5, 20), CSelectionTracker::kNone);
  EXPECT_EQ(CSelectionTracker({100, 100, 0, 0}).HitTest(50, 50), CSelectionTracker::kNone);
}

TEST(SelectionTracker, TrackingMovesTheGrabbedPartAndEndNormalises)
{
  QWidget window;
  CSelectionTracker tracker;
  tracker.Begin(10, 10, &window, CSelectionTracker::kNone, 0);
  EXPECT_TRUE(tracker.Tracking());
  EXPECT_EQ(tracker.HitTest(500, 500), CSelectionTracker::kBottomRight);  // the kind while tracking
  tracker.Track(5, 3);
  EXPECT_EQ(tracker.End(), 1);
  EXPECT_EQ(tracker.Rect(), (kv::Rect{5, 3, 10, 10}));
  EXPECT_EQ(tracker.TrackingKind(), CSelectionTracker::kNone);

  // A move shifts the whole rectangle by the mouse's steps.
  tracker.Begin(7, 7, &window, CSelectionTracker::kMove, 0);
  tracker.Track(17, 27);
  tracker.End();
  EXPECT_EQ(tracker.Rect(), (kv::Rect{15, 23, 20, 30}));
  CSelectionTracker moved({0, 0, 40, 40});
  moved.Begin(20, 20, nullptr, CSelectionTracker::kMove, 0);
  moved.Track(25, 30);
  EXPECT_EQ(moved.Rect(), (kv::Rect{5, 10, 45, 50}));

  // A segment runs from the previous point to this one, unnormalised.
  moved.Begin(1, 1, nullptr, CSelectionTracker::kSegment, 0);
  moved.Track(4, 6);
  moved.Track(9, 2);
  EXPECT_EQ(moved.Rect(), (kv::Rect{4, 6, 9, 2}));
  moved.End();

  // No movement: an empty rectangle at the point.
  tracker.Begin(12, 14, &window, CSelectionTracker::kNone, 0);
  EXPECT_EQ(tracker.End(), 0);
  EXPECT_EQ(tracker.Rect(), (kv::Rect{12, 14, 12, 14}));
}

TEST(SelectionTracker, HoldsTheMouseFromBeginToEnd)
{
  QWidget window;
  window.resize(50, 50);
  window.show();
  CSelectionTracker tracker;
  tracker.Begin(5, 5, &window, CSelectionTracker::kNone, 0);
  EXPECT_EQ(QWidget::mouseGrabber(), &window);
  tracker.End();
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(SelectionTracker, FramesDrawByExclusiveOrAndAClippedRepaintDrawsOnlyItsEdges)
{
  CSelectionTracker tracker({10, 10, 110, 60});
  kvtest::RecordingPainter dc;
  tracker.DrawFrame(dc, nullptr);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"Polyline 10,10 110,10 110,60 10,60 10,10"}));
  EXPECT_EQ(dc.State().rasterOp, kv::RasterOp::Copy);  // put back

  // A repaint of the left half: the left edge, the left halves of the top
  // and bottom edges (one pixel on where they are cut), no right edge.
  dc.Clear();
  const kv::Rect leftHalf{0, 0, 59, 100};
  tracker.DrawFrame(dc, &leftHalf);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"MoveTo 10,10", "LineTo 61,10", "MoveTo 60,60", "LineTo 10,60",
                                                        "MoveTo 10,60", "LineTo 10,10"}));

  dc.Clear();
  CSelectionTracker({10, 10, 10, 60}).DrawFrame(dc, nullptr);
  EXPECT_TRUE(dc.DrawingOps().empty());

  // The drag frame: the same rectangle twice is one inversion (it goes);
  // a move inverts the old frame and the new one.
  dc.Clear();
  tracker.DrawDragRect(dc, &tracker.Rect());
  EXPECT_EQ(dc.OpsStartingWith("InvertRect").size(), 4u);
  dc.Clear();
  const kv::Rect before{0, 0, 50, 50};
  tracker.DrawDragRect(dc, &before);
  EXPECT_EQ(dc.OpsStartingWith("InvertRect").size(), 8u);
}

TEST(SelectionTracker, DrawingTheFrameOrLineTwiceOnPixelsRestoresThePicture)
{
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(qRgb(200, 120, 40));
  const QImage before = picture;
  const CSelectionTracker tracker({10, 5, 50, 30});
  const auto drawFrame = [&] {
    QPainter painter(&picture);
    kv::QtPainter dc(painter);
    dc.SetPen({kv::PenStyle::Solid, 1, 0xFFFFFF});  // white inverts
    tracker.DrawFrame(dc, nullptr);
  };
  drawFrame();
  EXPECT_EQ(picture.pixel(10, 20), qRgb(55, 135, 215));  // inverted
  EXPECT_EQ(picture.pixel(30, 20), qRgb(200, 120, 40));  // inside untouched
  drawFrame();
  EXPECT_EQ(picture, before);

  // The line in black shows as black on white and leaves no trace when
  // drawn again.
  picture.fill(Qt::white);
  const QImage white = picture;
  CSelectionTracker line;
  line.Begin(5, 20, nullptr, CSelectionTracker::kNewRect, 0);
  line.Track(55, 20);
  const auto drawLine = [&] {
    QPainter painter(&picture);
    kv::QtPainter dc(painter);
    line.DrawLine(dc, 3);
  };
  drawLine();
  EXPECT_EQ(picture.pixel(30, 20), qRgb(0, 0, 0));
  drawLine();
  EXPECT_EQ(picture, white);
}

}  // namespace
