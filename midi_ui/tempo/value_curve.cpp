/*
 * Stores points in ascending x and reads them as steps, each value holding until the next point.
 * AddPoint inserts in order, and the early exit in ValueAt relies on that order. RemoveRange,
 * RampValues and RemoveAll raise m_bModified even when no point was affected, so a caller that
 * only loads must clear it afterwards; CopyFrom takes its source's flag instead.
 */
#include "midi_ui/tempo/value_curve.h"

#include <cmath>

void CGrCtCurve::SetRange(double xFrom, double xTo, int lowest, int highest)
{
  m_dXMin = xFrom;
  m_dXMax = xTo;
  m_nMinValue = lowest;
  m_nMaxValue = highest;
}

int CGrCtCurve::AddPoint(const GRCTPOINT& point)
{
  m_bModified = 1;
  size_t i = 0;
  for (; i < m_points.size(); ++i) {
    // The first point closer than epsilon keeps its x and takes the new value and flags. With the
    // default 1/256, a point at 10.0 absorbs 10.003, while 10.004 becomes a point of its own.
    if (std::fabs(m_points[i].x - point.x) < m_dEpsilon) {
      m_points[i].value = point.value;
      m_points[i].flags = point.flags;
      return static_cast<int>(i);
    }
    if (m_points[i].x > point.x)
      break;
  }
  m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(i), point);
  return static_cast<int>(i);
}

int CGrCtCurve::AddPointAt(double x, int value, int flags)
{
  GRCTPOINT point;
  point.x = x;
  point.value = value;
  point.flags = static_cast<uint8_t>(flags);
  return AddPoint(point);
}

int CGrCtCurve::ValueAt(double x, int fallback, int index) const
{
  if (index >= 0)
    return ValidIndex(index) ? m_points[size_t(index)].value : fallback;
  int value = fallback;
  for (const GRCTPOINT& p : m_points) {
    if (p.x > x)
      break;
    value = p.value;
  }
  return value;
}

int CGrCtCurve::GetValue(int index) const
{
  return ValidIndex(index) ? m_points[size_t(index)].value : 0;
}

double CGrCtCurve::GetX(int index) const
{
  return ValidIndex(index) ? m_points[size_t(index)].x : 0.0;
}

GRCTPOINT CGrCtCurve::GetPoint(int index) const
{
  return ValidIndex(index) ? m_points[size_t(index)] : GRCTPOINT{};
}

void CGrCtCurve::SetEditedMark(int index, bool on)
{
  if (!ValidIndex(index))
    return;
  uint8_t& flags = m_points[size_t(index)].flags;
  flags = static_cast<uint8_t>(on ? flags | kEditedBit : flags & ~kEditedBit);
  m_bModified = 1;
}

int CGrCtCurve::RemoveRange(double xFrom, double xTo)
{
  size_t before = m_points.size();
  std::erase_if(m_points, [&](const GRCTPOINT& p) { return p.x >= xFrom && p.x <= xTo; });
  m_bModified = 1;
  return static_cast<int>(before - m_points.size());
}

void CGrCtCurve::RampValues(double xFrom, double xTo, int valueFrom, int valueTo)
{
  // Two x closer than epsilon still reach the points there, and the span
  // divided by is never zero.
  if (std::fabs(xTo - xFrom) < m_dEpsilon) {
    double low = std::min(xFrom, xTo) - m_dEpsilon / 2;
    double high = std::max(xFrom, xTo) + m_dEpsilon / 2;
    xFrom = low;
    xTo = high;
  }
  for (GRCTPOINT& p : m_points) {
    // The ends must ascend: if xFrom exceeds xTo here, every point is skipped.
    if (p.x < xFrom || p.x > xTo)
      continue;
    // Adding 0.5 before truncating rounds positive results to the nearest value: a ramp from 60 to
    // 65 over x 0 to 10 gives 62 at x 3 (61.5 + 0.5).
    if (valueFrom == valueTo)
      p.value = valueFrom;
    else
      p.value = static_cast<int32_t>(
          std::trunc((p.x - xFrom) * (valueTo - valueFrom) / (xTo - xFrom) + valueFrom + 0.5));
  }
  m_bModified = 1;
}

void CGrCtCurve::CopyFrom(const CGrCtCurve& other)
{
  if (&other == this)
    return;
  m_nMinValue = other.m_nMinValue;
  m_nMaxValue = other.m_nMaxValue;
  m_bModified = other.m_bModified;
  m_nStartValue = other.m_nStartValue;
  m_dEpsilon = other.m_dEpsilon;
  m_points = other.m_points;
  // This curve keeps its own x range and the copied points are stretched into it: 25 in 0..100
  // becomes 50 in 0..200. Equal or empty ranges leave x as copied.
  double span = m_dXMax - m_dXMin;
  double otherSpan = other.m_dXMax - other.m_dXMin;
  bool rangesDiffer = m_dXMin != other.m_dXMin || m_dXMax != other.m_dXMax;
  if (!rangesDiffer || span <= 0 || otherSpan <= 0 || m_points.empty())
    return;
  for (GRCTPOINT& p : m_points) p.x = m_dXMin + (p.x - other.m_dXMin) * span / otherSpan;
  m_points.front().x = m_dXMin;
  m_points.back().x = m_dXMax;
}

void CGrCtCurve::RemoveAll()
{
  m_points.clear();
  m_bModified = 1;
}
