// The base of the record views. Blocks are byte images: they are copied
// whole into snapshots, swap files and clipboard data, so fields are reached
// only through views at offsets written once, in each view. Handle slots
// ("HGLOBAL" in the layouts) hold 32-bit block ids (0 = none). Pointer slots
// are kept as four zero bytes and never read. All values are little-endian.
#pragma once

#include <cstdint>

#include "platform/core/bytes.h"

/// Common access for the views: little-endian fields at named offsets. A
/// Const...View only reads; the matching ...View derives from it and adds
/// the writes, so a signature shows whether it writes.
class ConstBlockView {
 public:
  explicit ConstBlockView(const uint8_t* bytes) : m_p(bytes) {}
  explicit operator bool() const { return m_p != nullptr; }
  const uint8_t* Bytes() const { return m_p; }

 protected:
  int16_t I16(int off) const { return kv::LoadI16LE(m_p, size_t(off)); }
  uint16_t U16(int off) const { return kv::LoadU16LE(m_p, size_t(off)); }
  uint32_t U32(int off) const { return kv::LoadU32LE(m_p, size_t(off)); }
  // For the mutable views, which are only made over writable bytes.
  uint8_t* Writable() const { return const_cast<uint8_t*>(m_p); }
  void SetI16(int off, int16_t v) const { kv::StoreI16LE(Writable(), size_t(off), v); }
  void SetU16(int off, uint16_t v) const { kv::StoreU16LE(Writable(), size_t(off), v); }
  void SetU32(int off, uint32_t v) const { kv::StoreU32LE(Writable(), size_t(off), v); }

  const uint8_t* m_p;
};

/// A view that reads and writes, for records without a separate const view.
class BlockView : public ConstBlockView {
 public:
  explicit BlockView(uint8_t* bytes) : ConstBlockView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
};
