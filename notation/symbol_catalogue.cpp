/*
 * Four constant tables tie a palette tool id and a stored tag with its subtype to a symbol code,
 * each wrapped in a catalogue object. The find methods turn a tool or a tag into an index, and
 * GetEntry turns that index into a row, with -1 and null as the matching "none" answers. Two free
 * functions sit on top: one decides which tags can be reshaped, the other looks a tool up among
 * notes, accidentals, clefs and then the catalogues.
 */
#include "notation/symbol_catalogue.h"

#include <cstring>

#include "notation/note_glyph_tables.h"
#include "notation/signatures.h"

namespace {

// Row order matters: a search by tag alone returns the first row, so "bowg" with subtype -1 gives
// the row of tool 16549.
constexpr SymbolCatalogueEntry kStaffMarks[] = {
    {{'b', 'o', 'w', 'g'}, 16549, 0, 121}, {{'b', 'o', 'w', 'g'}, 16550, 1, 122},
    {{'b', 'r', 't', 'h'}, 16551, 0, 123}, {{'p', 'e', 'd', 'l'}, 16532, 1, 115},
    {{'p', 'e', 'd', 'l'}, 16533, 0, 116}, {{'f', 'i', 'n', 'g'}, 16536, 1, 105},
    {{'f', 'i', 'n', 'g'}, 16537, 2, 106}, {{'f', 'i', 'n', 'g'}, 16538, 3, 107},
    {{'f', 'i', 'n', 'g'}, 16539, 4, 108}, {{'f', 'i', 'n', 'g'}, 16540, 5, 109},
    {{'f', 'i', 'n', 'g'}, 16541, 6, 110}, {{'f', 'i', 'n', 'g'}, 16542, 7, 111},
    {{'f', 'i', 'n', 'g'}, 16543, 8, 112}, {{'f', 'i', 'n', 'g'}, 16544, 9, 113},
    {{'f', 'i', 'n', 'g'}, 16545, 10, 114},
};

constexpr SymbolCatalogueEntry kLineMarks[] = {
    {{'a', 'l', 'l', '8'}, 16546, 0x1000, 1032}, {{'a', 'l', 'l', '8'}, 16547, 0x2000, 1033},
    {{'r', 'i', 't', 't'}, 16526, 16, 1008},     {{'a', 'c', 'c', 't'}, 16527, 4, 1009},
    {{'a', 'c', 'c', 't'}, 16552, 8, 1010},      {{'c', 'r', 'e', 's'}, 16506, 1, 1013},
    {{'c', 'r', 'e', 's'}, 16507, 2, 1014},
};

// Tools 16506 and 16507 carry the tag "dyns" here but "cres" among the line marks, so the
// catalogue searched decides which tag comes back. The symbol codes agree in both.
constexpr SymbolCatalogueEntry kDynamics[] = {
    {{'d', 'y', 'n', 's'}, 16554, 13, 1022}, {{'d', 'y', 'n', 's'}, 16508, 3, 1023},
    {{'d', 'y', 'n', 's'}, 16509, 4, 1024},  {{'d', 'y', 'n', 's'}, 16510, 5, 1025},
    {{'d', 'y', 'n', 's'}, 16511, 6, 1026},  {{'d', 'y', 'n', 's'}, 16512, 7, 1027},
    {{'d', 'y', 'n', 's'}, 16513, 8, 1028},  {{'d', 'y', 'n', 's'}, 16514, 9, 1029},
    {{'d', 'y', 'n', 's'}, 16515, 10, 1030}, {{'d', 'y', 'n', 's'}, 16555, 14, 1031},
    {{'d', 'y', 'n', 's'}, 16506, 1, 1013},  {{'d', 'y', 'n', 's'}, 16507, 2, 1014},
    {{'d', 'y', 'n', 's'}, 16516, 11, 1011}, {{'d', 'y', 'n', 's'}, 16517, 12, 1012},
};

// Rows follow the subtype, not the tool id: 16464 has subtype 2 and 16463 has subtype 3.
constexpr SymbolCatalogueEntry kRepeatMarks[] = {
    {{'r', 'e', 'p', 'e'}, 16462, 1, 1015}, {{'r', 'e', 'p', 'e'}, 16464, 2, 1016},
    {{'r', 'e', 'p', 'e'}, 16463, 3, 1017}, {{'r', 'e', 'p', 'e'}, 16465, 4, 1018},
    {{'r', 'e', 'p', 'e'}, 16466, 5, 1019}, {{'r', 'e', 'p', 'e'}, 16467, 6, 67},
    {{'r', 'e', 'p', 'e'}, 16470, 7, 1020}, {{'r', 'e', 'p', 'e'}, 16471, 8, 117},
    {{'r', 'e', 'p', 'e'}, 16472, 9, 1021}, {{'r', 'e', 'p', 'e'}, 16473, 10, 118},
};

// The wildcard -1 cannot clash with a stored subtype, which is an unsigned 16-bit value.
bool SubtypeMatches(const SymbolCatalogueEntry& e, int subtype)
{
  return subtype == -1 || e.subtype == subtype;
}

}  // namespace

// The catalogues hold views of the tables above, not copies; the tables have static storage, so
// the views stay valid.
const CSymbolCatalogue g_StaffMarkCatalogue(kStaffMarks);
const CSymbolCatalogue g_LineMarkCatalogue(kLineMarks);
const CSymbolCatalogue g_DynamicsCatalogue(kDynamics);
const CSymbolCatalogue g_RepeatMarkCatalogue(kRepeatMarks);

const SymbolCatalogueEntry* CSymbolCatalogue::GetEntry(int index) const
{
  return index >= 0 && index < int(m_entries.size()) ? &m_entries[size_t(index)] : nullptr;
}

int CSymbolCatalogue::FindTool(int toolId) const
{
  // Only the argument is cut to 16 bits, so 82074 (65536 + 16538) finds the row of tool 16538.
  for (int i = 0; i < GetCount(); ++i)
    if (GetEntry(i)->toolId == (toolId & 0xFFFF))
      return i;
  return -1;
}

int CSymbolCatalogue::FindTag(const char* tag, int subtype) const
{
  for (int i = 0; i < GetCount(); ++i) {
    const SymbolCatalogueEntry* e = GetEntry(i);
    // Exactly four bytes are compared, so the tag needs no terminator but must have four readable
    // bytes.
    if (std::memcmp(e->tag, tag, 4) == 0 && SubtypeMatches(*e, subtype))
      return i;
  }
  return -1;
}

int CSymbolCatalogue::FindTagMasked(const char* tag, int subtype, char character) const
{
  for (int i = 0; i < GetCount(); ++i) {
    const SymbolCatalogueEntry* e = GetEntry(i);
    // The replacement is made in a local copy. "all^" with subtype 0x2000 and '^' gives index 1 of
    // the line marks; a tag whose own fourth character differs from `character` matches nothing.
    const char masked[4] = {e->tag[0], e->tag[1], e->tag[2], character};
    if (std::memcmp(masked, tag, 4) == 0 && SubtypeMatches(*e, subtype))
      return i;
  }
  return -1;
}

bool IsEditableSymbolTag(const char* tag, uint32_t modeWord)
{
  if (!(modeWord & kEditShapeMode))
    return false;
  if (g_LineMarkCatalogue.FindTag(tag, -1) >= 0 || g_StaffMarkCatalogue.FindTag(tag, -1) >= 0)
    return true;
  // The dynamics and repeat catalogues are not searched above; their tags "dyns" and "repe" count
  // as editable through this list.
  static constexpr const char* kEditable[] = {"tie-", "dyna", "tieb", "pedd", "repe", "clef",
                                              "tmsg", "kysg", "guch", "temk", "tril", "tupl",
                                              "barl", "stem", "temp", "slur", "dyns", "text"};
  for (const char* editable : kEditable)
    if (std::memcmp(editable, tag, 4) == 0)
      return true;
  return false;
}

int ToolSymbolCode(int toolId)
{
  if (auto note = NoteToolFor(toolId))
    return note->glyph;
  // An accidental tool without a glyph is not an early failure: the search goes on with the clefs
  // and catalogues.
  if (auto accidental = AccidentalToolCode(toolId))
    if (auto glyph = AccidentalGlyphFor(*accidental, false))
      return *glyph;
  if (auto clef = signature::FindClefTool(toolId))
    return clef->glyph;
  // A failed FindTool passes -1 to GetEntry, which answers null, so the loop moves on to the next
  // catalogue.
  for (const CSymbolCatalogue* catalogue :
       {&g_StaffMarkCatalogue, &g_LineMarkCatalogue, &g_DynamicsCatalogue, &g_RepeatMarkCatalogue})
    if (const SymbolCatalogueEntry* entry = catalogue->GetEntry(catalogue->FindTool(toolId)))
      return entry->code;
  return -1;
}
