// The selection tracker: which part of its rectangle a point grabs, how the
// rectangle follows the mouse, and the exclusive-or drawing that a second
// drawing removes.
#include "app/selection_tracker.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "support/recording_painter.h"

namespace {

TEST(SelectionTracker, HitTestFindsEdgesCornersAndInside)
{
  CSelectionTracker tracker({0, 0, 100, 100});
  struct Case {
    int x, y, kind;
  };
  const Case cases[] = {{50, 50, CSelectionTracker::kMove},      {-10, 50, CSelectionTracker::kLeft},
                        {110, 110, CSelectionTracker::kBottomRight}, {90, -5, CSelectionTracker::kTopRight},
                        {200, 50, CSelectionTracker::kNone},     {50, 95, CSelectionTracker::kBottom},
                        {50, 5, CSelectionTracker::kTop},        {-5, -5, CSelectionTracker::kTopLeft},
                        {5, 95, CSelectionTracker::kBottomLeft}, {95, 50, CSelectionTracker::kRight}};
  for (const Case& c : cases) EXPECT_EQ(tracker.HitTest(c.x, c.y), c.kind) << c.x << "," << c.y;

  // A narrow rectangle has no inside: all of it is edges and corners.
  CSelectionTracker narrow({0, 0, 20, 100});
  EXPECT_NE(narrow.HitTest(10, 50), CSelectionTracker::kMove);
  EXPECT_EQ(CSelectionTracker({5, 5, 5, 50}).HitTest(5, 20), CSelectionTracker::kNone);
}

TEST(SelectionTracker, TrackingMovesTheGrabbedPartAndEndNormalises)
{
  QWidget window;
  CSelectionTracker tracker;
  tracker.Begin(10, 10, &window, 0, 0);
  EXPECT_EQ(tracker.HitTest(500, 500), CSelectionTracker::kBottomRight);  // tracking
  tracker.Track(5, 3);
  EXPECT_EQ(tracker.End(), 1);
  EXPECT_EQ(tracker.Rect(), (kv::Rect{5, 3, 10, 10}));
  EXPECT_EQ(tracker.TrackingKind(), 0);

  tracker.Begin(7, 7, &window, CSelectionTracker::kMove, 0);
  tracker.Track(17, 27);
  tracker.End();
  EXPECT_EQ(tracker.Rect(), (kv::Rect{15, 23, 20, 30}));

  tracker.Begin(40, 40, nullptr, CSelectionTracker::kSegment, 0);
  tracker.Track(50, 45);
  tracker.Track(60, 30);
  EXPECT_EQ(tracker.Rect(), (kv::Rect{50, 45, 60, 30}));
  tracker.End();

  // No movement: an empty rectangle at the point.
  tracker.Begin(12, 14, &window, 0, 0);
  EXPECT_EQ(tracker.End(), 0);
  EXPECT_EQ(tracker.Rect(), (kv::Rect{12, 14, 12, 14}));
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

}  // namespace
