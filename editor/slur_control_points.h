// Control points of tie and slur curves from their two end points: the
// cubic's inner points lie on the way to an apex 0.4 of the chord's length
// off its middle, on the left of the direction start -> end (above the chord
// when the start is the left end), pulled in more the longer the curve
// (notation/bezier.h). Coordinates are staff pixels.
#pragma once

/// cpA is the control point next to (xa, ya), cpB the one next to (xb, yb).
/// below chooses the side of the bulge; tie the flatter tie shape.
void GetSlurControlPoints(int xa, int ya, int xb, int yb, bool below, int cpA[2], int cpB[2], bool tie);
