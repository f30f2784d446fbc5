// Cubic Bezier curves for ties, slurs and curved tuplet brackets, given by
// four points: start P0, control points P1 and P2, end P3. A curve whose
// start equals its end is degenerate and treated as no curve at all.
//
// Drawing, hit testing and the y lookup walk the curve in n equal steps of t
// by forward differencing, n = max(100, 20 x width) (the tolerance in place of
// the width for the hit test). Coordinates are device pixels of the painter.
#pragma once

#include <array>

#include "platform/core/painter.h"

struct CurvePoints {
  std::array<kv::Point, 4> pts{};  // P0, P1, P2, P3

  bool IsDegenerate() const { return pts[0] == pts[3]; }
};

/// Fills P1 and P2 from P0 and P3: a curve that bulges to the left of the
/// direction P0 -> P3, flatter the longer it is. False for a degenerate curve.
bool BezierFromSlur(CurvePoints& c, bool tie);
/// Rounds v (plus *carry when given) to the nearer integer, halves up, and
/// truncating toward zero for negative values; *carry becomes result - v.
int BezierRound(double v, double* carry = nullptr);
/// Draws the curve as a band thin at the ends and up to 1.25 x 0.8 x width
/// thick in the middle, filled (with the pen's colour) or outlined; a width
/// of 1 draws a plain Bezier with the pen. False when nothing was drawn.
bool DrawSlurBezier(kv::Painter* dc, const CurvePoints* c, int width, bool fill);
/// True when p lies within tolerance of the curve (vertically).
bool HitTestBezier(kv::Point p, const CurvePoints& c, int tolerance);
/// The curve's y at x (by the first step spanning x); the start's y when no
/// step spans x or the curve is degenerate.
int BezierYAtX(int x, const CurvePoints& c, int width);
/// The number of steps the walks take for a width or tolerance.
int BezierStepCount(int width);
