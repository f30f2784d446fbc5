// Accidentals shown beside trills and ornaments.
//
// Accidental codes: 0x80 sharp, 0xC0 double sharp, 0x20 flat, 0x30 double
// flat, 0x08 natural; bit 0x04 = in parentheses. Only plain sharps, flats and
// naturals can stand beside a trill or an ornament.
#pragma once

#include <cstdint>

/// The palettes' mode bits with the Delete by Group mode (after & 0xBFF8).
inline constexpr int kDeleteByGroupMode = 0x40;
inline bool IsDeleteByGroupMode(int mode)
{
  return (mode & 0xBFF8) == kDeleteByGroupMode;
}

/// A trill record's byte 18 given an accidental: bits 3-7 kept, the low bits
/// 2 sharp, 4 flat, 6 natural, or 1 (none) for other codes and when deleting.
uint8_t TrillAccidentalByte(uint8_t byte18, int mode, int accidental);
/// An ornament byte of a stem with bits 1-3 replaced by the accidental's
/// bit (0x02 sharp, 0x04 flat, 0x08 natural; none for other codes or when deleting).
int SetOrnamentAccidentalBits(int bits, int mode, int accidental);
/// The small accidental glyph beside an ornament: 95, 97, 99 or 0.
int OrnamentAccidentalGlyph(int ornamentByte);
