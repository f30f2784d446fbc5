/*
 * Checks each request against the bytes left before touching the buffer; a failure leaves the
 * position alone and makes later calls fail too.
 */
#include "platform/core/bytes.h"

#include <algorithm>

namespace kv {

std::string FourCCText(uint32_t tag)
{
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xff);
    text[i] = (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return text;
}

bool ByteReader::Seek(size_t pos)
{
  // The position just past the last byte is allowed. Seeking back does not revive a failed reader.
  if (m_failed || pos > m_data.size()) {
    m_failed = true;
    return false;
  }
  m_pos = pos;
  return true;
}

bool ByteReader::Skip(size_t count)
{
  if (m_failed || count > Remaining()) {
    m_failed = true;
    return false;
  }
  m_pos += count;
  return true;
}

bool ByteReader::ReadBytes(void* out, size_t count)
{
  if (m_failed || count > Remaining()) {
    m_failed = true;
    return false;
  }
  if (count)
    std::memcpy(out, m_data.data() + m_pos, count);
  m_pos += count;
  return true;
}

std::span<const uint8_t> ByteReader::Take(size_t count)
{
  if (m_failed || count > Remaining()) {
    m_failed = true;
    return {};
  }
  auto view = m_data.subspan(m_pos, count);
  m_pos += count;
  return view;
}

bool ByteReader::ReadCString(std::string& out, size_t maxLength)
{
  if (m_failed) return false;
  // One byte more than maxLength leaves room for the NUL: with a limit of 4, "abcd" and its NUL
  // pass. On failure, out is untouched.
  size_t limit = std::min(Remaining(), maxLength + 1);
  for (size_t i = 0; i < limit; ++i) {
    if (m_data[m_pos + i] == 0) {
      out.assign(reinterpret_cast<const char*>(m_data.data() + m_pos), i);
      m_pos += i + 1;
      return true;
    }
  }
  m_failed = true;
  return false;
}

}  // namespace kv
