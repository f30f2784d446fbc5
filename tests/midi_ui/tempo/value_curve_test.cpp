/*
 * Checks the point list behind a value curve, without a score or session. Points are kept sorted
 * by x, and a lookup holds the value of the last point at or left of x, so the curve is a
 * staircase and not a sloped line. Later cases rewrite values over an x interval and copy one
 * curve into another with a different x range.
 */
#include "midi_ui/tempo/value_curve.h"

#include <gtest/gtest.h>

namespace {

// The order of the pairs is free, since AddPointAt sorts them in, but x values closer than epsilon
// would merge into one point.
CGrCtCurve CurveOf(std::initializer_list<std::pair<double, int>> points)
{
  CGrCtCurve curve;
  for (auto [x, value] : points) curve.AddPointAt(x, value, 0);
  return curve;
}

TEST(ValueCurveTest, PointsStayInXOrderAndAPointWithinEpsilonReplacesValueAndFlags)
{
  CGrCtCurve curve = CurveOf({{30, 3}, {10, 1}, {20, 2}});
  ASSERT_EQ(curve.Count(), 3);
  EXPECT_EQ(curve.GetX(0), 10);
  EXPECT_EQ(curve.GetX(2), 30);

  // The offset is half of epsilon (1/256), so the call returns the index of the existing point, 1.
  EXPECT_EQ(curve.AddPointAt(20 + 1.0 / 512, 7, 6), 1);
  EXPECT_EQ(curve.Count(), 3);
  EXPECT_EQ(curve.GetValue(1), 7);
  EXPECT_EQ(curve.GetPoint(1).flags, 6);
  EXPECT_EQ(curve.GetX(1), 20);  // the x stays

  EXPECT_EQ(curve.AddPointAt(20 + 1.0 / 256, 8, 0), 2);  // exactly epsilon away: a new point
  EXPECT_EQ(curve.Count(), 4);
  EXPECT_EQ(curve.m_bModified, 1);
}

TEST(ValueCurveTest, ValueAtLeftOfAtAndPastPointsAndOutOfRangeIndexes)
{
  CGrCtCurve empty;
  EXPECT_EQ(empty.ValueAt(5, 99), 99);
  EXPECT_EQ(empty.GetValue(0), 0);
  EXPECT_EQ(empty.GetX(-1), 0.0);
  EXPECT_EQ(empty.GetPoint(3).value, 0);

  CGrCtCurve curve = CurveOf({{10, 1}, {20, 2}});
  struct Case {
    double x;
    int expected;
  };
  for (Case c : {Case{9.99, 77}, Case{10, 1}, Case{15, 1}, Case{20, 2}, Case{1000, 2}})
    EXPECT_EQ(curve.ValueAt(c.x, 77), c.expected) << c.x;
  // With an index given, x 0 no longer selects the point; index 5 is past the end and yields the
  // fallback.
  EXPECT_EQ(curve.ValueAt(0, 77, 1), 2);
  EXPECT_EQ(curve.ValueAt(0, 77, 5), 77);

  curve.SetEditedMark(0, true);
  EXPECT_EQ(curve.GetPoint(0).flags, CGrCtCurve::kEditedBit);
  curve.SetEditedMark(0, false);
  EXPECT_EQ(curve.GetPoint(0).flags, 0);
  curve.SetEditedMark(9, true);  // out of range: nothing
}

TEST(ValueCurveTest, RampValuesRoundsOnTheLineAndReachesPointsOfANarrowInterval)
{
  CGrCtCurve curve = CurveOf({{0, 0}, {10, 0}, {25, 0}, {40, 0}, {50, 0}});
  curve.RampValues(10, 40, 100, 40);
  // 100 + (x - 10) * -60 / 30, rounded half up.
  EXPECT_EQ(curve.GetValue(0), 0);
  EXPECT_EQ(curve.GetValue(1), 100);
  EXPECT_EQ(curve.GetValue(2), 70);
  EXPECT_EQ(curve.GetValue(3), 40);
  EXPECT_EQ(curve.GetValue(4), 0);

  // Both ends at one x: the interval is widened, no division by zero.
  curve.RampValues(25, 25, 90, 10);
  // The point sits mid-interval after widening: (90 + 10) / 2 = 50.
  EXPECT_EQ(curve.GetValue(2), 50);
  curve.RampValues(25, 25 + 1.0 / 1024, 7, 7);
  EXPECT_EQ(curve.GetValue(2), 7);
  EXPECT_EQ(curve.GetValue(1), 100);

  // Both limits are inclusive: 10, 25 and 40 go, 0 and 50 stay.
  EXPECT_EQ(curve.RemoveRange(10, 40), 3);
  EXPECT_EQ(curve.Count(), 2);
}

TEST(ValueCurveTest, CopyFromRescalesIntoItsOwnXRangeAndPinsTheEnds)
{
  CGrCtCurve source = CurveOf({{110, 1}, {150, 2}, {190, 3}});
  source.SetRange(100, 200, 20, 300);
  source.m_nStartValue = 90;

  CGrCtCurve target;
  target.SetRange(0, 1000, 0, 0);
  target.CopyFrom(source);
  ASSERT_EQ(target.Count(), 3);
  // Scaling by the ranges alone would put 110 at 100 and 190 at 900; the end points are pinned to
  // 0 and 1000 instead.
  EXPECT_EQ(target.GetX(0), 0);
  EXPECT_EQ(target.GetX(1), 500);
  EXPECT_EQ(target.GetX(2), 1000);
  EXPECT_EQ(target.GetValue(2), 3);
  EXPECT_EQ(target.m_nStartValue, 90);
  EXPECT_EQ(target.MaxValue(), 300);

  // No points, or an empty x range on one side: copied as they are.
  CGrCtCurve none;
  none.SetRange(5, 5, 0, 0);
  target.CopyFrom(none);
  EXPECT_EQ(target.Count(), 0);
  CGrCtCurve flat;
  flat.SetRange(3, 3, 0, 0);
  flat.CopyFrom(source);
  EXPECT_EQ(flat.GetX(1), 150);
}

}  // namespace
