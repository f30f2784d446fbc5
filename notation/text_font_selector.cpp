/*
 * A drawing font is chosen by index from a fixed table and held in a painter for the life of a
 * selector object. The constructor builds the font, saves the painter and applies its settings;
 * the destructor undoes them. Selectors on one painter must therefore end in the reverse order of
 * their creation.
 */
#include "notation/text_font_selector.h"

#include <algorithm>
#include <string>

#include "notation/glyph_tables.h"

namespace {

struct ProgramFont {
  const char* face;  // null: the music font
  int weight;
  bool italic;
  int factor;
  uint32_t align;
};

// The row position is the index callers pass, so rows cannot be reordered.
constexpr ProgramFont kFonts[] = {
    {nullptr, 400, false, 116, kv::kAlignLeft | kv::kAlignBaseline},
    {"Times New Roman", 700, true, 40, kv::kAlignLeft | kv::kAlignTop},
    {"Arial", 400, false, 30, kv::kAlignCenter | kv::kAlignTop},
    {"Times New Roman", 700, false, 72, kv::kAlignCenter | kv::kAlignTop},
    {"Times New Roman", 400, true, 48, kv::kAlignRight | kv::kAlignTop},
    {nullptr, 400, false, 72, kv::kAlignCenter | kv::kAlignTop},
    {"Arial", 700, false, 30, kv::kAlignLeft | kv::kAlignTop},
    {"Times New Roman", 700, true, 32, kv::kAlignLeft | kv::kAlignBaseline},
};

}  // namespace

std::optional<kv::FontSpec> ProgramFontSpec(int index, int size)
{
  if (index < 0 || index >= int(std::size(kFonts)))
    return std::nullopt;
  const ProgramFont& f = kFonts[index];
  kv::FontSpec spec;
  spec.weight = f.weight;
  spec.italic = f.italic;
  // Multiplying before dividing keeps precision: index 3 at size 25 gives 72 * 25 * 16 / 300 = 96,
  // stored as -96. The lower bound of 1 keeps tiny sizes from reaching height 0.
  if (f.face) {
    spec.face = f.face;
    spec.height = -std::max(1, f.factor * size * 16 / 300);
  } else {
    spec.face = std::string(notation::kMusicFontFace);
    spec.height = -std::max(1, notation::MusicEmForSpacing(size) * f.factor / 116);
  }
  return spec;
}

uint32_t ProgramFontAlign(int index)
{
  if (index < 0 || index >= int(std::size(kFonts)))
    return kv::kAlignLeft | kv::kAlignTop;
  return kFonts[index].align;
}

CTextFontSelector::CTextFontSelector(kv::Painter& dc, int index, int size, kv::Colour textColour,
                                     bool opaqueBackground)
    : m_dc(dc)
{
  // An unknown index returns before Save, and m_selected stays false so that the destructor makes
  // no unmatched Restore.
  std::optional<kv::FontSpec> spec = ProgramFontSpec(index, size);
  if (!spec)
    return;
  m_dc.Save();
  m_selected = true;
  m_dc.SetFont(*spec);
  m_dc.SetTextAlign(ProgramFontAlign(index));
  m_dc.SetTextColour(textColour);
  // Only the background mode changes; the painter's current background colour is passed back in.
  m_dc.SetBackground(m_dc.State().backgroundColour, opaqueBackground);
}

CTextFontSelector::~CTextFontSelector()
{
  if (m_selected)
    m_dc.Restore();
}
