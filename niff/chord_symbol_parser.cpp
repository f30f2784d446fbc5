/*
 * Splits a chord symbol by consuming m_work from the front: each Read method removes what it
 * recognises and leaves the rest to the next, so the order of calls in Parse matters. "F#m7b5/C"
 * gives root 0x44, tonality "m", extension "7", augmentation "b5" and bass 1. GuitarGridEntry is
 * independent of the parser.
 */
#include "niff/chord_symbol_parser.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

}  // namespace

void CChordSymbolParser::Parse(std::string text)
{
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  m_work = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // Done before any reading, so that ReadNote sees a flat in "B@" and returns 0x87.
  std::replace(m_work.begin(), m_work.end(), '@', 'b');
  m_root = ReadNote();
  ReadTonality();
  ReadExtension();
  ReadAugmentation();
  m_bass = ReadNote();
}

uint8_t CChordSymbolParser::ReadNote()
{
  static constexpr std::string_view kLetters = "CDEFGAB";
  if (m_work.empty())
    return 0;
  const size_t letter = kLetters.find(char(std::toupper(uint8_t(m_work[0]))));
  if (letter == std::string_view::npos)
    return 0;
  uint8_t code = uint8_t(letter + 1);
  size_t used = 1;
  if (m_work.size() > 1 && m_work[1] == '#') {
    code |= 0x40;
    used = 2;
  } else if (m_work.size() > 1 && m_work[1] == 'b') {
    code |= 0x80;
    used = 2;
  }
  m_work.erase(0, used);
  return code;
}

void CChordSymbolParser::ReadTonality()
{
  m_tonality.clear();
  // Longer words come before their own prefixes: if "m" were tried first, "maj7" would leave "aj7"
  // and the extension would be lost.
  for (std::string_view word : {"maj", "ma", "min", "mi", "m", "dim", "aug"})
    if (StartsWithNoCase(m_work, word)) {
      m_tonality = m_work.substr(0, word.size());
      m_work.erase(0, word.size());
      return;
    }
}

void CChordSymbolParser::ReadExtension()
{
  // Only the three letters are taken, so the 4 of "sus4" falls to the augmentation.
  size_t n = 0;
  if (StartsWithNoCase(m_work, "sus"))
    n = 3;
  else
    while (n < m_work.size() && std::isdigit(uint8_t(m_work[n]))) ++n;
  m_extension = m_work.substr(0, n);
  m_work.erase(0, n);
}

void CChordSymbolParser::ReadAugmentation()
{
  // Without a slash the whole rest is augmentation and m_work ends empty, which makes the bass 0.
  const size_t slash = m_work.find('/');
  m_augmentation = m_work.substr(0, slash);
  m_work.erase(0, slash == std::string::npos ? m_work.size() : slash + 1);
}

uint8_t GuitarGridEntry(char c)
{
  if (c == '0')
    return 0;
  // An x is a string not played; read as a fret number its code would set
  // the marker and row bits at random.
  if (c == 'x' || c == 'X')
    return 0x20;
  if (c == '9')
    return 0x10;
  return uint8_t(0x10 | ((c - '0') & 0xFF));
}
