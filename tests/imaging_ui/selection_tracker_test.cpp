#include "imaging_ui/selection_tracker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

TEST(SelectionTracker, HitTestFindsEdgesAndCornersWithinSixteenPixels)
{
  const CSelectionTracker tracker(0, 0, 100, 100);
  struct Case {
    int x, y, kind;
  };
  for (const Case& c : {Case{50, 50, 1}, Case{-10, 50, 2}, Case{110, 50, 3}, Case{50, -5, 4}, Case{50, 95, 5},
                        Case{-5, -5, 6}, Case{110, 110, 7}, Case{90, -5, 8}, Case{5, 110, 9}, Case{200, 50, 0},
                        Case{50, -17, 0}})
    EXPECT_EQ(tracker.HitTest(c.x, c.y), c.kind) << c.x << "," << c.y;
  // A band lower than 32 pixels has no inside: all of it is edges.
  EXPECT_EQ(CSelectionTracker(0, 0, 100, 20).HitTest(50, 10), 5);
  EXPECT_EQ(CSelectionTracker().HitTest(0, 0), 0);
}

TEST(SelectionTracker, TrackingMovesTheGrabbedPartAndEndNormalises)
{
  CSelectionTracker tracker;
  tracker.Begin(10, 10, nullptr, CSelectionTracker::kNone, 0);
  tracker.Track(5, 3);
  EXPECT_EQ(tracker.End(), 1);
  EXPECT_EQ((std::array{tracker.left, tracker.top, tracker.right, tracker.bottom}), (std::array{5, 3, 10, 10}));
  // No movement leaves the point and reports an empty rectangle.
  tracker.Begin(7, 8, nullptr, CSelectionTracker::kNone, 0);
  EXPECT_EQ(tracker.End(), 0);
  EXPECT_EQ((std::array{tracker.left, tracker.top, tracker.right, tracker.bottom}), (std::array{7, 8, 7, 8}));
  // A move shifts the whole rectangle; a segment runs from the last point.
  CSelectionTracker moved(0, 0, 40, 40);
  moved.Begin(20, 20, nullptr, CSelectionTracker::kMove, 0);
  moved.Track(25, 30);
  EXPECT_EQ((std::array{moved.left, moved.top, moved.right, moved.bottom}), (std::array{5, 10, 45, 50}));
  moved.Begin(1, 1, nullptr, CSelectionTracker::kSegment, 0);
  moved.Track(4, 6);
  moved.Track(9, 2);
  EXPECT_EQ((std::array{moved.left, moved.top, moved.right, moved.bottom}), (std::array{4, 6, 9, 2}));
}

TEST(SelectionTracker, DrawingTheFrameTwiceRestoresThePicture)
{
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(qRgb(200, 120, 40));
  const QImage before = picture;
  const CSelectionTracker tracker(10, 5, 50, 30);
  {
    QPainter painter(&picture);
    tracker.DrawFrame(painter);
  }
  EXPECT_EQ(picture.pixel(10, 20), qRgb(55, 135, 215));  // inverted
  EXPECT_EQ(picture.pixel(30, 20), qRgb(200, 120, 40));  // inside untouched
  {
    QPainter painter(&picture);
    tracker.DrawFrame(painter);
  }
  EXPECT_EQ(picture, before);
}

}  // namespace
