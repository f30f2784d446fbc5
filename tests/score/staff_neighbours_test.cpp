// What a point edit reaches beyond its staff: the cross-system tie summary
// of a stem, a tie's halves removed across a system break, the step to the
// neighbouring system and the cross-staff counters.
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"

namespace {

using Neighbours = kvtest::ChordEditTest;

TEST(GetChordTieState, SummaryOfTheHeadsTiedAcrossSystems)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> ties;  // byte 11 of each head
    int state;
  };
  const Case cases[] = {
      {"no head tied across", {0x00, 0x88}, 512},
      {"one leaves", {0x90, 0x00}, 256},
      {"one arrives", {0x0A}, -256},
      {"one head both ways", {0x99}, 32},
      {"leaving after arriving", {0x09, 0xA0}, 32},
      {"both ways stays the widest", {0x99, 0x90}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream(28 + 18 * c.ties.size(), 0);
    std::memcpy(stream.data(), "stem", 4);
    stream[4] = 28;
    stream[18] = uint8_t(c.ties.size() << 4);
    for (size_t i = 0; i < c.ties.size(); ++i) {
      uint8_t* note = stream.data() + 28 + 18 * i;
      std::memcpy(note, "not~", 4);
      note[4] = 18;
      note[11] = c.ties[i];
    }
    EXPECT_EQ(GetChordTieState(stream, 0), c.state);
  }
  EXPECT_EQ(GetChordTieState(std::vector<uint8_t>(8, 0), 0), 512);
}

TEST(GetNoteTieState, OneHeadsTiesAcrossSystems)
{
  struct Case {
    uint8_t ties;  // byte 11
    int state;
  };
  const Case cases[] = {{0x00, 512},  {0xC0, 512},  {0x0C, 512}, {0x90, 256}, {0xA0, 256},
                        {0x09, -256}, {0x0A, -256}, {0x99, 32},  {0xB9, 32}};
  for (const Case& c : cases) {
    uint8_t note[18] = {'n', 'o', 't', '~', 18};
    note[11] = c.ties;
    EXPECT_EQ(GetNoteTieState(note), c.state) << int(c.ties);
  }
  uint8_t stem[28] = {'s', 't', 'e', 'm', 28};
  stem[11] = 0x99;
  EXPECT_EQ(GetNoteTieState(stem), 512);
  EXPECT_EQ(GetNoteTieState(nullptr), 512);
}

TEST_F(Neighbours, ATieBrokenAcrossSystemsGoesWithBothHalvesAndBothFlags)
{
  Build();
  Chord(300, 4, 0x04, {{130, "tieb", 5}});
  b.System(Rect16{0, 0, 2000, 800}).Staff(Rect16{kLeft, 100, 2400, 200});
  b.Record("vrte", 24, 100, {1}).Record("stem", 28, 100, {4, 0, 0x14}).Record("not~", 18, 0);
  b.Record("tie-", 40, 130, {5});
  Open();
  // The end half in the next system.
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 1, 0, 0, false));
  uint8_t* end = StaffRecords::OfRow(Score(), 0).At(18 + 24 + 28);
  std::fill(end + 8, end + 18, uint8_t(0));
  end[chord::kNoteTies] = 0x09;
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  StaffRecords::OfRow(Score(), 0).At(18 + 24 + 28)[chord::kNoteTies] = 0x90;
  FindObjectSpanOffsets(Score(), 0, 18, 42, 70);
  EXPECT_EQ(RemoveTieAcrossSystems(Score(), 5), 1);
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ send");
  EXPECT_EQ(RecordAt(70)[chord::kNoteTies], 0);
  // The row is back on its staff and note.
  EXPECT_EQ(GetSystemIndex(Score(), 0), 0);
  EXPECT_EQ(CursorOf(Score(), 0).Position(GetStaffIndex(Score(), 0)).Note(), 70);
  ASSERT_TRUE(GoToPosition(Score(), 2, 0, 0, 1, 0, 0, false));
  EXPECT_EQ(kvtest::StreamTags(CursorBlock(Score(), 2, kLevelStaff)), "sbeg vrte stem not~ send");
  EXPECT_EQ(StaffRecords::OfRow(Score(), 2).At(70)[chord::kNoteTies], 0);
  EXPECT_EQ(RemoveTieAcrossSystems(Score(), 5), 0);
}

// Each half's removal solves its head's measure, which here also takes the
// beam records of a group with beam levels 0 out before the tie: the walk
// and the row's chord, stem and note follow.
TEST_F(Neighbours, ATieOnOneStaffGoesWholeWhenTheSolveMovesRecordsBeforeIt)
{
  Build();
  BeamedChord(100, 5, 0x04, 130, 7, 2, 0);
  BeamedChord(200, 5, 0x04, 130, 7, 2, 1);
  Chord(300, 4, 0x04, {{130, "tieb", 5}});
  Chord(400, 4, 0x04, {{130, "tie-", 5}});
  Barline(800);
  Open();
  // Chord at 300: vrte 194, stem 218, head 246; the row stands on it.
  FindObjectSpanOffsets(Score(), 0, 194, 218, 246);
  EXPECT_EQ(RemoveTieAcrossSystems(Score(), 5), 1);
  ASSERT_EQ(Tags(), "sbeg vrte stem not~ vrte stem not~ vrte stem not~ vrte stem not~ barl send") << Dump();
  const auto heads = Records(kKindNote);
  for (const auto& head : heads) EXPECT_EQ(head[chord::kNoteTies], 0) << head.offset;
  const ObjectPositionView pos = CursorOf(Score(), 0).Position(GetStaffIndex(Score(), 0));
  EXPECT_EQ(pos.Note(), heads[2].offset);
  EXPECT_EQ(pos.Stem(), heads[2].offset - 28);
}

TEST_F(Neighbours, StepSystemKeepsTheStaffAndStopsAtThePartsEnds)
{
  Build(2);
  b.System(Rect16{0, 0, 2000, 800}).Staff(Rect16{kLeft, 100, 2400, 200});
  b.Page().System(Rect16{0, 0, 2000, 800}).Staff(Rect16{kLeft, 100, 2400, 200}).Staff(Rect16{kLeft, 300, 2400, 400});
  Open(1);
  EXPECT_EQ(StepSystem(Score(), 0, -1), 0);
  EXPECT_EQ(GetStaffIndex(Score(), 0), 1);
  EXPECT_EQ(StepSystem(Score(), 0, kNextIndex), 0);  // the next system has one staff
  EXPECT_EQ(GetSystemIndex(Score(), 0), 0);
  EXPECT_EQ(GetStaffIndex(Score(), 0), 1);
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 1, 0, 0, false));
  EXPECT_EQ(StepSystem(Score(), 0, kNextIndex), 1);  // to the next page
  EXPECT_EQ(GetPageIndex(Score(), 0), 1);
  EXPECT_EQ(StepSystem(Score(), 0, kNextIndex), 0);
  EXPECT_EQ(StepSystem(Score(), 0, -1), 1);
  EXPECT_EQ(GetPageIndex(Score(), 0), 0);
  EXPECT_EQ(GetSystemIndex(Score(), 0), 1);
}

TEST_F(Neighbours, CrossStaffCountersFollowTheHeadsDrawnOnOtherStaves)
{
  Build(3);
  Open(1);
  auto counters = [&](int staff) {
    ConstStaffHeadView head(nullptr);
    RowPositionGuard guard(Score(), 2);
    GoToPosition(Score(), 2, 0, 0, 0, staff, 0, false);
    head = ConstStaffHeadView(CursorBlock(Score(), 2, kLevelStaff));
    return std::pair<int, int>{kv::LoadI16LE(head.Bytes(), 30), kv::LoadI16LE(head.Bytes(), 32)};
  };
  UpdateCrossStaffLinks(Score(), 0, 0, 0x20);
  UpdateCrossStaffLinks(Score(), 0, 0, 0x20);
  UpdateCrossStaffLinks(Score(), 0, 0, 0x10);
  EXPECT_EQ(counters(0), (std::pair{0, 2}));
  EXPECT_EQ(counters(2), (std::pair{1, 0}));
  UpdateCrossStaffLinks(Score(), 0, 0x10, 0x20);
  EXPECT_EQ(counters(0), (std::pair{0, 3}));
  EXPECT_EQ(counters(2), (std::pair{0, 0}));
  UpdateCrossStaffLinks(Score(), 0, 0x10, 0);  // never below 0
  EXPECT_EQ(counters(2), (std::pair{0, 0}));
  // A recount from the staff's own heads: it has none.
  RecountCrossStaffLinks(Score(), 0);
  EXPECT_EQ(counters(0), (std::pair{0, 0}));
}

}  // namespace
