// The symbol catalogues: for staff marks, line marks, dynamics and repeat
// marks, the palette tool that inserts a symbol, the tag and subtype stored
// in the score, and the SymbolCode that draws it. Searches are linear and
// return the first match; tool ids 16506 and 16507 stand in both the line
// mark and the dynamics catalogue.
#pragma once

#include <cstdint>
#include <span>

struct SymbolCatalogueEntry {
  char tag[4];
  uint16_t toolId;
  uint16_t subtype;
  uint16_t code;
};
static_assert(sizeof(SymbolCatalogueEntry) == 10);

class CSymbolCatalogue {
 public:
  explicit CSymbolCatalogue(std::span<const SymbolCatalogueEntry> entries) : m_entries(entries) {}
  virtual ~CSymbolCatalogue() = default;

  virtual int GetCount() const { return int(m_entries.size()); }
  /// Null for an index outside the catalogue.
  virtual const SymbolCatalogueEntry* GetEntry(int index) const;

  /// The first entry whose tool id is the low 16 bits of toolId; -1 when none.
  int FindTool(int toolId) const;
  /// The first entry of the tag (and of the subtype unless it is -1); -1 when none.
  int FindTag(const char* tag, int subtype) const;
  /// As FindTag, with each entry's fourth tag character replaced by
  /// `character` ("all^" finds the "all8" entries with '^').
  int FindTagMasked(const char* tag, int subtype, char character) const;

 private:
  std::span<const SymbolCatalogueEntry> m_entries;
};

extern const CSymbolCatalogue g_StaffMarkCatalogue;
extern const CSymbolCatalogue g_LineMarkCatalogue;
extern const CSymbolCatalogue g_DynamicsCatalogue;
extern const CSymbolCatalogue g_RepeatMarkCatalogue;

/// Bit 15 of the palettes' mode word: Edit Shape mode.
inline constexpr uint32_t kEditShapeMode = 0x8000;

/// True in Edit Shape mode for the tags whose shape can be edited (marks of
/// the staff and line mark catalogues and the listed kinds); false for every
/// tag otherwise. modeWord is the palettes' mode word.
bool IsEditableSymbolTag(const char* tag, uint32_t modeWord);

/// The SymbolCode a palette tool shows on its button: notes, rests,
/// accidentals, clefs and the marks of the four catalogues. -1 for a tool
/// with no symbol of its own (time and key signatures, words, groups).
int ToolSymbolCode(int toolId);
