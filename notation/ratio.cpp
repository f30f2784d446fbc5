#include "notation/ratio.h"

#include <algorithm>
#include <limits>

namespace {

int Saturate(int64_t value)
{
  return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int MulDivRounded(int64_t value, int mul, int div)
{
  if (mul == 0 || div == 0 || mul == div)
    return Saturate(value);
  int64_t n = value * mul;
  int64_t d = div;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
  return Saturate(q);
}

// The origin and the size are scaled apart, so that equal sizes stay equal
// wherever they lie (rounding each edge would make them differ by one).
RECT ScaleOriginAndSize(const RECT& r, int mul, int div)
{
  const int left = MulDivRounded(r.left, mul, div);
  const int top = MulDivRounded(r.top, mul, div);
  const int width = MulDivRounded(int64_t(r.right) - r.left, mul, div);
  const int height = MulDivRounded(int64_t(r.bottom) - r.top, mul, div);
  return RECT{left, top, Saturate(int64_t(left) + width), Saturate(int64_t(top) + height)};
}

}  // namespace

int CRatio::Scale(int value) const
{
  return MulDivRounded(value, m_nNum, m_nDen);
}

int CRatio::Unscale(int value) const
{
  return MulDivRounded(value, m_nDen, m_nNum);
}

RECT CRatio::ScaleRect(const RECT& r) const
{
  return ScaleOriginAndSize(r, m_nNum, m_nDen);
}

RECT CRatio::UnscaleRect(const RECT& r) const
{
  return ScaleOriginAndSize(r, m_nDen, m_nNum);
}
