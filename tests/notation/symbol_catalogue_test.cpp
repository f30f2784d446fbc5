/*
 * Checks the symbol catalogues by position: lookups by tag and subtype, by masked tag or by tool
 * number give an index or -1, and GetEntry turns an index into an entry. Each entry's code must be
 * known to the glyph metrics or the symbol texts, so an entry that cannot be drawn fails here.
 */
#include "notation/symbol_catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "notation/glyph_tables.h"

namespace {

TEST(SymbolCatalogue, LookupsReturnTheFirstMatch)
{
  // The expected numbers are table positions, so inserting or reordering entries changes them.
  // Subtype -1 accepts any subtype: "acct" then stops at 3, while subtype 8 goes on to 4.
  struct Case {
    const char* what;
    int found, expected;
  } cases[] = {
      {"acct, any subtype", g_LineMarkCatalogue.FindTag("acct", -1), 3},
      {"acct subtype 8", g_LineMarkCatalogue.FindTag("acct", 8), 4},
      {"acct subtype 5", g_LineMarkCatalogue.FindTag("acct", 5), -1},
      {"tool 16506 as a line mark", g_LineMarkCatalogue.FindTool(16506), 5},
      {"tool 16506 as a dynamic", g_DynamicsCatalogue.FindTool(16506), 10},
      {"tool with high bits", g_DynamicsCatalogue.FindTool(0x70000 | 16510), 3},
      {"unknown tool", g_StaffMarkCatalogue.FindTool(16400), -1},
      {"cre^ subtype 2", g_LineMarkCatalogue.FindTagMasked("cre^", 2, '^'), 6},
      {"all^ any", g_LineMarkCatalogue.FindTagMasked("all^", -1, '^'), 0},
      {"cre^ unmasked", g_LineMarkCatalogue.FindTag("cre^", -1), -1},
      {"fing 10", g_StaffMarkCatalogue.FindTag("fing", 10), 14},
      {"segno", g_RepeatMarkCatalogue.FindTool(16467), 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.found, c.expected) << c.what;
  EXPECT_EQ(g_StaffMarkCatalogue.GetCount(), 15);
  EXPECT_EQ(g_LineMarkCatalogue.GetCount(), 7);
  EXPECT_EQ(g_DynamicsCatalogue.GetCount(), 14);
  EXPECT_EQ(g_RepeatMarkCatalogue.GetCount(), 10);
  // Valid indices run from 0 to 9. A failed lookup's -1 gives null as well, so callers have to
  // test the entry.
  EXPECT_EQ(g_RepeatMarkCatalogue.GetEntry(10), nullptr);
  EXPECT_EQ(g_RepeatMarkCatalogue.GetEntry(-1), nullptr);
}

TEST(SymbolCatalogue, EveryEntryDrawsASymbolOfTheTables)
{
  for (const CSymbolCatalogue* catalogue :
       {&g_StaffMarkCatalogue, &g_LineMarkCatalogue, &g_DynamicsCatalogue, &g_RepeatMarkCatalogue})
    for (int i = 0; i < catalogue->GetCount(); ++i) {
      const int code = catalogue->GetEntry(i)->code;
      EXPECT_TRUE(notation::FindGlyphMetrics(code) || notation::FindSymbolText(code)) << code;
    }
}

TEST(SymbolCatalogue, OnlyEditShapeModeMakesTagsEditable)
{
  for (const char* tag : {"bowg", "all8", "cres", "slur", "text", "stem", "barl"}) {
    // Only bit 0x8000 differs between the two mode words.
    EXPECT_FALSE(IsEditableSymbolTag(tag, 0x10)) << tag;
    EXPECT_TRUE(IsEditableSymbolTag(tag, 0x8010)) << tag;
  }
  for (const char* tag : {"not~", "vrte", "beam", "all^", "slu-", "grcn"})
    EXPECT_FALSE(IsEditableSymbolTag(tag, 0x8000)) << tag;
}

}  // namespace
