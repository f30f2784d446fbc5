// The master system's working state: part numbers from a file that name no
// master staff are never used as indexes, and a staff taken out of the
// master leaves no system entry naming it.
#include <gtest/gtest.h>

#include "editor/master_system.h"
#include "editor/score_session.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/system_view.h"
#include "support/score_builder.h"

namespace {

// One part of three master staves; one system showing all three, its list
// holding a fourth entry that names staff 40.
struct ThreeStaves {
  // Fills the part's own staff table first and then copies it into the system's list, so both
  // start with the same three entries: part numbers 0 to 2, each at distance 170.
  ThreeStaves()
  {
    b.Part("Trio", 1).Page();
    b.System(Rect16{150, 300, 2400, 1200});
    // Tops come out at 350, 600 and 850 and bottoms at 430, 680 and 930, so each staff is 80 high.
    for (int t = 0; t < 3; ++t) b.Staff(Rect16{350, int16_t(350 + 250 * t), 2400, int16_t(430 + 250 * t)});
    ScopedCurrentScore current(b.Header());
    // The views write straight into the score's blocks, so the const of the table's data has to be
    // cast away for the setters below to change the score itself.
    PartView part(const_cast<uint8_t*>(kv::BlockTable::Global().Data(ConstScoreView(b.Score()).Part(0))));
    StaffList master(part.StaffTable());
    master.SetSetWord(1);
    master.SetCount(3);
    for (int i = 0; i < 3; ++i) {
      master.Entry(i).SetPartNumber(uint8_t(i));
      master.Entry(i).SetDistance(170);
    }
    // The cursor goes down one level at a time, and CursorBlock below reads the system it stops
    // at, so these seeks must come before it.
    SeekPart(b.Score(), 0, 0);
    SeekPage(b.Score(), 0, 0);
    SeekSystem(b.Score(), 0, 0);
    StaffList own(SystemView(CursorBlock(b.Score(), 0, kLevelSystem)).StaffList());
    std::memcpy(own.Bytes(), master.Bytes(), StaffList::kSize);
    SeekStaff(b.Score(), 0, 0);
  }
  // Looks the system up through the row 0 cursor on each call, so the cursor has to stand on the
  // wanted system first.
  StaffList SystemList()
  {
    return StaffList(SystemView(CursorBlock(b.Score(), 0, kLevelSystem)).StaffList());
  }
  // Holds the score the sessions work on. The tests declare the fixture before the session, so it
  // is destroyed after it.
  kvtest::ScoreBuilder b;
};

TEST(MasterSystem, EntriesNamingNoMasterStaffAreDroppedOnLoad)
{
  ThreeStaves score;
  StaffList own = score.SystemList();
  // The count has to rise to 4 before the load, otherwise entry 3 would lie outside the list. Its
  // part number 40 is beyond the master's 0 to 2.
  own.SetCount(4);
  own.Entry(3).SetPartNumber(40);
  CScoreSession session(score.b.Header(), score.b.Score());
  MasterSystemState state;
  ASSERT_EQ(LoadMasterSystem(session, state, true, true), 1);
  EXPECT_EQ(state.MasterCount(), 3);
  EXPECT_EQ(state.System().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.inSystem[size_t(i)], 1);
}

TEST(MasterSystem, AStaffTakenOutOfTheMasterLeavesEverySystemWithItsStaff)
{
  ThreeStaves score;
  CScoreSession session(score.b.Header(), score.b.Score());
  MasterSystemState state;
  ASSERT_EQ(LoadMasterSystem(session, state, true, true), 1);
  // Value initialisation sets every slot to 0, meaning drop, so just staves 0 and 2 of the three
  // are kept.
  std::array<int, kStaffSlots> keep{};
  keep[0] = keep[2] = 1;
  ASSERT_EQ(KeepMasterStaves(state, keep), 2);
  // The array gives, for each present master position, the position the staff had when loaded:
  // after the removal position 1 holds what was staff 2.
  EXPECT_EQ(state.loaded[0], 0);
  EXPECT_EQ(state.loaded[1], 2);
  state.visibility = true;
  ASSERT_EQ(WriteMasterSystem(session, state), 1);
  ScopedCurrentScore current(score.b.Header());
  // The staff count and SystemList both read at the row 0 cursor, so it is put on the system again
  // after the write.
  SeekSystem(score.b.Score(), 0, 0);
  // The staff itself has gone from the system, not just its list entry.
  EXPECT_EQ(GetStaffCount(score.b.Score(), 0), 2);
  StaffList list = score.SystemList();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Entry(0).PartNumber(), 0);
  EXPECT_EQ(list.Entry(1).PartNumber(), 1);  // the third staff, renumbered
}

TEST(MasterSystem, AStaffAddedToTheMasterIsShownAndTheFullMasterRefusesMore)
{
  ThreeStaves score;
  CScoreSession session(score.b.Header(), score.b.Score());
  MasterSystemState state;
  ASSERT_EQ(LoadMasterSystem(session, state, true, true), 1);
  // Inserting at 1 pushes the old staff 1 to position 2, so its loaded index 1 is found there
  // while the new position carries the not-loaded mark.
  EXPECT_EQ(InsertMasterStaff(state, 1), 1);
  EXPECT_EQ(state.MasterCount(), 4);
  EXPECT_EQ(state.loaded[1], master_system::kNotLoaded);
  EXPECT_EQ(state.loaded[2], 1);
  EXPECT_EQ(state.System().Count(), 4);
  while (state.MasterCount() < kStaffSlots) ASSERT_GE(InsertMasterStaff(state, state.MasterCount()), 0);
  // With all kStaffSlots places taken, even an insertion at the front is refused, and the refusal
  // is -1 rather than a position.
  EXPECT_EQ(InsertMasterStaff(state, 0), -1);
}

TEST(MasterSystem, VoicesAndSpacingFollowTheControllingList)
{
  ThreeStaves score;
  CScoreSession session(score.b.Header(), score.b.Score());
  struct Case {
    const char* what;
    int controlling, applyTo;
    int masterDistance, systemDistance;  // of staff 1 after the sync
  };
  // The edit puts 300 in the list the rows show, 170 stays elsewhere.
  const Case cases[] = {
      {"Active, All: the master follows the view", master_system::kActive, master_system::kApplyAll, 300, 300},
      {"Active, System: the master stays", master_system::kActive, master_system::kApplySystem, 170, 300},
      {"Super: the system follows the master", master_system::kSuper, master_system::kApplySystem, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case loads afresh, and nothing is written back to the session, so each one starts from
    // 170 in both lists.
    MasterSystemState state;
    ASSERT_EQ(LoadMasterSystem(session, state, true, true), 1);
    state.controlling = c.controlling;
    state.applyTo = c.applyTo;
    state.spacing = true;
    // Source gives a view, not a copy, so the edit lands in the controlling list. Under Super that
    // is the master, and the sync alone must carry 300 on to the system.
    StaffList edited = state.Source();
    edited.Entry(1).SetDistance(300);
    if (c.controlling == master_system::kActive)
      state.System().Entry(1).SetDistance(300);  // the system follows its view
    SyncVoicesAndSpacing(state);
    EXPECT_EQ(state.Master().Entry(1).Distance(), c.masterDistance);
    EXPECT_EQ(state.System().Entry(1).Distance(), c.systemDistance);
  }
}

}  // namespace
