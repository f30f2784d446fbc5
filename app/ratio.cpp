#include "app/ratio.h"

#include <algorithm>
#include <limits>

namespace app {

namespace {

int32_t Saturate(int64_t value)
{
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

// (value * multiplier + divisor / 2) / divisor, truncated toward zero.
int32_t MulDivHalf(int32_t value, int32_t multiplier, int32_t divisor)
{
  if (divisor == 0)
    return value;
  return Saturate((int64_t(value) * multiplier + divisor / 2) / divisor);
}

// Origin and size are scaled apart: equal sizes stay equal wherever they lie.
void ScaleRectBy(RatioRect& rect, int32_t multiplier, int32_t divisor)
{
  const int32_t width = MulDivHalf(Saturate(int64_t(rect.right) - rect.left), multiplier, divisor);
  const int32_t height = MulDivHalf(Saturate(int64_t(rect.bottom) - rect.top), multiplier, divisor);
  rect.left = MulDivHalf(rect.left, multiplier, divisor);
  rect.top = MulDivHalf(rect.top, multiplier, divisor);
  rect.right = Saturate(int64_t(rect.left) + width);
  rect.bottom = Saturate(int64_t(rect.top) + height);
}

}  // namespace

CRatio::CRatio(int32_t numerator, int32_t denominator)
    : m_numerator(numerator), m_denominator(denominator == 0 ? 1 : denominator)
{
}

int32_t CRatio::Scale(int32_t value) const
{
  return MulDivHalf(value, m_numerator, m_denominator);
}

// A zero numerator (zoom 0) would divide by zero: the value is kept.
int32_t CRatio::Unscale(int32_t value) const
{
  return MulDivHalf(value, m_denominator, m_numerator);
}

void CRatio::ScalePoint(int32_t& x, int32_t& y) const
{
  x = Scale(x);
  y = Scale(y);
}

void CRatio::UnscalePoint(int32_t& x, int32_t& y) const
{
  x = Unscale(x);
  y = Unscale(y);
}

void CRatio::ScaleRect(RatioRect& rect) const
{
  ScaleRectBy(rect, m_numerator, m_denominator);
}

void CRatio::UnscaleRect(RatioRect& rect) const
{
  ScaleRectBy(rect, m_denominator, m_numerator);
}

}  // namespace app
