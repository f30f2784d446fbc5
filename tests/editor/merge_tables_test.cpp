/*
 * Checks how staff types, instruments and part staves from outside are merged into a score's own
 * tables. Each test shapes the score's table, builds an incoming one in a byte array, runs the
 * merge and then reads back the map and the changed table. A map gives, for each incoming index,
 * the index in the score, or -1 where a full table offers no acceptable match. The later steps
 * rewrite staff lists through such maps, so a wrong map entry would show up as a wrong staff type
 * or instrument. For part staves the part cursor must be set before the staff table is fetched.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>

#include "editor/new_score_settings.h"
#include "platform/core/bytes.h"
#include "editor/score_session.h"
#include "editor_fakes.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "support/score_builder.h"

namespace {

class MergeTablesTest : public ::testing::Test {
 protected:
  kvtest::FakeEditorServices services;
  kvtest::ScoreBuilder b;
  // Both accessors return views on the score's own bytes, so a test that changes a count or an
  // entry through them changes what the session merges into.
  StaffTypeTable Types() { return StaffTypeTable(ScoreView(b.Score()).StaffTypes()); }
  InstrumentTable Instruments() { return InstrumentTable(ScoreView(b.Score()).Instruments()); }
};

TEST_F(MergeTablesTest, StaffTypesMapToAMatchAnAppendedTypeOrTheNearestHeight)
{
  CScoreSession session(b.Header(), b.Score());
  StaffTypeTable own = Types();
  own.SetCount(0);
  // Eight equal entries fill the table, which forces the merge to look for a near match instead of
  // appending.
  for (int i = 0; i < 8; ++i) own.SetEntry(own.Append(), 5, 100, 0);
  std::array<uint8_t, StaffTypeTable::kSize> incoming{};
  StaffTypeTable source(incoming.data());
  // Each pair is line count and height.
  const int wanted[][2] = {{5, 100}, {5, 110}, {5, 200}, {4, 100}};
  for (auto& w : wanted) source.SetEntry(source.Append(), w[0], w[1], 0);
  int map[8];
  std::vector<MergeOverflowItem> overflow;
  // The result counts the incoming types that found no place: the one of height 200 and the
  // four-line one.
  EXPECT_EQ(session.MergeStaffTypes(incoming.data(), map, &overflow), 2);
  EXPECT_EQ(map[0], 0);   // the same type
  EXPECT_EQ(map[1], 0);   // 10 below a quarter of 100: the first of the equal ones
  EXPECT_EQ(map[2], -1);  // 100 off
  EXPECT_EQ(map[3], -1);  // no four-line type
  ASSERT_EQ(overflow.size(), 2u);
  // An overflow item keeps the incoming index and the type's values, here lines first and height
  // second.
  EXPECT_EQ(overflow[0].index, 2);
  EXPECT_EQ(overflow[0].values[1], 200);

  // With seven places free again, height 110 is appended as type 1 although type 0 is near enough:
  // the nearest height serves just when the table is full. Nothing can overflow now, so no list is
  // passed.
  own.SetCount(1);
  EXPECT_EQ(session.MergeStaffTypes(incoming.data(), map, nullptr), 0);
  EXPECT_EQ(map[1], 1);  // room: appended
  EXPECT_EQ(own.Height(1), 110);
}

TEST_F(MergeTablesTest, InstrumentsMatchByNameWithoutCaseAndAreAppendedUntilTheTableIsFull)
{
  CScoreSession session(b.Header(), b.Score());
  InstrumentTable own = Instruments();
  std::array<uint8_t, InstrumentTable::kSize> incoming{};
  InstrumentTable source(incoming.data());
  source.SetCount(2);
  std::string upper = own.Name(1);
  // toupper is undefined for negative values other than EOF, hence the cast before the call.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Guards the test itself: a name without lower-case letters would match exactly and prove
  // nothing about case.
  ASSERT_NE(upper, own.Name(1));
  WriteFixedText(source.Entry(0) + InstrumentTable::kName, InstrumentTable::kNameSize, upper);
  WriteFixedText(source.Entry(1) + InstrumentTable::kName, InstrumentTable::kNameSize, "Theremin");
  WriteFixedText(source.Entry(1) + InstrumentTable::kShortName, InstrumentTable::kShortNameSize, "Thr.");
  source.Entry(1)[InstrumentTable::kProgram] = 40;
  kv::StoreU32LE(source.Entry(1), InstrumentTable::kColour, 0x00C08040);  // blue in the high word
  int map[2];
  const int before = own.Count();
  EXPECT_EQ(session.MergeInstruments(incoming.data(), map, nullptr), 0);
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(map[1], before);
  EXPECT_EQ(own.Name(before), "Theremin");
  EXPECT_EQ(own.ShortName(before), "Thr.");
  EXPECT_EQ(own.Program(before), 40);
  EXPECT_EQ(own.Colour(before), 0x00C08040u);

  // Theremin is in the score's table by now and would match by name, so a name not yet there is
  // needed to meet the full table.
  WriteFixedText(source.Entry(1) + InstrumentTable::kName, InstrumentTable::kNameSize, "Ondes");
  own.SetCount(kMaxInstruments);
  std::vector<MergeOverflowItem> overflow;
  EXPECT_EQ(session.MergeInstruments(incoming.data(), map, &overflow), 1);
  EXPECT_EQ(map[1], -1);
  ASSERT_EQ(overflow.size(), 1u);
  EXPECT_EQ(overflow[0].name, "Ondes");
}

TEST_F(MergeTablesTest, UnmatchedStavesAreInsertedAfterThePreviousOneAndShiftThePartNumbers)
{
  b.Part("P", 1).Page().System().Staff().Staff();
  ScoreBuffer* score = b.Score();
  CScoreSession session(b.Header(), score);
  // GetStaffTable(0) works from the row 0 cursor, so the part has to be sought first.
  ASSERT_TRUE(SeekPart(score, 0, 0));
  uint8_t* table = session.GetStaffTable(0);
  StaffSlotView(table, 0).SetName("Right");
  StaffSlotView(table, 1).SetName("Left");
  // Incoming: Right, a new Middle, Left.
  std::array<uint8_t, PartStaffTableLayout::kSize> incoming{};
  std::copy_n(table, incoming.size(), incoming.begin());
  StaffList in(incoming.data());
  // Doubles the first list entry at position 1, which moves the entry for Left to position 2. The
  // names lie in separate slots and are moved next.
  in.InsertCopy(1, 0, in);
  // Slot 1 still holds Left here. It must be copied to slot 2 before slot 1 is renamed, or Left
  // would be lost and Middle would stand twice.
  std::copy_n(incoming.data() + PartStaffTableLayout::kSlots + PartStaffTableLayout::kSlotSize,
              PartStaffTableLayout::kSlotSize,
              incoming.data() + PartStaffTableLayout::kSlots + 2 * PartStaffTableLayout::kSlotSize);
  StaffSlotView(incoming.data(), 1).SetName("Middle");
  int map[3];
  EXPECT_EQ(session.MergePartStaves(in, map), 1);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 2);  // Left moved up by the insertion
  StaffList own(table);
  ASSERT_EQ(own.Count(), 3);
  EXPECT_EQ(ConstStaffSlotView(table, 1).Name(), "Middle");
  EXPECT_EQ(ConstStaffSlotView(table, 2).Name(), "Left");
  // The system's staves keep their parts: the one of old part 1 is now part 2.
  ConstPartView part(BlockBytes(ConstScoreView(score).Part(0)));
  ConstPageView page(BlockBytes(part.Page(0)));
  StaffList systemList(const_cast<uint8_t*>(ConstSystemView(BlockBytes(page.System(0))).StaffList()));
  // Left at 1, this entry would name Middle, and the system's second staff would change its part.
  EXPECT_EQ(systemList.Entry(1).PartNumber(), 2);
}

TEST_F(MergeTablesTest, SetupTablesRewriteTheSettingsStaffListThroughTheMaps)
{
  CScoreSession session(b.Header(), b.Score());
  InstrumentTable own = Instruments();
  own.SetCount(0);  // every default instrument is appended anew
  NewScoreSettings settings;
  LoadDefaultStaffList(settings.staffList.data(), 0, 0);
  // Default instruments go into the emptied table in order, so number 2 should still read 2 after
  // the rewrite.
  StaffList(settings.staffList.data()).Entry(0).SetVoiceInstrument(1, 2);
  // Here the result is 1 for success, not a count of entries.
  EXPECT_EQ(session.MergeSetupTables(settings), 1);
  EXPECT_EQ(StaffList(settings.staffList.data()).Entry(0).VoiceInstrument(1), 2);
  EXPECT_GT(own.Count(), 2);
  own.SetCount(kMaxInstruments);
  WriteFixedText(own.Entry(0) + InstrumentTable::kName, InstrumentTable::kNameSize, "Nothing alike");
  StaffTypeTable types = Types();
  types.SetCount(0);
  // Eight four-line types leave neither room nor a type with the same line count, so the merge has
  // to fail.
  for (int i = 0; i < 8; ++i) types.SetEntry(types.Append(), 4, 30, 0);
  EXPECT_EQ(session.MergeSetupTables(settings), 0);  // no place for the five-line type
}

}  // namespace

// A part brought in with its own tables: its staff types and instruments are
// merged into the score's, its staff list is rewritten through the maps, and
// its staves join the current part.
TEST_F(MergeTablesTest, RemapStaffPartNumbersMergesTheTablesAndRewritesTheIncomingList)
{
  b.Part("P", 1).Page().System().Staff();
  ScoreBuffer* score = b.Score();
  CScoreSession session(b.Header(), score);
  ASSERT_TRUE(SeekPart(score, 0, 0));
  uint8_t* table = session.GetStaffTable(0);
  StaffSlotView(table, 0).SetName("Right");
  StaffTypeTable own = Types();
  own.SetCount(0);
  own.SetEntry(own.Append(), 5, 100, 0);
  // Taken before the merge, since this is the index the first appended instrument will get.
  const int instrumentsBefore = Instruments().Count();

  std::array<uint8_t, StaffTypeTable::kSize> types{};
  StaffTypeTable incomingTypes(types.data());
  // The incoming order is the reverse of the score's, so the map is 1, 0 and a list left unchanged
  // could not pass.
  incomingTypes.SetEntry(incomingTypes.Append(), 1, 40, 0);   // new: appended as type 1
  incomingTypes.SetEntry(incomingTypes.Append(), 5, 100, 0);  // the score's type 0
  std::array<uint8_t, InstrumentTable::kSize> instruments{};
  InstrumentTable incomingInstruments(instruments.data());
  incomingInstruments.SetCount(2);
  WriteFixedText(incomingInstruments.Entry(0) + InstrumentTable::kName, InstrumentTable::kNameSize, "Theremin");
  WriteFixedText(incomingInstruments.Entry(1) + InstrumentTable::kName, InstrumentTable::kNameSize,
                 Instruments().Name(1));

  // Incoming: "Right" as the part has it but on the new type, and "Drums".
  std::array<uint8_t, PartStaffTableLayout::kSize> incoming{};
  std::copy_n(table, incoming.size(), incoming.begin());
  StaffList in(incoming.data());
  // The part's table has two entries although one staff was added to the system, and the loops
  // below depend on both.
  ASSERT_EQ(in.Count(), 2);
  StaffSlotView(incoming.data(), 1).SetName("Drums");
  const int voices[2][4] = {{1, 1, 0, 7}, {0, 0, 0, 0}};  // 7: beyond the incoming table
  for (int i = 0; i < 2; ++i) {
    for (int v = 0; v < 4; ++v) in.Entry(i).SetVoiceInstrument(v, uint8_t(voices[i][v]));
    // Right uses incoming type 1, which becomes the score's type 0, and Drums uses incoming type
    // 0, which becomes the appended type 1.
    in.Entry(i).SetStaffType(uint8_t(i == 0 ? 1 : 0));
  }

  int typeMap[kMaxStaffTypes];
  int instrumentMap[kMaxInstruments];
  int slotMap[kMaxStaffListEntries];
  ASSERT_EQ(RemapStaffPartNumbers(session, types.data(), instruments.data(), in, typeMap, instrumentMap, slotMap),
            1);
  EXPECT_EQ(typeMap[0], 1);
  EXPECT_EQ(typeMap[1], 0);
  EXPECT_EQ(instrumentMap[0], instrumentsBefore);
  EXPECT_EQ(instrumentMap[1], 1);
  EXPECT_EQ(Instruments().Name(instrumentsBefore), "Theremin");
  EXPECT_EQ(own.Count(), 2);
  EXPECT_EQ(own.Lines(1), 1);

  // Each row is the staff type followed by four voice instruments. Right's voices 1, 1, 0, 7
  // become 1, 1, the index of Theremin, and 0, because 7 has no entry in the map to go through.
  const int expected[2][5] = {{0, 1, 1, instrumentsBefore, 0},
                              {1, instrumentsBefore, instrumentsBefore, instrumentsBefore, instrumentsBefore}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(in.Entry(i).StaffType(), expected[i][0]) << i;
    for (int v = 0; v < 4; ++v) EXPECT_EQ(in.Entry(i).VoiceInstrument(v), expected[i][v + 1]) << i << v;
  }
  // Neither staff matches one of the part's two (the voices of "Right"
  // differ now), so both are added after the part's own.
  StaffList part(table);
  ASSERT_EQ(part.Count(), 4);
  // The slot map gives the places in the part's table, after its own entries 0 and 1.
  EXPECT_EQ(slotMap[0], 2);
  EXPECT_EQ(slotMap[1], 3);
  EXPECT_EQ(ConstStaffSlotView(table, 2).Name(), "Right");
  EXPECT_EQ(ConstStaffSlotView(table, 3).Name(), "Drums");

  // Without an incoming instrument table the call returns 0.
  EXPECT_EQ(RemapStaffPartNumbers(session, types.data(), nullptr, in, typeMap, instrumentMap, slotMap), 0);
}
