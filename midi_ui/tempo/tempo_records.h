// The fields of staff records that the tempo list reads, bounded by each
// record's length byte: a field past the end of a short record reads as 0.
#pragma once

#include <cstdint>

#include "platform/core/bytes.h"
#include "score/rect16.h"

class TempoRecordView {
 public:
  static constexpr int kLength = 4;
  static constexpr int kRect = 8;
  static constexpr int kSpanStart = 10;  // '^' records: u16 link of the line start
  static constexpr int kKindData = 16;
  static constexpr int kBarLink = 16;         // "barl": u16 link number
  static constexpr int kBarNumber = 20;       // "barl": i16, |n| the measure begun
  static constexpr int kBarLength = 26;       // "barl": u32, 1/384 quarter note
  static constexpr int kBarMeter = 30;        // "barl": u16 time-signature code in force
  static constexpr int kChordOffset = 18;     // "vrte": u32 offset in the measure
  static constexpr int kMeterNumerator = 18;  // "tmsg": byte (0 symbol form)
  static constexpr int kMeterDenominator = 19;
  static constexpr int kTempoWord = 16;  // "temp": byte code
  static constexpr int kLineLink = 16;   // "ritt", "acct": u16 link number
  static constexpr int kLineKind = 20;   // "acct": u16, 4 accelerando, 8 decel.

  explicit TempoRecordView(const uint8_t* record) : m_p(record) {}
  const uint8_t* Bytes() const { return m_p; }
  int Length() const { return m_p[kLength]; }
  Rect16 Rect() const { return Has(kRect, 8) ? Rect16::Load(m_p + kRect) : Rect16{}; }
  int BarLink() const { return U16(kBarLink); }
  int BarNumber() const { return Has(kBarNumber, 2) ? kv::LoadI16LE(m_p, kBarNumber) : 0; }
  uint32_t BarLength() const { return Has(kBarLength, 4) ? kv::LoadU32LE(m_p, kBarLength) : 0; }
  int BarMeter() const { return U16(kBarMeter); }
  uint32_t ChordOffset() const { return Has(kChordOffset, 4) ? kv::LoadU32LE(m_p, kChordOffset) : 0; }
  int MeterCode() const { return Byte(kMeterNumerator) * 256 + Byte(kMeterDenominator); }
  int TempoWord() const { return Byte(kTempoWord); }
  int LineLink() const { return U16(kLineLink); }
  int LineKind() const { return U16(kLineKind); }
  int SpanStart() const { return U16(kSpanStart); }

 private:
  bool Has(int offset, int size) const { return Length() >= offset + size; }
  int Byte(int offset) const { return Has(offset, 1) ? m_p[offset] : 0; }
  int U16(int offset) const { return Has(offset, 2) ? kv::LoadU16LE(m_p, size_t(offset)) : 0; }

  const uint8_t* m_p;
};
