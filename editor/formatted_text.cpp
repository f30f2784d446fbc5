#include "editor/formatted_text.h"

#include <algorithm>

#include "editor/editor_hooks.h"

using namespace formatted_text;

// Gives 0x0D or 0x1D; the option is read on each call, so lines made earlier keep the format they
// were given.
uint8_t formatted_text::DefaultFormat()
{
  return CurrentEditorServices().AlignLyricsLeft() ? uint8_t(kKindPlain | kAlignLeftBit) : kKindPlain;
}

CFormattedText::CFormattedText()
{
  ResetToEmptyLine();
}

void CFormattedText::ResetToEmptyLine()
{
  m_text.clear();
  MakeLineMark(m_text, 0, std::nullopt);
}

int CFormattedText::SetText(std::optional<std::string_view> text)
{
  if (!text) {
    ResetToEmptyLine();
    return 1;
  }
  // An empty text counts as unconverted and leaves the string without even a mark, unlike a null
  // one.
  const uint8_t first = text->empty() ? 0 : uint8_t(text->front());
  if (first < 1 || first > 3) {
    m_text.assign(*text);
    return 1;
  }
  m_text.clear();
  m_text.reserve(text->size() + 4);
  for (char c : *text) {
    const uint8_t b = uint8_t(c);
    if (b >= 1 && b <= 3) {
      m_text.push_back(kLineMark);
      // Maps 1, 2, 3 to kinds 13, 14, 15: the stored bytes 02 'K' 'y' become 04 0E 'K' 'y'. The
      // left alignment bit is not set.
      m_text.push_back(char(0x0C + b));
    } else {
      m_text.push_back(c);
    }
  }
  return 1;
}

// On failure position and format stay untouched. On success position moves past the mark, so
// callers can loop on it to visit one mark after another.
int CFormattedText::FindLineMark(uint8_t* format, int& position) const
{
  const size_t from = size_t(std::max(position, 0));
  const size_t at = from < m_text.size() ? m_text.find(kLineMark, from) : std::string::npos;
  if (at == std::string::npos)
    return -1;
  if (format)
    *format = at + 1 < m_text.size() ? uint8_t(m_text[at + 1]) : DefaultFormat();
  position = int(at) + 2;
  return int(at);
}

int CFormattedText::GetLineOffset(int n) const
{
  if (n < 1)
    return 0;
  int position = 2;
  for (int i = 0; i < n; ++i) {
    const int mark = FindLineMark(nullptr, position);
    if (mark < 0)
      return Length();
    if (i + 1 == n)
      return mark;
  }
  return Length();
}

int CFormattedText::GetLineLength(int n) const
{
  if (n < 0)
    return 0;
  const int start = GetLineOffset(n);
  if (start >= Length())
    return 2;
  int position = start + 2;
  const int next = FindLineMark(nullptr, position);
  return (next < 0 ? Length() : next) - start;
}

std::string CFormattedText::GetLine(int n) const
{
  if (n < 0)
    return {};
  const int start = GetLineOffset(n);
  if (start >= Length())
    return {};
  const int length = GetLineLength(n);
  if (length <= 2)
    return {};
  return m_text.substr(size_t(start) + 2, size_t(length) - 2);
}

int CFormattedText::GetLineCount() const
{
  if (m_text.size() < 2)
    return 0;
  // Only the kind is compared, so a left-aligned plain mark counts as 0 lines too, while a lone
  // joined or extender mark is one line.
  if (m_text.size() == 2 && (uint8_t(m_text[1]) & kKindMask) == kKindPlain)
    return 0;
  int count = 1;
  int position = 2;
  while (FindLineMark(nullptr, position) >= 0)
    ++count;
  return count;
}

uint8_t CFormattedText::GetFormatAt(int offset) const
{
  if (offset < 0 || size_t(offset) + 1 >= m_text.size())
    return DefaultFormat();
  return uint8_t(m_text[size_t(offset) + 1]);
}

uint8_t CFormattedText::GetLineFormat(int n) const
{
  if (n < 0 || n >= kMaxLines)
    return DefaultFormat();
  const int start = GetLineOffset(n);
  if (start >= Length())
    return DefaultFormat();
  return GetFormatAt(start);
}

void CFormattedText::MakeLineMark(std::string& text, int offset, std::optional<uint8_t> format)
{
  const size_t at = std::min(size_t(std::max(offset, 0)), text.size());
  const char mark[2] = {kLineMark, char(format.value_or(DefaultFormat()))};
  text.insert(at, mark, 2);
}

int CFormattedText::WriteLineMark(int offset, uint8_t format)
{
  // A negative offset writes nothing but still returns offset + 2. Past the end, the string is
  // first grown with zero bytes.
  if (offset < 0)
    return offset + 2;
  if (m_text.size() < size_t(offset) + 2)
    m_text.resize(size_t(offset) + 2);
  m_text[size_t(offset)] = kLineMark;
  m_text[size_t(offset) + 1] = char(format);
  return offset + 2;
}

int CFormattedText::StoreLine(int n, std::optional<std::string_view> text, std::optional<uint8_t> format)
{
  if (n > 3 || n < 0)
    return 0;
  const int start = GetLineOffset(n);
  if (start < Length()) {
    // The old line is erased before text is copied, so text must not point into this object's own
    // string.
    m_text.erase(size_t(start), size_t(GetLineLength(n)));
    if (text) {
      std::string line;
      MakeLineMark(line, 0, format);
      line.append(*text);
      m_text.insert(size_t(start), line);
    }
    if (m_text.empty())
      ResetToEmptyLine();
    return 1;
  }
  // Lines 0 .. n-1 exist afterwards, then line n when a text is given.
  int lines = Length() >= 2 ? 1 : 0;
  for (int position = 2; lines > 0 && FindLineMark(nullptr, position) >= 0;)
    ++lines;
  for (; lines < n; ++lines)
    MakeLineMark(m_text, Length(), std::nullopt);
  if (text) {
    MakeLineMark(m_text, Length(), format);
    m_text.append(*text);
  }
  return 1;
}

int CFormattedText::ChangeLineFormat(int n, uint8_t format)
{
  if (n > 3 || n < 0)
    return 0;
  // GetLine returns a copy, which stays valid while StoreLine rewrites the string.
  const std::string line = GetLine(n);
  return StoreLine(n, line, format);
}

int CFormattedText::InsertEmptyLine(int n, bool replace, uint8_t format)
{
  // Runs before the range check, so even a refused call may drop empty lines at the end.
  TrimEmptyLines();
  if (n > 3 || n < 0)
    return 0;
  if (GetLineCount() >= kMaxLines) {
    if (!replace)
      return 0;
    StoreLine(3, std::nullopt, std::nullopt);
  }
  const int start = GetLineOffset(n);
  if (start < Length()) {
    // Two bytes are enough: the old line n keeps its own mark and becomes line n + 1.
    MakeLineMark(m_text, start, format);
    return 1;
  }
  return StoreLine(n, std::string_view(), format);
}

int CFormattedText::DeleteLine(int n)
{
  if (n < 0 || n >= GetLineCount())
    return 0;
  TrimEmptyLines();
  StoreLine(n, std::nullopt, std::nullopt);
  // The first trim may already have removed line n, in which case StoreLine pads with empty lines
  // again; this second trim takes them away.
  TrimEmptyLines();
  return 1;
}

void CFormattedText::TrimEmptyLines()
{
  for (int n = GetLineCount() - 1; n >= 1; --n) {
    // Joined and extender lines stay even without characters, as their kind shows in the plain
    // text.
    if (GetLineLength(n) != 2 || (GetLineFormat(n) & kKindMask) != kKindPlain)
      break;
    m_text.erase(size_t(GetLineOffset(n)));
  }
  if (m_text.empty())
    ResetToEmptyLine();
}

// "Glo" joined and "ria" plain give "Glo", 0x19, "ria" and a space. Characters stored in an
// extender line are ignored.
std::string CFormattedText::GetPlainText() const
{
  std::string plain;
  const int count = GetLineCount();
  for (int n = 0; n < count; ++n) {
    if (n > 0)
      plain.push_back(kPlainSeparator);
    const uint8_t kind = GetLineFormat(n) & kKindMask;
    if (kind == kKindExtender) {
      plain.push_back('_');
      continue;
    }
    plain += GetLine(n);
    if (kind == kKindPlain)
      plain.push_back(' ');
  }
  return plain;
}
