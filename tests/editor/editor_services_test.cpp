/*
 * Exercises CScoreEditor on a small built score: undo checkpoints, packed addresses, cursor rows,
 * staff geometry and part lookups, then the building of a whole new score. Rows are separate
 * cursors into one shared score; the navigation tests place them with Goto, call the editor and
 * read them back with Indices, because a call may be meant to move a row or to leave it where it
 * stood. Level values double as result flags: 64 for the page, 128 for the system and 256 for the
 * staff. The fake services take the place of the undo log and supply the label indent.
 */
#include <gtest/gtest.h>

#include "editor/new_score_settings.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "editor_fakes.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/store_alloc.h"
#include "score/system_view.h"
#include "support/score_builder.h"

namespace {

using kvtest::CallLog;

// Two pages of two systems of two staves each (parts 0 and 1).
class EditorServicesTest : public ::testing::Test {
 protected:
  // System frames start at y 200 and 800 and are 500 high; their staves lie at 0 to 100 and 300 to
  // 400 below the frame's top. The expected rectangles further down follow from these numbers.
  void SetUp() override
  {
    b.Part("Piano", 1);
    for (int page = 0; page < 2; ++page) {
      b.Page();
      for (int system = 0; system < 2; ++system) {
        const int16_t top = int16_t(200 + 600 * system);
        b.System(Rect16{150, top, 2400, int16_t(top + 500)});
        b.Staff(Rect16{150, top, 2400, int16_t(top + 100)})
            .Staff(Rect16{150, int16_t(top + 300), 2400, int16_t(top + 400)});
      }
    }
    score = b.Score();
    editor = std::make_unique<CScoreEditor>(b.Header(), score);
  }

  // Seeks from the part downwards, since seeking a level closes the ones below it. A failed ASSERT
  // leaves just this helper, so the calling test runs on with the row part of the way there.
  void Goto(int row, int part, int page, int system, int staff)
  {
    ASSERT_TRUE(SeekPart(score, row, part));
    ASSERT_TRUE(SeekPage(score, row, page));
    ASSERT_TRUE(SeekSystem(score, row, system));
    ASSERT_TRUE(SeekStaff(score, row, staff));
  }
  // Lists part, page, system and staff index, then the cursor level. An index below the open level
  // reads -1, as for the staff of a row that stands on a system.
  std::vector<int> Indices(int row)
  {
    return {GetPartIndex(score, row), GetPageIndex(score, row), GetSystemIndex(score, row),
            GetStaffIndex(score, row), GetCursorLevel(score, row)};
  }

  // Declared before the editor, so the services are installed when the editor is built and still
  // there when it is destroyed.
  kvtest::FakeEditorServices services;
  kvtest::ScoreBuilder b;
  ScoreBuffer* score = nullptr;
  std::unique_ptr<CScoreEditor> editor;
};

// Begin records the state before the edit and End either records the state after it or drops the
// step, depending on commit. A scope that is not handled, such as 64, records nothing at either
// end.
TEST_F(EditorServicesTest, UndoCheckpointsRecordTheStepsOfTheirScope)
{
  struct Case {
    const char* name;
    int scope;
    int commit;
    CallLog calls;
  };
  const Case cases[] = {
      {"staff data", 32, 1, {"staff data", "staff data"}},
      {"system", 128, 1, {"snapshots 128", "cursor set", "snapshots 128"}},
      {"two systems dropped", 256, 0, {"snapshots 256", "cursor set", "drop"}},
      {"staff snapshot", 512, 1, {"snapshots 512", "cursor set", "staff snapshot"}},
      {"unknown scope", 64, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.undo.log.clear();
    editor->BeginUndoStep(c.scope);
    editor->EndUndoStep(c.commit);
    EXPECT_EQ(services.undo.log, c.calls);
    // The scope must be back at 0 even after a dropped step or an unknown scope, or the next End
    // would find a step still open.
    EXPECT_EQ(editor->m_nUndoScope, 0);
  }
}

// A drag offset of 40 blocks both calls, and -1 lets them through again.
TEST_F(EditorServicesTest, UndoCheckpointsDoNothingDuringADragAndASecondBeginForgetsTheFirst)
{
  editor->m_nDragOffset = 40;
  EXPECT_EQ(editor->BeginUndoStep(128), 0);
  EXPECT_EQ(editor->EndUndoStep(1), 0);
  EXPECT_TRUE(services.undo.log.empty());
  editor->m_nDragOffset = -1;

  // The second Begin replaces the open scope without a "drop": the two entries of scope 128 stay
  // in the log, and End closes scope 32 alone.
  editor->BeginUndoStep(128);
  editor->BeginUndoStep(32);
  EXPECT_EQ(editor->m_nUndoScope, 32);
  editor->EndUndoStep(1);
  EXPECT_EQ(services.undo.log, (CallLog{"snapshots 128", "cursor set", "staff data", "staff data"}));
  EXPECT_EQ(editor->EndUndoStep(1), 0);  // nothing open
}

// The result combines the levels that had to be sought, so a change of page gives 64 + 128 + 256 =
// 448, and 0 means the row did not have to move.
TEST_F(EditorServicesTest, GotoPackedAddressSeeksWhatDiffersAndEndsOnTheAddressedStaff)
{
  struct Case {
    const char* name;
    int page, system, staff;
    int result;
  };
  const Case cases[] = {
      {"the same staff", 0, 1, 1, 0},
      {"another staff of the system", 0, 1, 0, 256},
      {"another page, other system and staff", 1, 0, 0, 64 | 128 | 256},
      // System and staff indices match, but seeking the page closed them.
      {"another page, same system and staff", 1, 1, 1, 64 | 128 | 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Goto(1, 0, 0, 1, 1);
    EXPECT_EQ(editor->GotoPackedAddress(1, PackScoreAddress(0, c.page, c.system, c.staff)), c.result);
    EXPECT_EQ(Indices(1), (std::vector<int>{0, c.page, c.system, c.staff, kLevelStaff}));
  }
  // The score has a single part with two pages, so part 1 and page 5 do not exist and the address
  // is refused.
  EXPECT_EQ(editor->GotoPackedAddress(1, PackScoreAddress(1, 0, 0, 0)), kAddressMismatch);
  EXPECT_EQ(editor->GotoPackedAddress(1, PackScoreAddress(0, 5, 0, 0)), kAddressMismatch);
}

// The result covers the highest differing level and those below it, whether or not their indices
// match. From page 1, system 1, staff 0, the address of page 1, system 0, staff 0 gives 128 + 256
// = 384 although the staff index is equal.
TEST_F(EditorServicesTest, ComparePackedAddressNamesTheHighestLevelThatDiffers)
{
  Goto(0, 0, 1, 1, 0);
  struct Case {
    uint32_t address;
    int result;
  };
  const Case cases[] = {
      {PackScoreAddress(0, 1, 1, 0), 0},
      {PackScoreAddress(0, 1, 1, 1), 256},
      {PackScoreAddress(0, 1, 0, 0), 384},
      {PackScoreAddress(0, 0, 1, 0), 448},
      {PackScoreAddress(2, 1, 1, 0), kAddressMismatch},
  };
  for (const Case& c : cases) EXPECT_EQ(editor->ComparePackedAddress(0, c.address), c.result) << c.address;
  // The row number sits in the top two bits, so row 2 contributes 0x80000000 and the rest is the
  // plain packed address.
  EXPECT_EQ(editor->GetRowPackedAddress(2) >> 30, 2u);
  Goto(2, 0, 1, 0, 1);
  EXPECT_EQ(editor->GetRowPackedAddress(2), 0x80000000u | PackScoreAddress(0, 1, 0, 1));
  int part = -1, page = -1, system = -1, staff = -1;
  // The last argument names a row, which ends up standing on the unpacked address.
  EXPECT_EQ(editor->UnpackAddress(&part, &page, &system, &staff, PackScoreAddress(0, 1, 1, 0), 3), 1);
  EXPECT_EQ(Indices(3), (std::vector<int>{0, 1, 1, 0, kLevelStaff}));
}

// The saved position is page 1, system 1, staff 1, and page 1 is gone when the guard is destroyed.
// With fallback the page becomes 0 while system and staff keep index 1; without it the row stays
// open at the part.
TEST_F(EditorServicesTest, APositionGuardPutsItsRowBackAndFallsBackToIndexZero)
{
  for (bool fallback : {true, false}) {
    SCOPED_TRACE(fallback ? "with fallback" : "without fallback");
    Goto(1, 0, 1, 1, 1);
    {
      CScorePosGuard guard(editor.get(), 1, fallback);
      Goto(1, 0, 0, 0, 0);
      // The page the guard saved goes away.
      ClosePart(score, 1);
      PartView part(BlockBytes(ConstScoreView(score).Part(0)));
      part.SetPageCount(1);
    }
    if (fallback)
      EXPECT_EQ(Indices(1), (std::vector<int>{0, 0, 1, 1, kLevelStaff}));
    else
      EXPECT_EQ(GetCursorLevel(score, 1), kLevelPart);
    // Just the page count was lowered, so raising it to 2 makes the second page reachable again
    // for the next pass.
    PartView(BlockBytes(ConstScoreView(score).Part(0))).SetPageCount(2);
  }
}

// Row 1 is closed when the set is made, so putting it back means closing it again, not leaving it
// on the staff it was moved to meanwhile.
TEST_F(EditorServicesTest, AGuardSetPutsAllFourRowsBack)
{
  Goto(0, 0, 1, 0, 1);
  Goto(3, 0, 0, 1, 0);
  ClosePart(score, 1);
  {
    CScorePosGuardSet guards(editor.get());
    for (int row : {0, 1, 3}) Goto(row, 0, 1, 1, 1);
  }
  EXPECT_EQ(Indices(0), (std::vector<int>{0, 1, 0, 1, kLevelStaff}));
  EXPECT_EQ(GetCursorLevel(score, 1), kLevelScore);
  EXPECT_EQ(Indices(3), (std::vector<int>{0, 0, 1, 0, kLevelStaff}));
}

TEST_F(EditorServicesTest, CursorsAreSyncedComparedAndClosedByLevel)
{
  Goto(0, 0, 1, 1, 0);
  EXPECT_EQ(editor->SyncCursor(2, 0, kLevelSystem), kLevelSystem);
  EXPECT_EQ(Indices(2), (std::vector<int>{0, 1, 1, -1, kLevelSystem}));
  EXPECT_EQ(editor->SyncCursor(2, 0, kLevelScore), kLevelScore);
  EXPECT_EQ(editor->CompareCursors(2, 0, kLevelSystem), 0);
  Goto(1, 0, 0, 1, 1);
  // Both rows are on system 1, but the page is compared first and decides the result.
  EXPECT_EQ(editor->CompareCursors(1, 0, kLevelStaff), -1);  // page 0 against page 1
  EXPECT_EQ(editor->CompareCursors(1, 0, kLevelPart), 0);
  EXPECT_EQ(editor->CloseToLevel(1, kLevelPage), kLevelPage);
  EXPECT_EQ(GetCursorLevel(score, 1), kLevelPage);
  EXPECT_EQ(editor->CloseToLevel(1, 99), 0);
  EXPECT_EQ(editor->SyncCursor(3, 1, kLevelStaff), 0);  // row 1 is not on a system
  // Levels are single bits and indices count them, so 128 is index 3 and 256 is index 4; 100 is
  // not a level and gives -1.
  EXPECT_EQ(LevelToIndex(128), 3);
  EXPECT_EQ(LevelToIndex(100), -1);
  EXPECT_EQ(IndexToLevel(4), 256);
}

// Bounds run across the page and up to whatever lies next above and below. For system 1, staff 0
// at 800 to 900, the top is 700, where the frame of system 0 ends (200 + 500), and the bottom is
// 1100, where staff 1 begins (800 + 300).
TEST_F(EditorServicesTest, StaffBoundsReachToTheNeighbouringStavesAndSystems)
{
  struct Case {
    int page, system, staff;
    RECT bounds;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 2550, 500}},     // nothing above: 0
      {0, 0, 1, {0, 300, 2550, 800}},   // below: the next system's frame
      {0, 1, 0, {0, 700, 2550, 1100}},  // above: the previous system's frame
      {0, 1, 1, {0, 900, 2550, 3299}},  // below: the page's height - 1
  };
  for (const Case& c : cases) {
    Goto(0, 0, c.page, c.system, c.staff);
    RECT staff, bounds;
    ASSERT_EQ(editor->GetStaffBounds(0, &staff, &bounds), 1);
    EXPECT_EQ(std::vector<int>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
              std::vector<int>({c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}))
        << c.system << "/" << c.staff;
    // Measuring the neighbours must leave the row on the staff it started from.
    EXPECT_EQ(Indices(0), (std::vector<int>{0, c.page, c.system, c.staff, kLevelStaff}));
  }
  // With the staff closed the two staff lookups fail, yet the row is still on system 1, so the
  // system's rectangle can be read and its top is 800.
  CloseStaff(score, 0);
  RECT rect;
  EXPECT_EQ(editor->GetStaffBounds(0, &rect, &rect), 0);
  EXPECT_EQ(editor->GetStaffRect(0, &rect), 0);
  EXPECT_EQ(rect.right, 0);
  ASSERT_EQ(editor->GetSystemRect(0, &rect), 1);
  EXPECT_EQ(rect.top, 800);
}

// From the first system of page 1 the previous one is the last of page 0. With row -1 the search
// leaves row 3 where it was; with row 2 given, that row stays on the staff found. The very first
// system has none before it and gives 0.
TEST_F(EditorServicesTest, FindStaffInPreviousSystemCrossesPagesAndKeepsRowThreeWhenAsked)
{
  Goto(3, 0, 0, 0, 0);
  uint32_t out = 0;
  EXPECT_EQ(editor->FindStaffInPreviousSystem(PackScoreAddress(0, 1, 0, 1), &out, 0, -1), 1);
  EXPECT_EQ(out, PackScoreAddress(0, 0, 1, 1));
  EXPECT_EQ(Indices(3), (std::vector<int>{0, 0, 0, 0, kLevelStaff}));  // row 3 put back
  EXPECT_EQ(editor->FindStaffInPreviousSystem(PackScoreAddress(0, 0, 1, 1), &out, 1, 2), 1);
  EXPECT_EQ(out, PackScoreAddress(0, 0, 0, 1));  // the staff of part number 1
  EXPECT_EQ(Indices(2), (std::vector<int>{0, 0, 0, 1, kLevelStaff}));
  EXPECT_EQ(editor->FindStaffInPreviousSystem(PackScoreAddress(0, 0, 0, 0), &out, 0, 2), 0);
}

// Two pages of two systems make 4. A part number that no staff carries, or a staff index past the
// last staff, gives -1.
TEST_F(EditorServicesTest, PartLookupsCountSystemsAndFindPartNumbers)
{
  Goto(0, 0, 1, 0, 0);
  EXPECT_EQ(editor->CountSystemsOfPart(0), 4);
  EXPECT_EQ(editor->FindStaffOfPart(0, 1), 1);
  EXPECT_EQ(editor->FindStaffOfPart(0, 7), -1);
  EXPECT_EQ(editor->GetStaffPartNumber(0, 1), 1);
  EXPECT_EQ(editor->GetStaffPartNumber(0, 2), -1);
  EXPECT_EQ(editor->IsPartUsedInOtherSystems(1, 0), 1);
  EXPECT_EQ(editor->IsPartUsedInOtherSystems(5, -1), 0);
  // Writes a measure offset of 3 straight into the score's bytes; display numbers are then 3
  // higher, so 10 shows as 13 and converts back to 10.
  kv::StoreI16LE(ScoreView(score).Bytes(), ConstScoreView::kMeasureOffset, 3);
  EXPECT_EQ(editor->ToDisplayIndex(10), 13);
  EXPECT_EQ(editor->FromDisplayIndex(13), 10);
}

// Builds a score from settings alone and checks them from the title down to each staff's
// rectangle. The editor is declared after the services and the header it uses, so it is destroyed
// before them.
TEST(NewScore, BuildNewScoreLaysOutSystemsAndStavesFromTheSettings)
{
  kvtest::FakeEditorServices services;
  services.labelIndent = 40;
  auto engine = AllocScoreHeader();
  CScoreEditor editor(engine.get(), InitScore(engine.get()));
  NewScoreSettings settings;
  settings.systemsPerPage = 2;
  settings.stavesPerSystem = 2;
  settings.title = "Sonata";
  settings.partName = "Piano";
  settings.showTitle = true;
  settings.descriptor = {1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  settings.defaultTempo = 96;
  LoadDefaultStaffList(settings.staffList.data(), 1, 0);  // two staves, distance 175
  settings.staffTypeMode = 1;
  settings.commonStaffHeight = 80;

  ASSERT_EQ(editor.BuildNewScore(settings), 1);
  ScoreBuffer* score = editor.m_pScore;
  ConstScoreView view(score);
  EXPECT_EQ(view.Title(), "Sonata");
  EXPECT_EQ(view.Tempo(), 96);
  EXPECT_EQ(view.TempoBeat(), 4);
  EXPECT_EQ(StaffTypeTable(ScoreView(score).StaffTypes()).Height(0), 80);
  ConstPartView part(BlockBytes(view.Part(0)));
  EXPECT_STREQ(part.Name(), "Piano");
  EXPECT_EQ(part.TitleFlags(), 1);
  ConstPageView page(BlockBytes(part.Page(0)));
  ASSERT_EQ(page.SystemCount(), 2);
  // Staff y from the top margin, each staff 80 high and its distance below;
  // the system frame spans its staves.
  StaffList list(settings.staffList.data());
  const int d0 = list.Entry(0).Distance();
  const int d1 = list.Entry(1).Distance();
  // With a distance of 175 for both staves the tops are 210 and 465 in the first system, then 720
  // and 975 in the second.
  const int tops[2][2] = {{210, 210 + 80 + d0}, {210 + 160 + d0 + d1, 210 + 240 + 2 * d0 + d1}};
  for (int s = 0; s < 2; ++s) {
    ConstSystemView system(BlockBytes(page.System(s)));
    // The label indent from the services, 40, is added to the left margin of 150, and the staves
    // start at the same 190.
    EXPECT_EQ(system.Frame().left, 40 + 150);
    EXPECT_EQ(system.Frame().right, 2550 - 150);
    EXPECT_EQ(system.Frame().top, tops[s][0]);
    // Equals the bottom of the system's last staff: for the first system with distance 175, 210 +
    // 80 + 175 + 81 = 546, which is also 465 + 81.
    EXPECT_EQ(system.Frame().bottom, tops[s][0] + 80 + d0 + 80 + 1);
    ASSERT_EQ(system.StaffCount(), 2);
    for (int t = 0; t < 2; ++t) {
      Rect16 r = ConstStaffHeadView(BlockBytes(system.Staff(t))).Rect();
      EXPECT_EQ(r.top, tops[s][t]);
      EXPECT_EQ(r.bottom, tops[s][t] + 81);
      EXPECT_EQ(r.left, 190);
    }
  }
}

}  // namespace
