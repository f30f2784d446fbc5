/*
 * Maps a language index to a data code or an English name; one index reads both tables, so they
 * must keep the same order.
 */
#include "platform/ocr/ocr_engine.h"

#include <array>

namespace kv {

const char* OcrLanguageCode(int language)
{
  // The order of the Language Dictionary list of the recognition options.
  static constexpr std::array<const char*, 9> kCodes = {"eng", "deu", "fra", "swe", "spa",
                                                        "dan", "ita", "por", "nld"};
  // Index -1 or 9 fails the range test and gives "eng".
  return language >= 0 && language < int(kCodes.size()) ? kCodes[size_t(language)] : "eng";
}

const char* OcrLanguageName(int language)
{
  static constexpr std::array<const char*, 9> kNames = {
      "English", "German", "French", "Swedish", "Spanish", "Danish", "Italian", "Portuguese", "Dutch"};
  return language >= 0 && language < int(kNames.size()) ? kNames[size_t(language)] : "English";
}

}  // namespace kv
