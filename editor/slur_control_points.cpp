/*
 * Finds the two inner control points of a slur or tie by giving its ends to BezierFromSlur in the
 * order that puts the bulge on the wanted side.
 */
#include "editor/slur_control_points.h"

#include "notation/bezier.h"

void GetSlurControlPoints(int xa, int ya, int xb, int yb, bool below, int cpA[2], int cpB[2], bool tie)
{
  CurvePoints c;
  bool reversed = below ? xa < xb : xb < xa;
  if (reversed) {
    c.pts[0] = {xb, yb}, c.pts[3] = {xa, ya};
  } else {
    c.pts[0] = {xa, ya}, c.pts[3] = {xb, yb};
  }
  if (!BezierFromSlur(c, tie)) {
    // No curve: both control points sit on the ends.
    cpA[0] = xa, cpA[1] = ya, cpB[0] = xb, cpB[1] = yb;
    return;
  }
  // Undoes the swap, so that cpA is next to (xa, ya) either way.
  const kv::Point first = c.pts[reversed ? 2 : 1];
  const kv::Point second = c.pts[reversed ? 1 : 2];
  cpA[0] = first.x, cpA[1] = first.y;
  cpB[0] = second.x, cpB[1] = second.y;
}
