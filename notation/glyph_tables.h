// The symbol codes and their two tables.
//
// A SymbolCode names one drawable symbol: 0 to 127 a music-font glyph, 1000
// to 1033 a text symbol (tempo words, dynamics, repeat words, ottava texts).
// Layout sizes come from these tables, in percent of the staff height, never
// from a font: layout needs no painter.
//
// The music font is Bravura, reached by SMuFL code point. Each music glyph
// code has a form: one to four code points drawn side by side (an accidental
// in parentheses) or stacked (a trill sign with its accidental above), at a
// share of the music em (small accidentals, grace notes). Text symbols that
// engravers set in the music font (dynamics, ottava marks) have a form too;
// the tempo and repeat words have none and are drawn as text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace notation {

inline constexpr int kMusicGlyphCount = 128;
inline constexpr int kTextSymbolFirst = 1000;
inline constexpr int kTextSymbolCount = 34;

/// One row of the music glyph table: the font's character byte and the size
/// in percent of the staff height.
struct GlyphMetricsEntry {
  uint8_t character;
  uint8_t widthPercent;
  uint8_t heightPercent;
};

/// One row of the text symbol table: the text and, in percent of the staff
/// height, the offset subtracted from the drawing point and the size.
struct SymbolTextEntry {
  std::string_view text;
  int8_t xOffsetPercent;
  int8_t yOffsetPercent;
  uint16_t widthPercent;
  uint8_t heightPercent;
};

/// How the SMuFL code points of a symbol are put together.
struct SmuflForm {
  enum class Arrangement : uint8_t {
    Row,    ///< side by side, each after the previous one's advance
    Stack,  ///< each later one centred above the one before
  };
  std::array<char32_t, 4> codePoints{};  ///< 0 ends the list
  /// Of the music em; in a stack only the parts above the first are scaled.
  uint8_t scalePercent = 100;
  Arrangement arrangement = Arrangement::Row;

  int Count() const;
};

/// The table rows; null for codes outside the tables.
const GlyphMetricsEntry* FindGlyphMetrics(int code);
const SymbolTextEntry* FindSymbolText(int code);
/// The SMuFL form of a code; null for codes outside the tables and for the
/// text symbols that are drawn as words.
const SmuflForm* FindSmuflForm(int code);
/// The music glyph code whose character byte is ch; -1 when none.
int GlyphCodeForCharacter(uint8_t ch);

/// The em of the music font, four staff spaces, for a staff space in pixels.
inline int MusicEmForSpacing(int spacing)
{
  return 4 * spacing;
}

/// The face name under which the music font is selected as a text font.
inline constexpr std::string_view kMusicFontFace = "Brevio";

}  // namespace notation
