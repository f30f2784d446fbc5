/*
 * Checks the tables that describe a score's instruments, staves, staff types and pages. Each table
 * object is a view over a byte buffer owned by the test: the default loaders fill the buffer, and
 * the views read and edit it in place. The tests cover the default contents, the upkeep of joins
 * and numbers as staves come and go, the limits of full or damaged tables, and the names and page
 * settings used when nothing else is supplied.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "score/hooks.h"
#include "score/structure_tables.h"
#include "support/recording_score_hooks.h"

namespace {

TEST(StructureDefaults, InstrumentTableMatchesTheBuiltInList)
{
  // The filler makes it visible where the loader stops writing: the resource is shorter than the
  // table's buffer.
  std::vector<uint8_t> bytes(InstrumentTable::kSize, 0xEE);
  ASSERT_EQ(LoadDefaultInstrumentTable(bytes.data()), 1);
  InstrumentTable table(bytes.data());
  EXPECT_EQ(kv::LoadRcData(140).size(), 3440u);
  EXPECT_EQ(table.Count(), 66);
  // Samples from the start, middle and end of the list; 65 is the last of 66 entries. The values
  // are compared as the resource holds them, including the differing name and short name of entry
  // 40.
  struct Case {
    int index;
    const char* name;
    const char* shortName;
    int program;
    int transpose;
  } cases[] = {{0, "PianoR", "PiaR", 0, 0},
               {18, "Tenor Sax (Bb)", "TenSax", 66, -2},
               {26, "Sop. Clarinet (Eb)", "SopCla", 71, 3},
               {40, "Trombone", "CntBsTrbn", 57, -12},
               {65, "Drum", "Drum", 118, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(table.Name(c.index), c.name);
    EXPECT_EQ(table.ShortName(c.index), c.shortName);
    EXPECT_EQ(table.Program(c.index), c.program);
    EXPECT_EQ(table.Transpose(c.index), c.transpose);
  }
  EXPECT_EQ(kv::LoadU32LE(table.Entry(29), InstrumentTable::kColour), 0x002BFF2Bu);
  // Bytes past the resource are left as they were.
  EXPECT_EQ(bytes[3440], 0xEE);
}

TEST(StructureDefaults, StaffListsAndTypes)
{
  uint8_t list[StaffList::kSize] = {};
  ASSERT_EQ(LoadDefaultStaffList(list, 1, 0), 1);
  StaffList two(list);
  EXPECT_EQ(two.SetWord(), 4);
  ASSERT_EQ(two.Count(), 2);
  EXPECT_EQ(two.Entry(1).PartNumber(), 1);
  EXPECT_EQ(two.Entry(1).Joins(), 5);
  EXPECT_EQ(two.Entry(0).Distance(), 175);
  LoadDefaultStaffList(list, 0, 2);
  EXPECT_EQ(StaffList(list).Entry(0).Distance(), 220);
  EXPECT_EQ(StaffList(list).Entry(0).VoiceInstrument(3), 46);

  uint8_t types[StaffTypeTable::kSize] = {};
  LoadDefaultStaffTypeTable(types, 0, 2);
  StaffTypeTable t(types);
  // Asking for a height that the table already has returns its slot, here 0, and adds nothing.
  EXPECT_EQ(t.FindOrAdd(5, 100, 0), 0);
  EXPECT_EQ(t.FindOrAdd(5, 90, 0), 1);
  // Six more heights, 80 to 85, fill slots 2 to 7. With all eight taken, a further height gets -1.
  for (int h = 80; h < 86; ++h) EXPECT_GE(t.FindOrAdd(5, h, 0), 2);
  EXPECT_EQ(t.Count(), 8);
  EXPECT_EQ(t.FindOrAdd(5, 70, 0), -1);
  EXPECT_EQ(t.FindOrAdd(0, 70, 0), -1);
  // 90 is 2 away from 88, while the closest of the others, 85, is 3 away.
  EXPECT_EQ(FindNearestStaffType(t, 88, 5), 1);  // 90 beats 85
  // The list is loaded again because the variant above replaced it, and it is measured against a
  // fresh type table because the first one now holds the added heights.
  LoadDefaultStaffList(list, 1, 0);
  uint8_t fresh[StaffTypeTable::kSize] = {};
  LoadDefaultStaffTypeTable(fresh, 0, 0);
  StaffTypeTable defaults(fresh);
  EXPECT_EQ(StaffList(list).TotalHeight(&defaults, true), 375);
}

TEST(StaffListOps, AppendInsertAndRemoveKeepJoinsAndNumbers)
{
  uint8_t list[StaffList::kSize] = {};
  LoadDefaultStaffList(list, 1, 0);
  StaffList l(list);
  ASSERT_EQ(l.Append(2, false), 2);
  EXPECT_EQ(l.Entry(2).PartNumber(), 1);
  // 5 is 4 + 1, so clearing 2 leaves the new entry at 5, while clearing 4 takes the entry above it
  // down to 1. An unjoined append thus cuts the link from both sides.
  EXPECT_EQ(l.Entry(2).Joins(), 5 & ~2);
  EXPECT_EQ(l.Entry(1).Joins(), 5 & ~4);
  // Removing the middle entry renumbers what follows: the staff that was third becomes number 1.
  ASSERT_EQ(l.RemoveEntry(1), 1);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Entry(0).StaffNumber(), 0);
  EXPECT_EQ(l.Entry(1).StaffNumber(), 1);
  EXPECT_EQ(l.RemoveEntry(2), -1);
  // An inserted staff keeps the number it is given, 9, and is joined to neither neighbour; the
  // entry above loses its link downwards as well.
  ASSERT_EQ(l.InsertEntry(1, 9), 1);
  EXPECT_EQ(l.Entry(1).StaffNumber(), 9);
  EXPECT_EQ(l.Entry(1).Distance(), l.Entry(0).Distance());
  EXPECT_EQ(l.Entry(1).Joins() & (StaffListEntry::kJoinsAbove | StaffListEntry::kJoinsBelow), 0);
  EXPECT_EQ(l.Entry(0).Joins() & StaffListEntry::kJoinsBelow, 0);
  // A full list refuses every insertion.
  while (l.Count() < 32) l.Append(l.Count(), true);
  EXPECT_EQ(l.Append(33, true), -1);
  EXPECT_EQ(l.InsertEntry(0, 1), -1);
}

TEST(StructureTables, CorruptCountsAndIndexesStayInsideTheTables)
{
  uint8_t list[StaffList::kSize] = {};
  uint8_t types[StaffTypeTable::kSize] = {};
  // Both counts exceed what the buffers can hold, so the views must report the capacity, 32 and 8,
  // or loops over the entries would run outside the arrays.
  kv::StoreU16LE(list, StaffList::kCount, 500);
  kv::StoreU16LE(types, 0, 300);
  StaffList l(list);
  StaffTypeTable t(types);
  EXPECT_EQ(l.Count(), 32);
  EXPECT_EQ(t.Count(), 8);
  EXPECT_EQ(t.Height(200), 0);
  // A staff may also name a type that does not exist; the total must still be computed without
  // reading past the type table.
  l.Entry(0).SetStaffType(250);
  EXPECT_GE(l.TotalHeight(&t, false), 0);
}

TEST(StructureTables, InstrumentTableAppendsUpTo256Entries)
{
  std::vector<uint8_t> bytes(InstrumentTable::kSize, 0);
  InstrumentTable table(bytes.data());
  ASSERT_EQ(table.Append(), 0);
  EXPECT_EQ(table.Name(0), "Piano");
  EXPECT_EQ(table.ShortName(0), "Piano");
  // Sets the count directly to reach the limit without 255 more appends. A refused append must
  // leave the count at 256.
  table.SetCount(256);
  EXPECT_EQ(table.Append(), -1);
  EXPECT_EQ(table.Count(), 256);
}

TEST(StructureTables, StaffTypeSpacingMapsTypesAndDistances)
{
  uint8_t types[StaffTypeTable::kSize] = {};
  StaffTypeTable t(types);
  t.SetCount(2);
  t.SetEntry(0, 5, 100, 0);
  t.SetEntry(1, 1, 100, 0);  // a one-line staff keeps its line count
  uint8_t list[StaffList::kSize] = {};
  LoadDefaultStaffList(list, 1, 0);
  StaffList l(list);
  l.Entry(1).SetStaffType(1);
  // Neither existing entry has five lines and height 90, so this takes a new slot for the ordinary
  // staves.
  int plain = t.FindOrAdd(5, 90, 0);
  ApplyStaffTypeSpacing(t, l, plain, 90, 200, 300);
  EXPECT_EQ(l.Entry(0).StaffType(), plain);
  // The one-line staff is not given the five-line type; it moves to a one-line type of the new
  // height, 90.
  EXPECT_EQ(t.Lines(l.Entry(1).StaffType()), 1);
  EXPECT_EQ(t.Height(l.Entry(1).StaffType()), 90);
  EXPECT_EQ(l.Entry(0).Distance(), 200);
  EXPECT_EQ(l.Entry(1).Distance(), 300);
}

TEST(NameFormatters, FallBackToTheNumber)
{
  // Without a name the number itself is shown, counted from one: 0 gives 1, and 35 gives 36.
  EXPECT_EQ(FormatProgramName(0, 0), "- 1 -");
  EXPECT_EQ(FormatDrumNoteName(35, 7), "- 36 -");
}

}  // namespace

namespace {

class A4At600 : public ScoreSettingsService {
 public:
  // These seven values become words 1 to 7 of the descriptor, in this order. 4960 x 7016 is A4 at
  // 600 dots per inch.
  NewPageSettings NewPage() override { return {2, 2, 1, 600, 4, 4960, 7016}; }
};

}  // namespace

// A new page's descriptor follows the installed settings; without settings
// it gets the built-in letter page.
TEST(StructureTables, NewPageDescriptorComesFromTheSettingsService)
{
  uint8_t bytes[LevelDescriptor::kSize];
  // Filled with a value that no expected word has, so a word left unwritten shows up as a
  // mismatch.
  std::memset(bytes, 0xEE, sizeof bytes);
  InitPageDescriptor(bytes);
  LevelDescriptor d(bytes);
  // 2550 x 3300 is 8.5 x 11 inches at 300 dots per inch.
  const int16_t letter[] = {1, 1, 1, 3, 300, 3, 2550, 3300, 100, 100, 100, 100};
  for (int w = 0; w < LevelDescriptor::kWords; ++w) EXPECT_EQ(d.Word(w), letter[w]) << w;

  A4At600 settings;
  // Declared after the settings, so it is destroyed first and the service is uninstalled while the
  // object still exists.
  ScopedScoreSettingsService installed(settings);
  InitPageDescriptor(bytes);
  const int16_t a4[] = {1, 2, 2, 1, 600, 4, 4960, 7016, 100, 100, 100, 100};
  for (int w = 0; w < LevelDescriptor::kWords; ++w) EXPECT_EQ(d.Word(w), a4[w]) << w;
  RECT page{};
  GetPageRect(bytes, &page);
  EXPECT_EQ(page.right, 4960);
  EXPECT_EQ(page.bottom, 7016);
}
