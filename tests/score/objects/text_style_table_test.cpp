/*
 * Checks the table of text styles and the fixed layout of its entries, 132 bytes each, through
 * both accessors and raw bytes. A new table starts with two entries, raw data loads back
 * unchanged, and names that fill their fields are cut to leave room for a NUL. The clipboard's
 * table is shared by the whole program, so it is reset before use.
 */
#include "score/text_style_table.h"

#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "score/object_services.h"

namespace {

struct ColourServices : IObjectServices {
  uint32_t FirstVoiceColour() override { return 0x00123456; }
};

TEST(TextStyleTable, NewTableHoldsDefaultAndLyricAtTheirStoredOffsets)
{
  ColourServices services;
  // Installed before the table is made, because the colour of the Lyric entry comes from these
  // services.
  ScopedObjectServices scope(services);
  CTextStyleTable table;
  ASSERT_EQ(table.Count(), 2);

  struct Case {
    int index;
    const char* name;
    uint32_t colour;
  };
  for (Case c : {Case{0, "Default", 0}, Case{1, "Lyric", 0x00123456}}) {
    const TextStyleEntry* entry = table.At(c.index);
    ASSERT_NE(entry, nullptr);
    auto bytes = entry->Bytes();
    EXPECT_EQ(entry->Name(), c.name);
    EXPECT_EQ(kv::LoadI32LE(bytes.data(), 64), -16);
    EXPECT_EQ(bytes[87], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 92)), "Times New Roman");
    EXPECT_EQ(kv::LoadU32LE(bytes.data(), 124), c.colour);
    EXPECT_EQ(kv::LoadU32LE(bytes.data(), 128), 0u);
    // Everything else of the font is zero.
    for (size_t i = 68; i < 87; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  }
  EXPECT_EQ(table.At(2), nullptr);
  EXPECT_EQ(table.At(-1), nullptr);
}

TEST(TextStyleTable, RawEntriesRoundTripAndShortDataIsRefusedUnchanged)
{
  CTextStyleTable table;
  TextStyleEntry bold;
  bold.SetName("Title");
  bold.SetWeight(700);
  bold.SetFlags(TextStyleEntry::kFlagUsedByCopy);
  table.Add(bold);
  std::vector<uint8_t> raw = table.SaveRaw();
  ASSERT_EQ(raw.size(), 3 * TextStyleEntry::kSize);
  EXPECT_EQ(kv::LoadI32LE(raw.data(), 2 * 132 + 80), 700);

  CTextStyleTable copy;
  copy.RemoveAll();
  ASSERT_TRUE(copy.LoadRaw(raw, 3));
  EXPECT_EQ(copy.SaveRaw(), raw);

  // A count the data cannot hold leaves the table as it was.
  EXPECT_FALSE(copy.LoadRaw(std::span(raw).first(raw.size() - 1), 3));
  // This count times 132 does not fit in size_t, and it must be refused all the same.
  EXPECT_FALSE(copy.LoadRaw(raw, size_t(-1) / 2));
  EXPECT_EQ(copy.Count(), 3);
}

TEST(TextStyleTable, UnterminatedStoredNamesAreReadWithinTheirFields)
{
  std::vector<uint8_t> raw(TextStyleEntry::kSize, 'A');
  CTextStyleTable table;
  ASSERT_TRUE(table.LoadRaw(raw, 1));
  // The name field has 64 bytes and the face name 32, so at most 63 and 31 characters come back.
  EXPECT_EQ(table.At(0)->Name(), std::string(63, 'A'));
  EXPECT_EQ(table.At(0)->FaceName(), std::string(31, 'A'));
  TextStyleEntry entry;
  entry.SetName(std::string(100, 'n'));
  EXPECT_EQ(entry.Name().size(), 63u);
  EXPECT_EQ(entry.Bytes()[63], 0);
}

TEST(TextStyleTable, ClipboardTableIsOneProgramWideTableUntilReset)
{
  ResetClipboardTextStyles();
  CTextStyleTable& first = ClipboardTextStyles();
  first.Add(TextStyleEntry());
  // Two starting entries plus the one added through the first reference.
  EXPECT_EQ(ClipboardTextStyles().Count(), 3);
  ResetClipboardTextStyles();
  EXPECT_EQ(ClipboardTextStyles().Count(), 2);
}

}  // namespace
