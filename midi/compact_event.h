// Compact events: an ordinary channel event or note half kept in its
// track's list node instead of as an object. A file of millions of events
// is read into compact entries only; the track makes the real object the
// first time anyone asks for the event (CMidiTrack::PromoteNode), and from
// then on the object is the event.
//
// Data word (64 bits; events are 16-aligned objects, so a set low bit
// tells a compact word from a pointer):
//   bit 0       1
//   bits 1..7   note flags (CMidiNoteEvent::Flags), 0 for other events
//   bits 8..15  status with the channel entry in the low nibble
//   bits 16..23 first data byte
//   bits 24..31 second data byte (0 for one-byte messages)
//   bits 32..63 absolute time in ticks (no owner)
// Node extra (32 bits):
//   bits 0..15  the partner half's node index (notes; 0 none)
//   bits 16..23 base velocity (notes)
// Everything else an object has is its default: no owner, selection or
// link id; track and index are the node's.
#pragma once

#include <cstdint>

static_assert(sizeof(void*) == 8, "compact events need 64-bit data words");

namespace compact_event {

struct Fields {
  uint8_t status = 0;  // with the channel entry
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t flags = 0;  // notes only
  int32_t time = 0;
};

constexpr uint8_t kNoteBaseVelocity = 120;  // a note object's own default

constexpr uintptr_t Encode(const Fields& fields)
{
  return uintptr_t(1) | uintptr_t(fields.flags & 0x7F) << 1 | uintptr_t(fields.status) << 8 |
         uintptr_t(fields.data1) << 16 | uintptr_t(fields.data2) << 24 |
         uintptr_t(uint32_t(fields.time)) << 32;
}

constexpr Fields Decode(uintptr_t word)
{
  Fields fields;
  fields.flags = uint8_t(word >> 1 & 0x7F);
  fields.status = uint8_t(word >> 8);
  fields.data1 = uint8_t(word >> 16);
  fields.data2 = uint8_t(word >> 24);
  fields.time = int32_t(uint32_t(word >> 32));
  return fields;
}

constexpr uint32_t Extra(uint16_t partner, uint8_t baseVelocity)
{
  return uint32_t(partner) | uint32_t(baseVelocity) << 16;
}
constexpr uint16_t Partner(uint32_t extra)
{
  return uint16_t(extra);
}
constexpr uint8_t BaseVelocity(uint32_t extra)
{
  return uint8_t(extra >> 16);
}
constexpr uint32_t WithPartner(uint32_t extra, uint16_t partner)
{
  return (extra & 0xFFFF0000u) | partner;
}

// Notes (0x80, 0x90) and the other channel messages (0xA0..0xE0) can be
// compact; SysEx, meta and system events never are.
constexpr bool IsNoteStatus(uint8_t status)
{
  return (status & 0xE0) == 0x80;
}

}  // namespace compact_event
