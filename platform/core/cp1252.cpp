/*
 * Converts text one character at a time in both directions, with kHigh as the single table for the
 * bytes that differ from Latin-1. Going to UTF-8, each byte becomes a code point and then one to
 * three bytes. Coming back, each sequence is decoded strictly and searched for in the same table,
 * so the two directions cannot disagree.
 */
#include "platform/core/cp1252.h"

namespace kv {
namespace {

// 0x80..0x9F; the undefined bytes map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough, as kHigh holds nothing above 0xFFFF: 0x20AC becomes E2 82 AC.
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

int FromCodePoint(char32_t cp)
{
  // These ranges have the same number in both encodings. 0x80 to 0x9F must go through the table,
  // where U+20AC is found at index 0 and gives byte 0x80.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
    return int(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp)
      return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is
// malformed (overlong, surrogate, beyond U+10FFFF or cut short).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp)
{
  uint8_t b = uint8_t(text[i]);
  size_t len;
  char32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size())
    return 0;
  for (size_t k = 1; k < len; ++k) {
    uint8_t c = uint8_t(text[i + k]);
    if ((c & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below the 0x80 a
  // two-byte sequence must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace

char32_t Cp1252ToCodePoint(uint8_t byte)
{
  return byte >= 0x80 && byte < 0xA0 ? char32_t(kHigh[byte - 0x80]) : char32_t(byte);
}

std::string Cp1252ToUtf8(std::string_view bytes)
{
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, Cp1252ToCodePoint(uint8_t(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement, bool* lossless)
{
  std::string out;
  out.reserve(text.size());
  bool exact = true;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = DecodeUtf8(text, i, cp);
    int byte = len ? FromCodePoint(cp) : -1;
    if (byte < 0) {
      out += replacement;
      exact = false;
    } else {
      out += char(byte);
    }
    // A malformed sequence advances one byte, so decoding resumes at the next possible lead byte
    // and the loop always ends. A trailing E2 82 yields two replacements.
    i += len ? len : 1;
  }
  if (lossless)
    *lossless = exact;
  return out;
}

}  // namespace kv
