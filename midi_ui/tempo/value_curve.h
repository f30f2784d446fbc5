// A value curve: points (x, value, flags) kept in ascending x, with an x range
// and a value range. The tempo list projects itself onto a staff as one, and
// the graph controls draw and edit one. No window, no score.
#pragma once

#include <cstdint>
#include <vector>

/// One point. flags: bits 0-1 origin (0 user point, 1 or 2 derived from a
/// marking), bit 2 edited mark, bits 3-7 carried unchanged.
struct GRCTPOINT {
  double x = 0.0;  // staff-relative pixels for the graphs
  int32_t value = 0;
  uint8_t flags = 0;
  uint8_t spare = 0;
  int32_t paintX = 0;  // last painted pixel position
  int32_t paintY = 0;
};

class CGrCtCurve {
 public:
  static constexpr uint8_t kEditedBit = 4;
  static constexpr double kDefaultEpsilon = 1.0 / 256;

  CGrCtCurve() = default;

  void SetRange(double xFrom, double xTo, int lowest, int highest);
  /// Replaces the value and flags of a point within epsilon of the x, else
  /// inserts in x order; the point's index.
  int AddPoint(const GRCTPOINT& point);
  int AddPointAt(double x, int value, int flags);
  /// index -1: the value of the last point at or left of x, else the default;
  /// otherwise that point's value (the default when out of range).
  int ValueAt(double x, int fallback, int index = -1) const;
  int GetValue(int index) const;
  double GetX(int index) const;
  GRCTPOINT GetPoint(int index) const;
  void SetEditedMark(int index, bool on);
  /// Removes every point with from <= x <= to; the number removed.
  int RemoveRange(double xFrom, double xTo);
  /// Sets the points in [from, to] on the line between the two values.
  void RampValues(double xFrom, double xTo, int valueFrom, int valueTo);
  /// Takes the other's points (rescaled into this x range), value ranges,
  /// start value, modified flag and epsilon.
  void CopyFrom(const CGrCtCurve& other);
  void RemoveAll();

  int Count() const { return static_cast<int>(m_points.size()); }
  const std::vector<GRCTPOINT>& Points() const { return m_points; }
  double XMin() const { return m_dXMin; }
  double XMax() const { return m_dXMax; }
  int MinValue() const { return m_nMinValue; }
  int MaxValue() const { return m_nMaxValue; }

  int32_t m_bModified = 0;
  int32_t m_nStartValue = 0;  // value in force left of the first point
  double m_dEpsilon = kDefaultEpsilon;

 private:
  bool ValidIndex(int index) const { return index >= 0 && index < Count(); }

  std::vector<GRCTPOINT> m_points;
  double m_dXMin = 0.0;
  double m_dXMax = 0.0;
  int32_t m_nMinValue = 0;
  int32_t m_nMaxValue = 0;
};
