/*
 * Exercises a staff table laid over two raw byte arrays: one holds the part with its entries, slot
 * names and voice settings, the other the instruments. Edits go through the table object, while
 * checks mostly read the same bytes back through separate views, so an entry that moves without
 * its slot or voice settings shows up. The tests cover appending, inserting, copying from a second
 * table, removing, the limit of 32 entries and the lookup of names.
 */
#include <gtest/gtest.h>

#include <array>

#include "editor/staff_table.h"
#include "score/instruments.h"
#include "score/structure_tables.h"

namespace {

using Layout = PartStaffTableLayout;

class StaffTableTest : public ::testing::Test {
 protected:
  // Gives kind 7 to instrument 3, so a search by kind has a known answer other than the first
  // instrument.
  void SetUp() override
  {
    LoadDefaultInstrumentTable(instruments.data());
    InstrumentTable table(instruments.data());
    // Instrument 3 is of kind 7.
    table.Entry(3)[InstrumentTable::kFlag] = 7;
  }
  StaffListEntry Entry(int i) { return StaffList(part.data()).Entry(i); }
  // Voice settings take 40 bytes per slot, so slot 2 starts 80 bytes into that area.
  uint8_t* Voice(int slot) { return part.data() + Layout::kVoiceSettings + slot * 40; }

  // Zeroed bytes are a valid empty table: the first append returns index 0. The table object keeps
  // working on these arrays, so they must live as long as it does.
  std::array<uint8_t, Layout::kSize> part{};
  std::array<uint8_t, InstrumentTable::kSize> instruments{};
  CStaffTable staves{part.data(), instruments.data()};
};

TEST_F(StaffTableTest, AppendedEntriesCopyTheLastOneAndLeaveItsBracket)
{
  EXPECT_EQ(staves.AppendEntry(5, 0), 0);
  EXPECT_EQ(staves.Count(), 1);
  EXPECT_EQ(Entry(0).Distance(), 100);
  // Each hex digit of the joins is a set of bits: 4 joins to the staff below and 2 to the one
  // above. Appending clears 4 in the old last entry (7 becomes 3) and 2 in the new one (7 becomes
  // 5).
  Entry(0).SetJoins(0x0777);
  Entry(0).SetDistance(150);
  StaffSlotView(part.data(), 0).SetName("Violin");
  EXPECT_EQ(staves.AppendEntry(6, 0), 1);
  EXPECT_EQ(Entry(1).StaffNumber(), 6);
  EXPECT_EQ(Entry(0).Joins(), 0x0333);  // no longer joined below
  EXPECT_EQ(Entry(1).Joins(), 0x0555);  // not joined above
  EXPECT_EQ(ConstStaffSlotView(part.data(), 1).Name(), "Violin");
  // A staff of another kind takes the first instrument of that kind.
  EXPECT_EQ(staves.AppendEntry(7, 7), 2);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(Entry(2).VoiceInstrument(v), 3);
  EXPECT_EQ(Entry(1).Distance(), 150);  // the distance of the entry before it
  // A kind no instrument has: the instrument count.
  EXPECT_EQ(staves.AppendEntry(8, 9), 3);
  EXPECT_EQ(Entry(3).VoiceInstrument(0), InstrumentTable(instruments.data()).Count() & 0xFF);
}

TEST_F(StaffTableTest, InsertedEntriesMoveSlotsAndVoicesUpAndAreCutOutOfBrackets)
{
  for (int i = 0; i < 3; ++i) staves.AppendEntry(i, 0);
  for (int i = 0; i < 3; ++i) {
    Entry(i).SetJoins(0x0777);
    // Distances 100, 101, 102 and settings 10, 11, 12 make every entry recognisable after a move.
    Entry(i).SetDistance(int16_t(100 + i));
    Voice(i)[0] = uint8_t(10 + i);
  }
  EXPECT_EQ(staves.InsertEntry(1, 9, 1, 0), 1);
  ASSERT_EQ(staves.Count(), 4);
  EXPECT_EQ(Entry(1).StaffNumber(), 9);
  EXPECT_EQ(Entry(2).StaffNumber(), 1);
  EXPECT_EQ(Voice(2)[0], 11);  // settings moved up with their entries
  EXPECT_EQ(Entry(0).Joins(), 0x0333);
  // The new entry loses both join bits, 7 becoming 1, because it belongs to neither half of the
  // bracket it splits.
  EXPECT_EQ(Entry(1).Joins(), 0x0111);
  EXPECT_EQ(Entry(2).Joins(), 0x0555);
  EXPECT_EQ(Entry(1).Distance(), 100);            // the distance of the entry above
  EXPECT_EQ(staves.InsertEntry(10, 4, 0, 0), 4);  // past the end: appended
}

TEST_F(StaffTableTest, EntriesFromAnotherTableRenumberThePartsAbove)
{
  std::array<uint8_t, Layout::kSize> other{};
  CStaffTable source(other.data(), instruments.data());
  source.AppendEntry(0, 0);
  StaffSlotView(other.data(), 0).SetName("Horn");
  other[Layout::kVoiceSettings] = 42;
  for (int i = 0; i < 2; ++i) staves.AppendEntry(i, 0);
  // The result is 2 although the entry lands in slot 0, so it must not be read as the new slot.
  EXPECT_EQ(staves.InsertEntryFrom(0, other.data(), 0), 2);
  ASSERT_EQ(staves.Count(), 3);
  EXPECT_EQ(ConstStaffSlotView(part.data(), 0).Name(), "Horn");
  EXPECT_EQ(Voice(0)[0], 42);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Entry(i).PartNumber(), i);
}

TEST_F(StaffTableTest, RemovingAndFullTablesKeepTheLimits)
{
  for (int i = 0; i < 32; ++i) ASSERT_EQ(staves.AppendEntry(i, 0), i);
  EXPECT_EQ(staves.AppendEntry(40, 0), -1);
  EXPECT_EQ(staves.InsertEntry(3, 40, 0, 0), -1);
  EXPECT_EQ(staves.InsertEntryFrom(3, part.data(), 0), -1);
  Voice(31)[0] = 77;
  EXPECT_EQ(staves.RemoveEntry(31), 31);
  EXPECT_EQ(staves.Count(), 31);
  EXPECT_EQ(Voice(31)[0], 77);  // the last entry: only the count changes
  // With 31 entries left, index 31 is already out of range and the call changes nothing.
  EXPECT_EQ(staves.RemoveEntry(31), -1);
  EXPECT_EQ(staves.RemoveEntry(0), 0);
  EXPECT_EQ(Entry(0).StaffNumber(), 1);
}

TEST_F(StaffTableTest, NamesComeFromTheSlotOrItsInstrument)
{
  staves.AppendEntry(0, 0);
  EXPECT_EQ(staves.SetPartNames(0, "Cello", "Vc."), 1);
  EXPECT_EQ(staves.GetPartName(0), "Cello");
  EXPECT_EQ(staves.GetPartShortName(0), "Vc.");
  staves.SetStaffName(0, "Viola");
  EXPECT_EQ(staves.GetPartShortName(0), "Vc.");
  // Choosing an instrument overrides the name typed for the slot, so "Viola" is no longer
  // returned.
  staves.SetInstrument(0, 3);
  EXPECT_EQ(staves.GetPartName(0), InstrumentTable(instruments.data()).Name(3));
  // Without an instrument table the lookup yields an empty name instead of falling back to the old
  // one.
  EXPECT_EQ(CStaffTable(part.data(), nullptr).GetPartName(0), "");
}

}  // namespace
