// Builds Standard MIDI File bytes by hand for tests: header, track chunks of
// raw event bytes, unknown chunks and the RMID wrapper.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

using SmfBytes = std::vector<uint8_t>;

class SmfBuilder {
 public:
  SmfBuilder& Header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6)
  {
    Tag("MThd");
    BE32(length);
    BE16(format);
    BE16(tracks);
    BE16(division);
    for (uint32_t i = 6; i < length; ++i) m_bytes.push_back(0);
    return *this;
  }
  // A chunk with the given bytes; statedLength overrides the length field.
  SmfBuilder& Chunk(const char* tag, const SmfBytes& data, int64_t statedLength = -1)
  {
    Tag(tag);
    BE32(uint32_t(statedLength >= 0 ? statedLength : int64_t(data.size())));
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    return *this;
  }
  SmfBuilder& Track(const SmfBytes& events, int64_t statedLength = -1)
  {
    return Chunk("MTrk", events, statedLength);
  }
  SmfBytes Bytes() const { return m_bytes; }
  // The file wrapped in RIFF "RMID" / "data".
  SmfBytes Rmid() const
  {
    SmfBytes out;
    auto tag = [&](const char* t) {
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
    };
    auto le32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    size_t pad = m_bytes.size() & 1;
    tag("RIFF");
    le32(uint32_t(4 + 8 + m_bytes.size() + pad));
    tag("RMID");
    tag("data");
    le32(uint32_t(m_bytes.size() + pad));
    out.insert(out.end(), m_bytes.begin(), m_bytes.end());
    if (pad)
      out.push_back(0);
    return out;
  }

 private:
  void Tag(const char* tag)
  {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(tag[i]));
  }
  void BE16(uint16_t v)
  {
    m_bytes.push_back(uint8_t(v >> 8));
    m_bytes.push_back(uint8_t(v));
  }
  void BE32(uint32_t v)
  {
    for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(uint8_t(v >> shift));
  }
  SmfBytes m_bytes;
};

inline SmfBytes Concat(std::initializer_list<SmfBytes> parts)
{
  SmfBytes out;
  for (const SmfBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline SmfBytes Text(const std::string& text)
{
  return SmfBytes(text.begin(), text.end());
}

}  // namespace kvtest
