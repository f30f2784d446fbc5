// Conversion between Windows-1252 text (as stored in files) and UTF-8.
//
// All 256 bytes convert: the five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls U+0081, U+008D,
// U+008F, U+0090, U+009D and come back as the same bytes, so any byte
// string survives a round trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

/// The Unicode code point of one Windows-1252 byte.
char32_t Cp1252ToCodePoint(uint8_t byte);

/// UTF-8 text of Windows-1252 bytes.
std::string Cp1252ToUtf8(std::string_view bytes);

/// Windows-1252 bytes of UTF-8 text. A code point Windows-1252 cannot hold,
/// and each byte of malformed UTF-8, becomes replacement; *lossless (when
/// given) tells whether none was needed.
std::string Utf8ToCp1252(std::string_view text, char replacement = '?', bool* lossless = nullptr);

}  // namespace kv
