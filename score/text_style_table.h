// Named text styles: a style name and a Windows LOGFONTA font record, a colour
// and a flags word, kept as the 132-byte image that score files and clipboard
// data carry byte for byte.
//
// Style indexes are valid below Count(); every lookup outside that range
// answers null (or is refused) rather than reading past the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One style, as its stored bytes. Fields (little-endian):
//   0   name, 64 bytes, NUL-terminated (an unterminated name reads as 63 bytes)
//   64  LOGFONTA, 60 bytes: height int32, width +68, escapement +72,
//       orientation +76, weight +80, italic +84, underline +85, strike-out +86,
//       character set +87, output precision +88, clip precision +89,
//       quality +90, pitch and family +91, face name 32 bytes +92
//   124 colour, 0x00BBGGRR
//   128 flags; bit 0 marks a style that copied texts use
class TextStyleEntry {
 public:
  static constexpr size_t kSize = 132;
  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kNameSize = 64;
  static constexpr size_t kFontOffset = 64;
  static constexpr size_t kFontSize = 60;
  static constexpr size_t kHeightOffset = 64;
  static constexpr size_t kWidthOffset = 68;
  static constexpr size_t kWeightOffset = 80;
  static constexpr size_t kItalicOffset = 84;
  static constexpr size_t kCharSetOffset = 87;
  static constexpr size_t kFaceOffset = 92;
  static constexpr size_t kFaceSize = 32;
  static constexpr size_t kColourOffset = 124;
  static constexpr size_t kFlagsOffset = 128;
  static_assert(kFaceOffset + kFaceSize == kColourOffset);
  static_assert(kFlagsOffset + 4 == kSize);

  static constexpr uint32_t kFlagUsedByCopy = 0x1;

  TextStyleEntry() { m_bytes.fill(0); }
  // The first kSize bytes of data; a shorter span leaves the rest zero.
  static TextStyleEntry FromBytes(std::span<const uint8_t> data);

  std::string Name() const { return Text(kNameOffset, kNameSize); }
  // Cut to 63 bytes so the name stays terminated.
  void SetName(std::string_view name) { SetText(kNameOffset, kNameSize, name); }
  std::string FaceName() const { return Text(kFaceOffset, kFaceSize); }
  void SetFaceName(std::string_view face) { SetText(kFaceOffset, kFaceSize, face); }

  int32_t Height() const;  // LOGFONT height: negative = character height in pixels
  void SetHeight(int32_t height);
  int32_t Weight() const;  // 0 default, 400 normal, 700 bold
  void SetWeight(int32_t weight);
  bool Italic() const { return m_bytes[kItalicOffset] != 0; }
  void SetItalic(bool on) { m_bytes[kItalicOffset] = on ? 1 : 0; }
  uint8_t CharSet() const { return m_bytes[kCharSetOffset]; }
  void SetCharSet(uint8_t charSet) { m_bytes[kCharSetOffset] = charSet; }
  uint32_t Colour() const;
  void SetColour(uint32_t colour);
  uint32_t Flags() const;
  void SetFlags(uint32_t flags);

  std::span<const uint8_t, kSize> Bytes() const { return m_bytes; }
  std::span<uint8_t, kSize> MutableBytes() { return m_bytes; }

  bool operator==(const TextStyleEntry&) const = default;

 private:
  std::string Text(size_t offset, size_t size) const;
  void SetText(size_t offset, size_t size, std::string_view text);

  std::array<uint8_t, kSize> m_bytes;
};

// The styles of a score (one per score context) or of the clipboard (one for
// the program). A new table holds "Default" and "Lyric".
class CTextStyleTable {
 public:
  static constexpr uint8_t kDefaultCharSet = 1;  // DEFAULT_CHARSET
  static constexpr int32_t kDefaultHeight = -16;

  // The two default styles; "Lyric" takes the first voice colour of the
  // installed object services.
  CTextStyleTable();

  int Count() const { return static_cast<int>(m_entries.size()); }
  bool IsValidIndex(int index) const { return index >= 0 && index < Count(); }
  // Null for an index outside the table.
  const TextStyleEntry* At(int index) const;
  TextStyleEntry* At(int index);
  // Appends and returns the new index.
  int Add(const TextStyleEntry& entry);
  void RemoveAll() { m_entries.clear(); }
  void ResetToDefaults();

  // Replaces the table by count raw entries read from data; false, with the
  // table unchanged, when data holds fewer than count * 132 bytes.
  bool LoadRaw(std::span<const uint8_t> data, size_t count);
  // The entries as raw 132-byte images, in order.
  std::vector<uint8_t> SaveRaw() const;

 private:
  std::vector<TextStyleEntry> m_entries;
};

// The program-wide table of the clipboard code; created on first use and
// dropped by ResetClipboardTextStyles (tests, shutdown).
CTextStyleTable& ClipboardTextStyles();
void ResetClipboardTextStyles();
