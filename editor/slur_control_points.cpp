#include "editor/slur_control_points.h"

#include <algorithm>
#include <cmath>

int BezierRound(double v, double* carry)
{
  double b = carry ? v + *carry : v;
  double t = std::trunc(v);
  int result = (t + 1) - b > b - t ? int(t) : int(t) + 1;
  if (carry)
    *carry = result - v;
  return result;
}

bool BezierFromSlur(CurvePoints& c, bool tie)
{
  int64_t x0 = c.x[0], y0 = c.y[0], x3 = c.x[3], y3 = c.y[3];
  if (x0 == x3 && y0 == y3)
    return false;
  double ex = double((x0 + x3) / 2 + BezierRound(0.4 * double(y3 - y0), nullptr));
  double ey = double((y0 + y3) / 2 - BezierRound(0.4 * double(x3 - x0), nullptr));
  double length = std::sqrt(double(x3 - x0) * double(x3 - x0) + double(y3 - y0) * double(y3 - y0));
  double f = (tie ? 140.0 : 130.0) / length;
  if (tie && f > 0.1 && f < 1.0)
    f = (f - 0.1) * 0.4444444444444445 + 0.1;
  f = std::min(f, tie ? 0.6 : 0.5);
  c.x[1] = int32_t(std::trunc(double(x0) + f * (ex - double(x0))));
  c.y[1] = int32_t(std::trunc(double(y0) + f * (ey - double(y0))));
  c.x[2] = int32_t(std::trunc(double(x3) + f * (ex - double(x3))));
  c.y[2] = int32_t(std::trunc(double(y3) + f * (ey - double(y3))));
  return true;
}

void GetSlurControlPoints(int xa, int ya, int xb, int yb, bool below, int cpA[2], int cpB[2], bool tie)
{
  CurvePoints c;
  bool reversed = below ? xa < xb : xb < xa;
  if (reversed) {
    c.x[0] = xb, c.y[0] = yb, c.x[3] = xa, c.y[3] = ya;
  } else {
    c.x[0] = xa, c.y[0] = ya, c.x[3] = xb, c.y[3] = yb;
  }
  if (!BezierFromSlur(c, tie)) {
    // No curve: both control points sit on the ends.
    cpA[0] = xa, cpA[1] = ya, cpB[0] = xb, cpB[1] = yb;
    return;
  }
  int first = reversed ? 2 : 1;
  int second = reversed ? 1 : 2;
  cpA[0] = c.x[first], cpA[1] = c.y[first];
  cpB[0] = c.x[second], cpB[1] = c.y[second];
}
