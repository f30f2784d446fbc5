// One entry of a score's tempo list and its 10-byte stored form.
#pragma once

#include <cstddef>
#include <cstdint>

/// Stored little-endian, 10 bytes, no padding: measure (i16, from 1), offset
/// in the measure (u32, 1/384 quarter note), tempo (i16, 20..300 bpm), flags
/// (u16, high byte 0).
struct TEMPOENTRY {
  static constexpr size_t kMeasure = 0;
  static constexpr size_t kOffset = 2;
  static constexpr size_t kValue = 6;
  static constexpr size_t kFlags = 8;
  static constexpr int kStoredSize = 10;
  // Low byte of the flags.
  static constexpr uint16_t kOriginMask = 0x03;  // 0 stored, 1 ramp step, 2 single marking
  static constexpr uint16_t kOriginStep = 1;
  static constexpr uint16_t kOriginMarking = 2;
  static constexpr uint16_t kEditedBit = 0x04;
  static constexpr int kPartShift = 3;  // bits 3-6: low four bits of the part number
  static constexpr uint16_t kSignBit = 0x80;

  int16_t nMeasure = 0;
  uint32_t dX = 0;
  int16_t nValue = 0;
  uint16_t bFlags = 0;
  // Not stored: the whole part number of a derived entry (the flags keep only
  // its low four bits).
  int16_t part = 0;

  int Origin() const { return bFlags & kOriginMask; }
  bool IsStored() const { return Origin() == 0; }
  bool HasSign() const { return (bFlags & kSignBit) != 0; }

  static TEMPOENTRY Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;
};
