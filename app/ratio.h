// CRatio: a rational scale factor (the score view keeps its zoom as percent
// over 100). Every scaling adds half the divisor before the integer
// division, so positive values round to nearest, halves up; a rectangle's
// origin and size are scaled apart, so equal sizes stay equal wherever they
// lie. Products are taken in 64 bits and the result saturates at the int
// range.
#pragma once

#include <cstdint>

// The notation subsystem has its own CRatio (notation/ratio.h) for painting;
// this one lives in namespace app until the two are folded together.
namespace app {

struct RatioRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  bool operator==(const RatioRect&) const = default;
};

class CRatio {
 public:
  CRatio() = default;
  /// A zero denominator is taken as 1.
  CRatio(int32_t numerator, int32_t denominator);

  int32_t Numerator() const { return m_numerator; }
  int32_t Denominator() const { return m_denominator; }

  int32_t Scale(int32_t value) const;
  int32_t Unscale(int32_t value) const;
  void ScalePoint(int32_t& x, int32_t& y) const;
  void UnscalePoint(int32_t& x, int32_t& y) const;
  void ScaleRect(RatioRect& rect) const;
  void UnscaleRect(RatioRect& rect) const;

 private:
  int32_t m_numerator = 1;
  int32_t m_denominator = 1;
};

}  // namespace app
