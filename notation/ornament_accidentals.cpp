/*
 * Packs an accidental code into the low bits of trill and ornament bytes and picks the glyph to
 * draw from an ornament byte. Both setters clear the old choice first, so one accidental replaces
 * another.
 */
#include "notation/ornament_accidentals.h"

uint8_t TrillAccidentalByte(uint8_t byte18, int mode, int accidental)
{
  uint8_t low = 1;
  if (!IsDeleteByGroupMode(mode)) {
    switch (accidental) {
      case 0x80:
        low = 2;
        break;
      case 0x20:
        low = 4;
        break;
      case 0x08:
        low = 6;
        break;
      default:
        break;
    }
  }
  return uint8_t((byte18 & 0xF8) | low);
}

int SetOrnamentAccidentalBits(int bits, int mode, int accidental)
{
  bits &= ~0x0E;
  if (IsDeleteByGroupMode(mode))
    return bits;
  switch (accidental) {
    case 0x80:
      return bits | 0x02;
    case 0x20:
      return bits | 0x04;
    case 0x08:
      return bits | 0x08;
    default:
      return bits;
  }
}

int OrnamentAccidentalGlyph(int ornamentByte)
{
  // The lowest set bit wins: 0x06 gives 95.
  if (ornamentByte & 0x02)
    return 95;
  if (ornamentByte & 0x04)
    return 97;
  if (ornamentByte & 0x08)
    return 99;
  return 0;
}
