/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions: no byte value may
 * be lost, chosen bytes must give exact sequences, and text with no Windows-1252 form must turn
 * into a replacement character.
 */
#include <gtest/gtest.h>

#include "platform/core/cp1252.h"

namespace kv {
namespace {

TEST(Cp1252, EveryByteSurvivesARoundTrip)
{
  std::string all;
  // The string starts with a zero byte, so both conversions must go by length and not stop at a
  // terminator.
  for (int b = 0; b < 256; ++b) all += char(b);
  std::string utf8 = Cp1252ToUtf8(all);
  bool lossless = false;
  EXPECT_EQ(Utf8ToCp1252(utf8, '?', &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(Cp1252, MapsTheSpecialBytes)
{
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},      {0x80, "\u20AC"}, {0x85, "\u2026"}, {0x93, "\u201C"},   {0x9F, "\u0178"},
      {0xA0, "\u00A0"}, {0xE9, "\u00E9"}, {0xFF, "\u00FF"}, {0x81, "\xC2\x81"}, {0x9D, "\xC2\x9D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, char(c.byte))), c.utf8) << int(c.byte);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), std::string(1, char(c.byte))) << int(c.byte);
  }
}

TEST(Cp1252, UnrepresentableAndMalformedTextIsReplaced)
{
  bool lossless = true;
  // A Greek letter, then a cut sequence, an overlong '/', a surrogate and a stray continuation byte.
  EXPECT_EQ(Utf8ToCp1252("a\u03A9b\xE2\x82", '?', &lossless), "a?b??");
  EXPECT_FALSE(lossless);
  // Replacements count undecodable bytes, not sequences: C0 AF gives two and ED A0 80 gives three,
  // while the valid U+1D11E below gives one.
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF|\xED\xA0\x80|\x80"), "??|???|?");
  EXPECT_EQ(Utf8ToCp1252("\U0001D11E", '_'), "_");
}

}  // namespace
}  // namespace kv
