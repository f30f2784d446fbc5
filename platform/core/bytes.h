// Loads and stores of little- and big-endian integers at any offset, and a
// bounded reader for file data.
//
// Records sit at odd offsets, so every access goes through memcpy; never cast
// bytes to a struct. The reader never reads past its buffer: a read that does
// not fit returns false (or 0) and sets a sticky failure flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace kv {

template <typename T>
inline T LoadLE(const void* p)
{
  static_assert(std::is_integral_v<T>);
  uint8_t b[sizeof(T)];
  std::memcpy(b, p, sizeof(T));
  std::make_unsigned_t<T> v = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    v = static_cast<std::make_unsigned_t<T>>((v << 8) | b[i]);
  return static_cast<T>(v);
}

template <typename T>
inline T LoadBE(const void* p)
{
  static_assert(std::is_integral_v<T>);
  uint8_t b[sizeof(T)];
  std::memcpy(b, p, sizeof(T));
  std::make_unsigned_t<T> v = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    v = static_cast<std::make_unsigned_t<T>>((v << 8) | b[i]);
  return static_cast<T>(v);
}

template <typename T>
inline void StoreLE(void* p, T value)
{
  static_assert(std::is_integral_v<T>);
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i)
    b[i] = static_cast<uint8_t>(v >> (8 * i));
  std::memcpy(p, b, sizeof(T));
}

template <typename T>
inline void StoreBE(void* p, T value)
{
  static_assert(std::is_integral_v<T>);
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i)
    b[sizeof(T) - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
  std::memcpy(p, b, sizeof(T));
}

// Named forms for the common widths, at a byte offset from a base.
inline uint8_t LoadU8(const void* base, size_t off) { return static_cast<const uint8_t*>(base)[off]; }
inline int8_t LoadI8(const void* base, size_t off) { return static_cast<int8_t>(LoadU8(base, off)); }
inline uint16_t LoadU16LE(const void* base, size_t off) { return LoadLE<uint16_t>(static_cast<const uint8_t*>(base) + off); }
inline int16_t LoadI16LE(const void* base, size_t off) { return LoadLE<int16_t>(static_cast<const uint8_t*>(base) + off); }
inline uint32_t LoadU32LE(const void* base, size_t off) { return LoadLE<uint32_t>(static_cast<const uint8_t*>(base) + off); }
inline int32_t LoadI32LE(const void* base, size_t off) { return LoadLE<int32_t>(static_cast<const uint8_t*>(base) + off); }
inline uint16_t LoadU16BE(const void* base, size_t off) { return LoadBE<uint16_t>(static_cast<const uint8_t*>(base) + off); }
inline int16_t LoadI16BE(const void* base, size_t off) { return LoadBE<int16_t>(static_cast<const uint8_t*>(base) + off); }
inline uint32_t LoadU32BE(const void* base, size_t off) { return LoadBE<uint32_t>(static_cast<const uint8_t*>(base) + off); }
inline int32_t LoadI32BE(const void* base, size_t off) { return LoadBE<int32_t>(static_cast<const uint8_t*>(base) + off); }

inline void StoreU8(void* base, size_t off, uint8_t v) { static_cast<uint8_t*>(base)[off] = v; }
inline void StoreI8(void* base, size_t off, int8_t v) { StoreU8(base, off, static_cast<uint8_t>(v)); }
inline void StoreU16LE(void* base, size_t off, uint16_t v) { StoreLE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreI16LE(void* base, size_t off, int16_t v) { StoreLE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreU32LE(void* base, size_t off, uint32_t v) { StoreLE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreI32LE(void* base, size_t off, int32_t v) { StoreLE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreU16BE(void* base, size_t off, uint16_t v) { StoreBE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreI16BE(void* base, size_t off, int16_t v) { StoreBE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreU32BE(void* base, size_t off, uint32_t v) { StoreBE(static_cast<uint8_t*>(base) + off, v); }
inline void StoreI32BE(void* base, size_t off, int32_t v) { StoreBE(static_cast<uint8_t*>(base) + off, v); }

/// A four-character tag as stored: its bytes in order, compared as a 32-bit
/// little-endian value ("barl" -> 'b' in the low byte).
constexpr uint32_t FourCC(const char (&tag)[5])
{
  return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 | uint32_t(uint8_t(tag[2])) << 16
       | uint32_t(uint8_t(tag[3])) << 24;
}
std::string FourCCText(uint32_t tag);

/// Reads file data front to back without ever leaving the buffer.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : m_data(data) {}
  ByteReader(const void* data, size_t size)
      : m_data(static_cast<const uint8_t*>(data), size) {}

  size_t Position() const { return m_pos; }
  size_t Size() const { return m_data.size(); }
  size_t Remaining() const { return m_data.size() - m_pos; }
  bool AtEnd() const { return m_pos >= m_data.size(); }
  /// False once any read or seek did not fit; stays false.
  bool Ok() const { return !m_failed; }
  bool Failed() const { return m_failed; }

  /// Moves to an absolute position; past the end fails and leaves the
  /// position unchanged.
  bool Seek(size_t pos);
  bool Skip(size_t count);

  bool ReadU8(uint8_t& v) { return Read(v, 1, [](const uint8_t* p) { return p[0]; }); }
  bool ReadU16LE(uint16_t& v) { return Read(v, 2, [](const uint8_t* p) { return LoadLE<uint16_t>(p); }); }
  bool ReadU32LE(uint32_t& v) { return Read(v, 4, [](const uint8_t* p) { return LoadLE<uint32_t>(p); }); }
  bool ReadU16BE(uint16_t& v) { return Read(v, 2, [](const uint8_t* p) { return LoadBE<uint16_t>(p); }); }
  bool ReadU32BE(uint32_t& v) { return Read(v, 4, [](const uint8_t* p) { return LoadBE<uint32_t>(p); }); }
  bool ReadI16LE(int16_t& v) { return Read(v, 2, [](const uint8_t* p) { return LoadLE<int16_t>(p); }); }
  bool ReadI32LE(int32_t& v) { return Read(v, 4, [](const uint8_t* p) { return LoadLE<int32_t>(p); }); }
  bool ReadI16BE(int16_t& v) { return Read(v, 2, [](const uint8_t* p) { return LoadBE<int16_t>(p); }); }
  bool ReadI32BE(int32_t& v) { return Read(v, 4, [](const uint8_t* p) { return LoadBE<int32_t>(p); }); }

  // Value forms: 0 when the read does not fit (check Ok()).
  uint8_t U8() { uint8_t v = 0; ReadU8(v); return v; }
  uint16_t U16LE() { uint16_t v = 0; ReadU16LE(v); return v; }
  uint32_t U32LE() { uint32_t v = 0; ReadU32LE(v); return v; }
  uint16_t U16BE() { uint16_t v = 0; ReadU16BE(v); return v; }
  uint32_t U32BE() { uint32_t v = 0; ReadU32BE(v); return v; }
  int16_t I16LE() { int16_t v = 0; ReadI16LE(v); return v; }
  int16_t I16BE() { int16_t v = 0; ReadI16BE(v); return v; }
  int32_t I32BE() { int32_t v = 0; ReadI32BE(v); return v; }

  /// Copies count bytes out; fails without copying when they do not fit.
  bool ReadBytes(void* out, size_t count);
  /// A view of the next count bytes, advancing; empty and failed when they do
  /// not fit.
  std::span<const uint8_t> Take(size_t count);
  /// Bytes up to (not including) a NUL within at most maxLength bytes; the NUL
  /// is consumed. Fails when no NUL is found within the limit or the buffer.
  bool ReadCString(std::string& out, size_t maxLength);

 private:
  template <typename T, typename F>
  bool Read(T& v, size_t n, F load)
  {
    if (m_failed || n > Remaining()) {
      m_failed = true;
      return false;
    }
    v = static_cast<T>(load(m_data.data() + m_pos));
    m_pos += n;
    return true;
  }

  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
  bool m_failed = false;
};

}  // namespace kv
