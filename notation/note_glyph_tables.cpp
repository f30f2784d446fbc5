/*
 * Translates note values, accidentals and tool ids into glyph numbers, using fixed tables and
 * arithmetic on their order. The functions keep no state. Unknown note and rest values fall back
 * to a default glyph, while unknown accidentals and tools give no value.
 */
#include "notation/note_glyph_tables.h"

namespace {

// Indexed by value code minus 1; -1 in second place means no second glyph.
constexpr NoteGlyphs kNoteGlyphs[9] = {{10, -1}, {11, -1}, {12, -1}, {13, -1}, {13, 14},
                                       {13, 15}, {13, 16}, {13, 17}, {13, 18}};
constexpr NoteGlyphs kGraceGlyphs[9] = {{88, -1}, {88, -1}, {88, -1}, {88, -1}, {88, 89},
                                        {88, 124}, {88, 126}, {88, 89}, {88, 89}};

struct AccidentalGlyph {
  int code;
  int glyph;
  int grace;
};
constexpr AccidentalGlyph kAccidentals[] = {
    {0x80, 31, 95},  {0xC0, 33, 96},  {0x20, 35, 97},  {0x30, 37, 98},  {0x08, 39, 99},
    {0x84, 32, 100}, {0xC4, 34, 101}, {0x24, 36, 102}, {0x34, 38, 103}, {0x0C, 40, 104},
};

}  // namespace

NoteGlyphs NoteGlyphsFor(int valueCode, bool grace)
{
  const int i = valueCode >= 1 && valueCode <= 9 ? valueCode - 1 : 0;
  return grace ? kGraceGlyphs[i] : kNoteGlyphs[i];
}

int DownFlagGlyph(int upFlag, bool grace)
{
  if (upFlag < 0)
    return -1;
  // Relies on the glyph numbering: 14 becomes 19, and grace 89 becomes 90.
  return grace ? upFlag + 1 : upFlag + 5;
}

int RestGlyphFor(int valueCode)
{
  if (valueCode & 0x80)
    return 91;
  // Codes 1 to 9 give 43 to 51.
  return valueCode >= 1 && valueCode <= 9 ? 42 + valueCode : 43;
}

std::optional<int> AccidentalGlyphFor(int accidental, bool grace)
{
  for (const AccidentalGlyph& a : kAccidentals)
    if (a.code == accidental)
      return grace ? a.grace : a.glyph;
  return std::nullopt;
}

bool IsFlatGlyph(int glyph)
{
  // These are the glyphs of codes 0x20, 0x30, 0x24 and 0x34 in kAccidentals, so they must change
  // together.
  return (glyph >= 35 && glyph <= 38) || glyph == 97 || glyph == 98 || glyph == 102 || glyph == 103;
}

std::optional<NoteTool> NoteToolFor(int toolId)
{
  if (toolId >= 16400 && toolId <= 16408) {
    const int code = toolId - 16399;
    // Matches kNoteGlyphs: tool 16400 gives code 1 and glyph 10, tool 16405 gives code 6 and glyph
    // 13.
    return NoteTool{code, code <= 3 ? 9 + code : 13};
  }
  if (toolId >= 16422 && toolId <= 16430)
    return NoteTool{toolId - 16421, 43 + toolId - 16422};
  if (toolId == 16431)
    return NoteTool{128, 91};
  return std::nullopt;
}

std::optional<int> AccidentalToolCode(int toolId)
{
  static constexpr int kCodes[] = {0x80, 0xC0, 0x20, 0x30, 0x08};
  if (toolId >= 16416 && toolId <= 16420)
    return kCodes[toolId - 16416];
  return std::nullopt;
}
