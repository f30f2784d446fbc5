#include "score/fraction.h"

uint32_t FractionGcd(uint32_t a, uint32_t b)
{
  // Euclid by remainders gives the same value as repeated subtraction, without
  // its run time on lopsided pairs.
  while (b != 0) {
    uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

uint32_t FractionLcm(uint32_t a, uint32_t b)
{
  uint32_t g = FractionGcd(a, b);
  return g == 0 ? 0 : a / g * b;
}

void CFraction::CommonDenominator(CFraction& x, CFraction& y)
{
  // A zero denominator has no common multiple: both stay as they are.
  if (x.m_den == 0 || y.m_den == 0)
    return;
  uint32_t l = FractionLcm(x.m_den, y.m_den);
  x.m_num *= l / x.m_den;
  y.m_num *= l / y.m_den;
  x.m_den = l;
  y.m_den = l;
}

bool CFraction::IsGreater(CFraction other) const
{
  CFraction self = *this;
  CommonDenominator(self, other);
  return self.m_num > other.m_num;
}

bool CFraction::IsLess(CFraction other) const
{
  CFraction self = *this;
  CommonDenominator(self, other);
  return self.m_num < other.m_num;
}

CFraction CFraction::Add(CFraction other) const
{
  CFraction self = *this;
  CommonDenominator(self, other);
  return CFraction(self.m_num + other.m_num, self.m_den);
}

CFraction& CFraction::operator+=(CFraction other)
{
  *this = Add(other);
  return *this;
}
