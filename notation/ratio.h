// The zoom ratio of a view: view pixels = score units x numerator /
// denominator, rounded half away from zero (so negative positions mirror
// positive ones). Products are taken in 64 bits and results saturate at the
// int range. Numerator equal to denominator means no zoom. A ratio with a
// zero term scales nothing (values pass unchanged): a zoom of 0 would lose
// every position, and its inverse would divide by zero.
#pragma once

#include <cstdint>

#include "platform/core/painter.h"
#include "score/rect16.h"

class CRatio {
 public:
  CRatio() = default;
  CRatio(int numerator, int denominator) : m_nNum(numerator), m_nDen(denominator) {}

  int Numerator() const { return m_nNum; }
  int Denominator() const { return m_nDen; }
  bool IsIdentity() const { return m_nNum == m_nDen || m_nNum == 0 || m_nDen == 0; }

  int Scale(int value) const;
  int Unscale(int value) const;
  kv::Point ScalePoint(kv::Point p) const { return {Scale(p.x), Scale(p.y)}; }
  RECT ScaleRect(const RECT& r) const;
  RECT UnscaleRect(const RECT& r) const;

 private:
  int m_nNum = 1;
  int m_nDen = 1;
};
