// Control points of tie and slur curves from their two end points: the
// cubic's inner points lie on the way to an apex 0.4 of the chord's length
// off its middle, on the left of the direction start -> end (above the chord
// when the start is the left end), pulled in more the longer the curve.
// Coordinates are staff pixels.
//
// TODO: these belong with the notation subsystem's curve helpers (drawing,
// hit test); move them there when those are built.
#pragma once

#include <cstdint>

struct CurvePoints {
  int32_t x[4] = {};  // start, first control point, second control point, end
  int32_t y[4] = {};
};

/// Rounds v, carrying the rounding error into *carry when given.
int BezierRound(double v, double* carry);
/// Fills the two control points from the start and end; false when they
/// coincide (no curve).
bool BezierFromSlur(CurvePoints& c, bool tie);
/// cpA is the control point next to (xa, ya), cpB the one next to (xb, yb).
/// below chooses the side of the bulge; tie the flatter tie shape.
void GetSlurControlPoints(int xa, int ya, int xb, int yb, bool below, int cpA[2], int cpB[2], bool tie);
