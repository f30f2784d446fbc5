/*
 * Checks slur and tie curves from their shape to their drawing. Most cases fix the two end points,
 * let BezierFromSlur fill in the two control points between them, then pass the four points to the
 * drawing, hit test or height lookup. The recording painter keeps the drawing calls as text, so
 * output is compared as strings, with y growing downward.
 */
#include "notation/bezier.h"

#include <gtest/gtest.h>

#include "support/recording_painter.h"

namespace {

// Leaves the two middle points for BezierFromSlur, which has to run before the curve's shape means
// anything.
CurvePoints Curve(kv::Point p0, kv::Point p3)
{
  CurvePoints c;
  c.pts[0] = p0;
  c.pts[3] = p3;
  return c;
}

TEST(Bezier, ControlPointsShrinkWithLengthAndFollowTheDirection)
{
  struct Case {
    const char* what;
    kv::Point p0, p3;
    bool tie;
    // The controls lie f * length / 2 in from each end and 0.4 * f * length off the chord,
    // fractions dropped: the tie of 200 has 200 * 0.3667 = 73.3, giving 36 and 29.
    kv::Point p1, p2;
  } cases[] = {
      {"slur of 260: f capped at 0.5", {0, 0}, {260, 0}, false, {65, -52}, {195, -52}},
      {"slur of 520: f 0.25", {0, 0}, {520, 0}, false, {65, -52}, {455, -52}},
      {"tie of 200: f 0.7 compressed to 0.3667", {0, 0}, {200, 0}, true, {36, -29}, {163, -29}},
      {"tie of 100: f 1.4 capped at 0.6", {0, 0}, {100, 0}, true, {30, -24}, {70, -24}},
      {"right to left bulges below", {100, 0}, {0, 0}, false, {75, 20}, {25, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurvePoints curve = Curve(c.p0, c.p3);
    ASSERT_TRUE(BezierFromSlur(curve, c.tie));
    EXPECT_EQ(curve.pts[1], c.p1);
    EXPECT_EQ(curve.pts[2], c.p2);
  }
  CurvePoints degenerate = Curve({5, 5}, {5, 5});
  EXPECT_FALSE(BezierFromSlur(degenerate, false));
}

TEST(Bezier, RoundingHalvesUpTruncatesNegativesAndCarries)
{
  EXPECT_EQ(BezierRound(2.5), 3);
  EXPECT_EQ(BezierRound(2.4), 2);
  EXPECT_EQ(BezierRound(-2.7), -2);
  EXPECT_EQ(BezierRound(0.0), 0);
  double carry = 0;
  EXPECT_EQ(BezierRound(2.6, &carry), 3);
  EXPECT_NEAR(carry, 0.4, 1e-9);
  // The new carry is the result less the argument: 3 - 2.2 = 0.8.
  EXPECT_EQ(BezierRound(2.2, &carry), 3);  // 2.2 + 0.4
  EXPECT_NEAR(carry, 0.8, 1e-9);
}

TEST(Bezier, StepsGrowWithTheWidth)
{
  // These values fit 20 steps per unit of width with a floor of 100: 8 gives 160, while 3 would
  // give only 60.
  EXPECT_EQ(BezierStepCount(1), 100);
  EXPECT_EQ(BezierStepCount(3), 100);
  EXPECT_EQ(BezierStepCount(8), 160);
}

TEST(Bezier, ThinCurvesArePlainBeziersAndDegenerateOnesAreNotDrawn)
{
  kvtest::RecordingPainter dc;
  CurvePoints c = Curve({0, 0}, {100, 0});
  ASSERT_TRUE(BezierFromSlur(c, false));
  EXPECT_TRUE(DrawSlurBezier(&dc, &c, 1, true));
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"PolyBezier 0,0 25,-20 75,-20 100,0"}));
  dc.Clear();
  EXPECT_FALSE(DrawSlurBezier(&dc, &c, 0, true));
  EXPECT_FALSE(DrawSlurBezier(nullptr, &c, 3, true));
  EXPECT_FALSE(DrawSlurBezier(&dc, nullptr, 3, true));
  CurvePoints degenerate = Curve({7, 7}, {7, 7});
  EXPECT_FALSE(DrawSlurBezier(&dc, &degenerate, 3, true));
  EXPECT_TRUE(dc.DrawingOps().empty());
}

TEST(Bezier, OutlinedBandStartsAndEndsAtTheCurveEnds)
{
  kvtest::RecordingPainter dc;
  CurvePoints c = Curve({0, 0}, {300, 0});
  ASSERT_TRUE(BezierFromSlur(c, false));
  ASSERT_TRUE(DrawSlurBezier(&dc, &c, 6, false));
  const auto lines = dc.OpsStartingWith("LineTo");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(dc.OpsStartingWith("MoveTo")[0], "MoveTo 0,0");
  EXPECT_EQ(lines.back(), "LineTo 300,0");  // the closing line ends on P3
  // Filling leaves the painter's brush as it was.
  dc.Clear();
  // A null brush set beforehand shows whether the fill puts back the caller's brush rather than
  // leaving its own.
  dc.SetBrush(kv::Brush{kv::BrushStyle::Null, 0});
  ASSERT_TRUE(DrawSlurBezier(&dc, &c, 6, true));
  EXPECT_FALSE(dc.OpsStartingWith("Polygon").empty());
  EXPECT_EQ(dc.State().brush.style, kv::BrushStyle::Null);
}

TEST(Bezier, HitTestAndYLookup)
{
  // An S curve whose middle runs almost vertically through (50, 50).
  CurvePoints s;
  s.pts = {kv::Point{0, 0}, kv::Point{100, 0}, kv::Point{0, 100}, kv::Point{100, 100}};
  EXPECT_TRUE(HitTestBezier({50, 50}, s, 1));
  EXPECT_FALSE(HitTestBezier({50, 120}, s, 3));
  // A tolerance of 0 misses even a point on the curve.
  EXPECT_FALSE(HitTestBezier({50, 50}, s, 0));
  // A nearly vertical curve: one step spans ten pixels of y at x = 50.
  CurvePoints steep;
  steep.pts = {kv::Point{50, 0}, kv::Point{51, 333}, kv::Point{49, 667}, kv::Point{50, 1000}};
  // The step's ends are near y 490 and 500, both further than 1 away, so the hit depends on the
  // height the step spans.
  EXPECT_TRUE(HitTestBezier({50, 495}, steep, 1));
  EXPECT_FALSE(HitTestBezier({50, 530}, steep, 1));

  CurvePoints slur = Curve({0, 0}, {100, 0});
  ASSERT_TRUE(BezierFromSlur(slur, false));  // controls at y = -20: apex -15
  EXPECT_TRUE(HitTestBezier({50, -15}, slur, 1));
  EXPECT_FALSE(HitTestBezier({50, -5}, slur, 2));
  EXPECT_EQ(BezierYAtX(50, slur, 1), -15);
  EXPECT_EQ(BezierYAtX(0, slur, 1), 0);
  EXPECT_EQ(BezierYAtX(150, slur, 1), 0);  // no step spans x: the start's y

  CurvePoints degenerate = Curve({3, 9}, {3, 9});
  // Coinciding ends form no curve to hit, even at their own point, while the lookup still returns
  // their y.
  EXPECT_FALSE(HitTestBezier({3, 9}, degenerate, 5));
  EXPECT_EQ(BezierYAtX(40, degenerate, 1), 9);
}

}  // namespace
