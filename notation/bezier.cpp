/*
 * Shapes, draws and probes slur curves. BezierFromSlur supplies the two control points, after
 * which the curve can be drawn or searched. Drawing a band wider than one pixel, the hit test and
 * the y lookup all advance a BezierStepper point by point: the drawing turns steps into rounded
 * outline pairs, while the two lookups go through AnyStep and stop at the first step that answers.
 * No state outlives a call.
 */
#include "notation/bezier.h"

#include <algorithm>
#include <cmath>

namespace {

struct PointF {
  double x = 0;
  double y = 0;
};

// Walks B(t) in n equal steps from P0 by forward differences.
class BezierStepper {
 public:
  // Writes each axis as a t^3 + b t^2 + cc t + P0. With h = 1 / n, d1 is B(h) - B(0), d2 the
  // change of d1 from one step to the next and d3 the constant change of d2, so later points cost
  // additions only. n must not be 0.
  BezierStepper(const CurvePoints& c, int n)
  {
    const auto& p = c.pts;
    const double h = 1.0 / n;
    auto axis = [&](double p0, double p1, double p2, double p3, double& at, double& d1, double& d2, double& d3) {
      const double a = p3 - p0 + 3.0 * (p1 - p2);
      const double b = 3.0 * (p0 - 2.0 * p1 + p2);
      const double cc = 3.0 * (p1 - p0);
      at = p0;
      d1 = a * h * h * h + b * h * h + cc * h;
      d2 = 6.0 * a * h * h * h + 2.0 * b * h * h;
      d3 = 6.0 * a * h * h * h;
    };
    axis(p[0].x, p[1].x, p[2].x, p[3].x, m_at.x, m_d1.x, m_d2.x, m_d3.x);
    axis(p[0].y, p[1].y, p[2].y, p[3].y, m_at.y, m_d1.y, m_d2.y, m_d3.y);
  }
  PointF At() const { return m_at; }
  // The difference to the next point.
  PointF Delta() const { return m_d1; }
  // The order matters: each value adds the difference below it as it was before this step, so m_at
  // moves before m_d1 and m_d1 before m_d2.
  void Next()
  {
    m_at.x += m_d1.x;
    m_at.y += m_d1.y;
    m_d1.x += m_d2.x;
    m_d1.y += m_d2.y;
    m_d2.x += m_d3.x;
    m_d2.y += m_d3.y;
  }

 private:
  PointF m_at, m_d1, m_d2, m_d3;
};

// a and b may come in either order and both ends count, so neighbouring steps leave no gap at
// their shared point.
bool Between(double v, double a, double b)
{
  return (v >= a && v <= b) || (v >= b && v <= a);
}

// Moves the rounded outline points of one axis so that their distance is the
// exact distance rounded: the nearer one outward or the farther one inward.
void CorrectAxis(int& a, int& b, double exactA, double exactB, int centre)
{
  // Rounding each end on its own can miss the distance by one: 10.5 and 13.4 become 11 and 13, 2
  // apart, but their exact distance 2.9 asks for 3. With the centre at 12 both are equally near, a
  // is taken and moves outward to 10.
  const int wanted = int(std::lround(std::fabs(exactA - exactB)));
  const int have = std::abs(a - b);
  if (have == wanted)
    return;
  const bool aNearer = std::abs(a - centre) <= std::abs(b - centre);
  int& nearer = aNearer ? a : b;
  int& farther = aNearer ? b : a;
  if (have < wanted) {
    // Outward: away from the centre, or from the other point when on it.
    const int away = nearer != centre ? nearer - centre : centre - farther;
    nearer += away >= 0 ? 1 : -1;
  } else {
    farther += farther > centre ? -1 : 1;
  }
}

}  // namespace

int BezierStepCount(int width)
{
  return std::max(100, 20 * width);
}

int BezierRound(double v, double* carry)
{
  // t comes from v alone, so the carry only shifts the choice between t and t + 1.
  const double b = carry ? v + *carry : v;
  const double t = std::trunc(v);
  const double result = (t + 1.0) - b > b - t ? t : t + 1.0;
  if (carry)
    *carry = result - v;
  return int(result);
}

bool BezierFromSlur(CurvePoints& c, bool tie)
{
  // Equal ends would give a length of 0, which is a divisor below.
  if (c.IsDegenerate())
    return false;
  const kv::Point p0 = c.pts[0];
  const kv::Point p3 = c.pts[3];
  // (ex, ey) lies off the middle of the chord by 0.4 of its length, at a right angle to it. For P0
  // = (0, 0) and P3 = (200, 0) it is (100, -80).
  const double ex = (p0.x + p3.x) / 2 + BezierRound(0.4 * (p3.y - p0.y));
  const double ey = (p0.y + p3.y) / 2 - BezierRound(0.4 * (p3.x - p0.x));
  const double length = std::hypot(double(p3.x - p0.x), double(p3.y - p0.y));
  // f is how far each control point goes from its own end toward (ex, ey). In the 200 long example
  // a slur gets 0.65, capped to 0.5 below, so P1 = (50, -40) and P2 = (150, -40).
  double f = (tie ? 140.0 : 130.0) / length;
  // Squeezes the range 0.1 to 1 into 0.1 to 0.5: a tie 200 long goes from 0.7 to about 0.367. Ties
  // up to 140 long skip this and end at the 0.6 cap.
  if (tie && f > 0.1 && f < 1.0)
    f = (f - 0.1) * 0.4444444444444445 + 0.1;
  f = std::min(f, tie ? 0.6 : 0.5);
  c.pts[1] = {int(p0.x + f * (ex - p0.x)), int(p0.y + f * (ey - p0.y))};
  c.pts[2] = {int(p3.x + f * (ex - p3.x)), int(p3.y + f * (ey - p3.y))};
  return true;
}

bool DrawSlurBezier(kv::Painter* dc, const CurvePoints* c, int width, bool fill)
{
  if (!dc || !c || width <= 0 || c->IsDegenerate())
    return false;
  if (width <= 1) {
    dc->PolyBezier(c->pts);
    return true;
  }
  const int n = BezierStepCount(width);
  const double half = n / 2.0;
  BezierStepper stepper(*c, n);
  const kv::Point start = c->pts[0];
  dc->MoveTo(start);

  kv::Point lastA = start, lastB = start, lastCentre = start;
  PointF lastNormal{0, 0};
  double lastWidth = 0;
  double carry = 0;
  PointF previousDelta = stepper.Delta();
  const kv::Colour colour = dc->State().pen.colour;
  if (fill) {
    dc->Save();
    dc->SetBrush(kv::Brush{kv::BrushStyle::Solid, colour});
  }
  for (int i = 0; i <= n; ++i, stepper.Next()) {
    const PointF centre = stepper.At();
    // r is 0.25 near both ends and is held at 0.8 through the middle. With width 4 and n = 100 the
    // band is 1.25 wide up to i = 12, grows until i = 40 and stays 4 wide until i = 60.
    double r = std::max(n / 8.0, half - std::fabs(half - i)) / half;
    if (r > 0.8)
      r = 0.8;
    const double wi = 1.25 * width * r;
    // At i = n the stepper's difference points past the end of the curve, so the direction of the
    // step before is used again.
    PointF d = i < n ? stepper.Delta() : previousDelta;
    previousDelta = d;
    const double length = std::hypot(d.x, d.y);
    if (length < 0.0001)
      continue;
    const PointF normal{-d.y / length, d.x / length};
    const bool nearEnd = i >= n - 1;
    // The cross product of two unit normals is the sine of the angle between them, so 0.03 is a
    // turn of about 1.7 degrees. Until a first piece is drawn lastNormal is zero and this stays
    // false.
    const bool turned = std::fabs(normal.x * lastNormal.y - normal.y * lastNormal.x) >= 0.03;
    const bool widened = std::fabs(wi - lastWidth) >= 1.0;
    double carryTry = carry;
    const kv::Point rounded{BezierRound(centre.x), BezierRound(centre.y, &carryTry)};
    const bool moved = std::abs(rounded.x - lastCentre.x) > 1 || std::abs(rounded.y - lastCentre.y) > 1;
    // A skipped step leaves the last values alone, so small turns and widenings add up until a
    // piece is due. The final two steps pass regardless, which lets the band close on P3.
    if (!((turned || nearEnd || widened) && (moved || nearEnd)))
      continue;
    carry = carryTry;
    kv::Point a = rounded, b = rounded;
    if (i == n) {
      a = b = c->pts[3];
    } else if (wi > 0.3) {
      const PointF ea{centre.x + normal.x * wi / 2, centre.y + normal.y * wi / 2};
      const PointF eb{centre.x - normal.x * wi / 2, centre.y - normal.y * wi / 2};
      a = {BezierRound(ea.x), BezierRound(ea.y)};
      b = {BezierRound(eb.x), BezierRound(eb.y)};
      CorrectAxis(a.x, b.x, ea.x, eb.x, rounded.x);
      CorrectAxis(a.y, b.y, ea.y, eb.y, rounded.y);
    }
    if (fill) {
      // The quadrilateral between the two pairs, then the middle and centre lines.
      const kv::Point quad[] = {lastA, a, b, lastB};
      dc->Polygon(quad);
      dc->Line({(lastA.x + lastB.x) / 2, (lastA.y + lastB.y) / 2}, {(a.x + b.x) / 2, (a.y + b.y) / 2});
      dc->Line(lastCentre, rounded);
    } else {
      dc->Line(lastA, a);
      dc->Line(lastB, b);
      if (i == n)
        dc->Line(b, a);
    }
    lastA = a;
    lastB = b;
    lastCentre = i == n ? c->pts[3] : rounded;
    lastNormal = normal;
    lastWidth = wi;
  }
  if (fill)
    dc->Restore();
  return true;
}

namespace {

// Calls visit(a, b) for each step of the curve in n steps until it answers
// true; true when one did.
template <typename Visit>
bool AnyStep(const CurvePoints& c, int n, Visit visit)
{
  BezierStepper stepper(c, n);
  PointF a = stepper.At();
  for (int i = 0; i < n; ++i) {
    stepper.Next();
    const PointF b = stepper.At();
    if (visit(a, b))
      return true;
    a = b;
  }
  return false;
}

}  // namespace

bool HitTestBezier(kv::Point p, const CurvePoints& c, int tolerance)
{
  if (tolerance <= 0 || c.IsDegenerate())
    return false;
  return AnyStep(c, BezierStepCount(tolerance), [&](PointF a, PointF b) {
    if (!Between(p.x, a.x, b.x))
      return false;
    // On a step wider than one pixel the curve's y is interpolated at p.x. A narrower step is too
    // steep to divide by its width, so p also counts as hit when it lies between the two ends.
    if (std::fabs(b.x - a.x) > 1)
      return std::fabs(a.y + (p.x - a.x) / (b.x - a.x) * (b.y - a.y) - p.y) <= tolerance;
    return std::fabs(p.y - a.y) <= tolerance || std::fabs(p.y - b.y) <= tolerance || Between(p.y, a.y, b.y);
  });
}

int BezierYAtX(int x, const CurvePoints& c, int width)
{
  if (c.IsDegenerate())
    return c.pts[0].y;
  double y = c.pts[0].y;
  AnyStep(c, BezierStepCount(width), [&](PointF a, PointF b) {
    if (!Between(x, a.x, b.x))
      return false;
    y = std::fabs(b.x - a.x) > 1 ? a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y) : (a.y + b.y) / 2;
    return true;
  });
  return int(std::lround(y));
}
