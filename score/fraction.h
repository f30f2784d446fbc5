// CFraction: an unsigned rational note or measure length. Values are never
// reduced: a result keeps the common denominator its operation produced.
#pragma once

#include <cstdint>

uint32_t FractionGcd(uint32_t a, uint32_t b);
/// a * b / gcd(a, b) in 32-bit arithmetic; 0 when both are 0.
uint32_t FractionLcm(uint32_t a, uint32_t b);

class CFraction {
 public:
  CFraction(uint32_t numerator = 0, uint32_t denominator = 1) : m_num(numerator), m_den(denominator) {}

  uint32_t Numerator() const { return m_num; }
  uint32_t Denominator() const { return m_den; }

  bool IsGreater(CFraction other) const;
  bool IsLess(CFraction other) const;
  CFraction Add(CFraction other) const;
  CFraction& operator+=(CFraction other);

  /// Rewrites both to their least common denominator, in place.
  static void CommonDenominator(CFraction& x, CFraction& y);

 private:
  uint32_t m_num;
  uint32_t m_den;
};
