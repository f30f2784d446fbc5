// CFormattedText: the texts of lyrics and text blocks while they are edited,
// measured and drawn. One byte string of at most four lines; each line
// starts with the two-byte mark 0x04 and a format byte:
//   low 4 bits  13 plain (a space follows the line in plain text),
//               14 joined to what follows (a hyphen in lyrics),
//               15 extender (no characters; "_" in plain text)
//   bit 4       the line is aligned to the left
// The score's string pools may keep the compact stored form, where each
// line starts with the single byte 1, 2 or 3 (kinds 13, 14, 15); SetText
// converts it. An empty text is the single default mark and counts as 0
// lines.
//
// Line numbers are 0-based, offsets are byte offsets in the string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formatted_text {
inline constexpr char kLineMark = 0x04;
inline constexpr char kPlainSeparator = 0x19;
inline constexpr uint8_t kKindPlain = 0x0D;
inline constexpr uint8_t kKindJoined = 0x0E;
inline constexpr uint8_t kKindExtender = 0x0F;
inline constexpr uint8_t kKindMask = 0x0F;
inline constexpr uint8_t kAlignLeftBit = 0x10;
inline constexpr int kMaxLines = 4;

/// The format of a new line: plain, aligned left while the document option
/// "Align Lyrics to the Left" is on.
uint8_t DefaultFormat();
/// format with its kind replaced (upper bits kept).
inline uint8_t WithKind(uint8_t format, uint8_t kind)
{
  return uint8_t((format & ~kKindMask) | (kind & kKindMask));
}
}  // namespace formatted_text

class CFormattedText {
 public:
  CFormattedText();
  virtual ~CFormattedText() = default;
  CFormattedText(const CFormattedText&) = default;
  CFormattedText& operator=(const CFormattedText&) = default;

  /// Null: one empty default line. A text starting with byte 1, 2 or 3 is
  /// converted from the stored form; any other is kept as it is. 1.
  int SetText(std::optional<std::string_view> text);
  const std::string& Text() const { return m_text; }
  /// The bytes for in-place edits that keep the marks (the text editor's).
  std::string& MutableText() { return m_text; }
  int Length() const { return int(m_text.size()); }

  /// Offset of the next mark at or after position (below 1 counts as 0),
  /// -1 when none; on success format gets the format byte and position the
  /// mark's offset + 2.
  int FindLineMark(uint8_t* format, int& position) const;
  /// Offset of line n's mark; the string length when there are fewer lines.
  int GetLineOffset(int n) const;
  /// Bytes of line n with its mark; 2 beyond the last line, 0 for n < 0.
  int GetLineLength(int n) const;
  /// Line n's characters without its mark; empty when it does not exist.
  std::string GetLine(int n) const;
  int GetLineCount() const;
  uint8_t GetFormatAt(int offset) const;
  /// Line n's format when n < 4 and the line exists, else the default.
  uint8_t GetLineFormat(int n) const;
  /// Inserts the mark and the format (default when null) into text at offset.
  static void MakeLineMark(std::string& text, int offset, std::optional<uint8_t> format);
  /// Overwrites the two bytes at offset with a mark; offset + 2.
  int WriteLineMark(int offset, uint8_t format);
  /// Replaces line n (removed when text is null); missing lines before it
  /// are added empty. 0 when n > 3.
  int StoreLine(int n, std::optional<std::string_view> text, std::optional<uint8_t> format);
  /// Line n with the text given in place of what it holds (StoreLine with a
  /// text), for callers that fill a verse line.
  int InsertLine(int n, std::string_view text, std::optional<uint8_t> format)
  {
    return StoreLine(n, text, format);
  }
  int ChangeLineFormat(int n, uint8_t format);
  /// An empty line before line n; with four lines already, 0 unless replace
  /// is set (line 3 is dropped then).
  int InsertEmptyLine(int n, bool replace, uint8_t format);
  /// 0 when n is not below the line count.
  int DeleteLine(int n);
  /// Drops empty plain lines from the end back to line 1.
  void TrimEmptyLines();
  /// Lines joined by 0x19; a plain line ends in a space, an extender is "_".
  std::string GetPlainText() const;

 private:
  void ResetToEmptyLine();

  std::string m_text;
};
