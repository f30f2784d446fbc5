#include "notation/ratio.h"

#include <algorithm>
#include <limits>

namespace {

int MulDivRounded(int value, int mul, int div)
{
  if (mul == 0 || div == 0 || mul == div)
    return value;
  int64_t n = int64_t(value) * mul;
  int64_t d = div;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
  return int(std::clamp<int64_t>(q, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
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
  return RECT{Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)};
}

RECT CRatio::UnscaleRect(const RECT& r) const
{
  return RECT{Unscale(r.left), Unscale(r.top), Unscale(r.right), Unscale(r.bottom)};
}
