/*
 * Checks the score's undo log end to end: edits go through a real editor, and the content is
 * compared as TreeDump text before an edit, after its undo and after its redo. The fixture builds
 * a small score, and Start must run first, since it records the initial snapshot and creates the
 * editor that StaffEdit, AddSystem, Undo and Redo work on. They share one header, whose log, score
 * ring and swap paths the tests read directly. Block and swap-file counts catch steps that were
 * dropped without releasing what they held.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editor/page_fit.h"
#include "editor/score_editor.h"
#include "editor/structural_edit.h"
#include "editor/symbol_dispatch.h"
#include "editor/editor_hooks.h"
#include "score/beam_tuplet_records.h"
#include "score/cursors.h"
#include "score/score_tree.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/undo_log.h"
#include "support/score_builder.h"
#include "undo_fixture.h"

namespace {

using kv::BlockTable;
using kvtest::ReachableBlocks;
using kvtest::SwapFileCount;
using kvtest::TreeDump;

constexpr int kBarline = 1;  // kind of "barl"
// Checkpoint scopes for BeginUndoStep. The same numbers come back as step kinds in the log.
constexpr int kScopeStaffData = 32;
constexpr int kScopeSystem = 128;
constexpr int kScopeStaff = 512;

// Seeks from the part down to the staff, since each level is looked up inside the one above; false
// at the first level that does not exist.
bool SeekStaffAt(ScoreBuffer* score, int row, int part, int page, int system, int staff)
{
  ClosePart(score, row);
  return SeekPart(score, row, part) > 0 && SeekPage(score, row, page) > 0 && SeekSystem(score, row, system) > 0 &&
         SeekStaff(score, row, staff) > 0;
}

// Adds or takes away a beam or tuplet record on the stem at the start of
// the staff of row 0 (a chord is the first record there); false when the
// staff has no such stem.
bool ToggleBeamOrTuplet(ScoreBuffer* score, int kind, int id)
{
  // Byte offsets into the staff's stream: the builder's chord is a vrte record of 24 bytes and a
  // stem of 28, so a stem at 42 leaves 18 bytes for the record that opens the staff, and whatever
  // follows the stem starts at 70.
  constexpr int kStem = 42;
  constexpr int kAfterStem = kStem + 28;
  const uint8_t* stream = GetStaffObjectStream(score, 0);
  if (!stream || GetObjectType(stream + kStem) != kKindStem)
    return false;
  // The record after the stem decides the direction. A beam or tuplet found there is removed
  // whatever kind was asked for, so a second call takes away what the first one added.
  int next = GetObjectType(stream + kAfterStem);
  if (next == kKindBeam || next == kKindTupl)
    return RemoveBeamOrTupletRecord(score, 0, kStem, kAfterStem) == 1;
  return InsertBeamOrTupletRecord(score, 0, kStem, kind, id, 0, 0, 0) >= 0;
}

// Puts row 0 on the first staff that starts with a chord; false when none.
bool SeekChordStaff(ScoreBuffer* score)
{
  for (int p = 0; p < GetPartCount(score); ++p) {
    ClosePart(score, 0);
    SeekPart(score, 0, p);
    // The count belongs to the part the row stands on, so it is read after SeekPart. Systems are
    // not counted: an index past the last one fails at staff 0 and the loop moves on.
    int pages = GetPageCount(score, 0);
    for (int g = 0; g < pages; ++g)
      for (int y = 0; y < kMaxSystems; ++y)
        for (int t = 0; SeekStaffAt(score, 0, p, g, y, t); ++t) {
          const uint8_t* stream = GetStaffObjectStream(score, 0);
          if (stream && GetObjectType(stream + 42) == kKindStem)
            return true;
        }
  }
  return false;
}

bool InsertBarline(ScoreBuffer* score, int x)
{
  return CreateObjectAt(score, 0, x, 32, kBarline) != nullptr;
}

// Removes the first barline of row 0's staff; false when it has none.
bool DeleteFirstBarline(ScoreBuffer* score)
{
  for (uint8_t* record = FirstObject(score, 0); record; record = NextObject(score, 0)) {
    if (GetObjectType(record) == kBarline)
      return DeleteBytesAtObject(score, 0, GetRecordLength(record)) != nullptr;
    // The walk ends at the send record, which closes the staff, or at a kind below 0.
    if (GetObjectType(record) < 0 || kv::LoadU32LE(record, 0) == kv::LoadU32LE(reinterpret_cast<const uint8_t*>("send"), 0))
      break;
  }
  return false;
}

// Kinds of the recorded steps, oldest first, with undone steps that can still be redone included.
// The log is a ring of 150 slots and m_undoOldest is the slot just before the first step: with
// m_undoOldest 148 and m_redoLimit 1, slots 149, 0 and 1 are read. At least one step must exist,
// because with both indexes equal the loop would go round all 150 slots.
std::vector<int> LogKinds(const ScoreHeaderBuffer& h)
{
  std::vector<int> kinds;
  for (int i = (h.m_undoOldest + 1) % 150;; i = (i + 1) % 150) {
    kinds.push_back(h.m_undoKinds[size_t(i)]);
    if (i == h.m_redoLimit)
      break;
  }
  return kinds;
}

// A one-part score with a chord on the second staff of its first system. Members are destroyed in
// reverse order, so the editor goes before the builder whose header it uses, and both go before
// the swap services and private folder of the base class.
class UndoLogTest : public kvtest::UndoTest {
 protected:
  UndoLogTest()
  {
    b.Part("P").Page().System().Staff().Record("clef", 18, 40).Staff();
    b.Record("vrte", 24, 100, {1}).Record("stem", 28, 110, {4, 0, 1 << 4}).Record("not~", 18, 0);
    b.System().Staff().Staff();
    b.Page().System().Staff().Staff();
    baseline = BlockTable::Global().LiveBlocks() - ReachableBlocks(*b.Header());
  }
  void Start()
  {
    ASSERT_EQ(MakeInitialSnapshot(b.Header()), 1);
    editor = std::make_unique<CScoreEditor>(b.Header(), GetCurrentScore(b.Header()));
  }
  ScoreBuffer* Current() { return GetCurrentScore(b.Header()); }
  // One staff edit in a checkpoint of the scope, at a staff of page 0.
  void StaffEdit(int scope, int system, int staff, int x)
  {
    // BeginUndoStep is told only the scope, so row 0 must stand on the staff before the checkpoint
    // opens. EndUndoStep(1) keeps the step, where 0 would cancel it.
    ASSERT_TRUE(SeekStaffAt(editor->m_pScore, 0, 0, 0, system, staff));
    editor->BeginUndoStep(scope);
    ASSERT_TRUE(InsertBarline(editor->m_pScore, x));
    editor->EndUndoStep(1);
  }
  // Returns the kind of the step undone, or 0 when nothing was undone. The editor is handed the
  // score that ScoreUndo reports, because undoing a structural edit makes another score of the
  // ring current.
  int Undo()
  {
    ScoreBuffer* score = nullptr;
    int kind = ScoreUndo(b.Header(), &score);
    editor->SetScore(score);
    return kind;
  }
  int Redo()
  {
    ScoreBuffer* score = nullptr;
    int kind = ScoreRedo(b.Header(), &score);
    editor->SetScore(score);
    return kind;
  }
  // A structural edit: a system with one staff added after system 0 of
  // page 0.
  int AddSystem()
  {
    if (!BeginStructuralEdit(*editor))
      return 0;
    // BeginStructuralEdit has switched the editor to the scratch score, so the pointer is fetched
    // only now. The current score stays as it is until the commit.
    ScoreBuffer* scratch = editor->m_pScore;
    ClosePart(scratch, 0);
    SeekPart(scratch, 0, 0);
    SeekPage(scratch, 0, 0);
    SeekSystem(scratch, 0, 0);
    if (!InsertSystem(b.Header(), scratch, 1, Rect16{0, 0, 2000, 300}) ||
        !InsertStaff(scratch, 0, Rect16{150, 0, 2400, 100})) {
      CancelStructuralEdit(*editor);
      return 0;
    }
    return CommitStructuralEdit(*editor, nullptr);
  }

  kvtest::ScoreBuilder b;
  std::unique_ptr<CScoreEditor> editor;
  size_t baseline = 0;  // live blocks that are not the header's
};

TEST_F(UndoLogTest, InitialSnapshotRecordsItsFiveStepsAndCannotBeUndone)
{
  Start();
  EXPECT_EQ(LogKinds(*b.Header()), (std::vector<int>{16, 32, 32, 512, 64}));
  EXPECT_EQ(CanUndo(b.Header()), 0);
  EXPECT_EQ(CanRedo(b.Header()), 0);
  EXPECT_EQ(SwapFileCount(), 2);
  std::string before = TreeDump(Current());
  EXPECT_EQ(Undo(), 0);
  EXPECT_EQ(CanUndo(b.Header()), 0);
  EXPECT_EQ(TreeDump(Current()), before);
}

TEST_F(UndoLogTest, EachCheckpointScopeIsUndoneAndRedoneInOneStep)
{
  Start();
  struct Case {
    int scope;
    std::vector<int> kinds;  // the steps the checkpoint adds
  };
  // The edited system has two staves, so its checkpoint records two 512 steps between a pair of
  // 128 steps, once on each side of the 64: nine steps in all, which a single undo or redo call
  // must cross.
  const Case cases[] = {
      {kScopeStaff, {512, 64, 512}},
      {kScopeStaffData, {32, 32}},
      {kScopeSystem, {128, 512, 512, 128, 64, 128, 512, 512, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    std::vector<int> log = LogKinds(*b.Header());
    std::string before = TreeDump(Current());
    StaffEdit(c.scope, 0, 1, 300);
    std::string after = TreeDump(Current());
    ASSERT_NE(after, before);
    std::vector<int> expected = log;
    expected.insert(expected.end(), c.kinds.begin(), c.kinds.end());
    EXPECT_EQ(LogKinds(*b.Header()), expected);
    EXPECT_NE(Undo(), 0);
    EXPECT_EQ(TreeDump(Current()), before);
    EXPECT_EQ(CanRedo(b.Header()), 1);
    EXPECT_NE(Redo(), 0);
    EXPECT_EQ(TreeDump(Current()), after);
    EXPECT_EQ(CanRedo(b.Header()), 0);
  }
}

TEST_F(UndoLogTest, EachSymbolToolIsUndoneAndRedoneInOneStep)
{
  // The palettes' mode word over the store's own undo log.
  class InsertMode : public EditorServices {
   public:
    uint32_t PaletteModeWord() override { return 0x10; }
  } services;
  ScopedEditorServices installed(services);
  Start();
  const SymbolFamilies families = BuiltSymbolFamilies();
  struct Case {
    const char* name;
    int tool;
    RECT area;  // page points on the first staff (top 100, height 100)
  };
  // With the staff from 100 to 200, y 60 lies 40 above it, 150 in its middle and 220 just below
  // it. The trill and the crescendo span 300 points, the others a bare point.
  const Case cases[] = {
      {"a bass clef", 16448, {150 + 300, 140, 150 + 300, 140}},
      {"a tempo word", 16522, {150 + 500, 60, 150 + 500, 60}},
      {"a barline", 16456, {150 + 900, 150, 150 + 900, 150}},
      {"a trill", 16440, {150 + 1000, 60, 150 + 1300, 80}},
      {"a crescendo", 16504, {150 + 1000, 220, 150 + 1300, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SeekStaffAt(editor->m_pScore, 0, 0, 0, 0, 0));
    const std::string before = TreeDump(Current());
    RECT area = c.area;
    ASSERT_GT(InsertAtRect(*editor, families, c.tool, area), 0);
    const std::string after = TreeDump(Current());
    ASSERT_NE(after, before);
    EXPECT_NE(Undo(), 0);
    EXPECT_EQ(TreeDump(Current()), before);
    EXPECT_NE(Redo(), 0);
    EXPECT_EQ(TreeDump(Current()), after);
  }
}

TEST_F(UndoLogTest, RecordingAfterAnUndoDropsTheRedoStepsWithTheirFilesAndBlocks)
{
  Start();
  StaffEdit(kScopeStaffData, 0, 0, 300);
  StaffEdit(kScopeStaff, 0, 0, 400);
  ASSERT_NE(Undo(), 0);
  ASSERT_NE(Undo(), 0);
  EXPECT_EQ(SwapFileCount(), 4);
  StaffEdit(kScopeStaff, 1, 0, 500);
  EXPECT_EQ(CanRedo(b.Header()), 0);
  // Undone steps keep their files so that they can be redone, which made four. Recording a new
  // step gives up the redo, so the two files of the staff-data edit must go and the snapshot's two
  // remain.
  EXPECT_EQ(SwapFileCount(), 2);
  EXPECT_EQ(BlockTable::Global().LiveBlocks() - baseline, ReachableBlocks(*b.Header()));
}

TEST_F(UndoLogTest, CancellingACheckpointLeavesTheLogAndFilesAsBefore)
{
  Start();
  for (int scope : {kScopeStaff, kScopeStaffData, kScopeSystem}) {
    SCOPED_TRACE(scope);
    std::vector<int> log = LogKinds(*b.Header());
    int files = SwapFileCount();
    ASSERT_TRUE(SeekStaffAt(editor->m_pScore, 0, 0, 0, 0, 0));
    editor->BeginUndoStep(scope);
    editor->EndUndoStep(0);
    EXPECT_EQ(LogKinds(*b.Header()), log);
    EXPECT_EQ(SwapFileCount(), files);
  }
}

TEST_F(UndoLogTest, AStructuralEditSharesStavesAndUndoRedoRestoresBothScores)
{
  Start();
  ScoreBuffer* first = Current();
  kv::BlockId staff = CursorOf(first, 0).Block(kLevelStaff);
  std::string before = TreeDump(first);
  ASSERT_EQ(AddSystem(), 1);
  ScoreBuffer* second = Current();
  ASSERT_NE(second, first);
  std::string after = TreeDump(second);
  EXPECT_NE(after, before);
  EXPECT_EQ(StaffBlockHolders(staff), 2) << "the new score shares the old staves";
  EXPECT_EQ(LogKinds(*b.Header()).back(), 16);

  // A staff edit of a shared staff in the new score, then all undone.
  StaffEdit(kScopeStaff, 0, 0, 600);
  std::string edited = TreeDump(Current());
  // The staff edit logged several steps, but one call undoes the group and reports 512. The next
  // call crosses back to the older score and reports 16.
  EXPECT_EQ(Undo(), 512);
  EXPECT_EQ(TreeDump(Current()), after);
  EXPECT_EQ(Undo(), 16);
  EXPECT_EQ(Current(), first);
  EXPECT_EQ(TreeDump(Current()), before);
  EXPECT_EQ(CursorOf(first, 0).Block(kLevelStaff), staff);
  EXPECT_EQ(Redo(), 16);
  EXPECT_EQ(TreeDump(Current()), after);
  EXPECT_NE(Redo(), 0);
  EXPECT_EQ(TreeDump(Current()), edited);
}

TEST_F(UndoLogTest, AFailedSwapWriteRecordsNothingAndLeavesTheScoreUnchanged)
{
  Start();
  std::vector<int> log = LogKinds(*b.Header());
  std::string before = TreeDump(Current());
  ScoreBuffer* score = Current();
  // The private folder cannot be made: a file stands where it would be.
  std::string blocked = runtime.Path() + "/blocked";
  { std::ofstream(blocked) << "x"; }
  setenv("XDG_RUNTIME_DIR", blocked.c_str(), 1);

  // The structural edit is refused as a whole, while the staff-data edit further down goes through
  // without an undo step.
  EXPECT_EQ(AddSystem(), 0);
  EXPECT_EQ(Current(), score);
  EXPECT_EQ(editor->m_pScore, score);
  EXPECT_EQ(TreeDump(Current()), before);
  EXPECT_EQ(LogKinds(*b.Header()), log);
  ASSERT_FALSE(questions.shown.empty());
  EXPECT_NE(questions.shown.back().text.find("cannot be undone"), std::string::npos);

  // A staff-data checkpoint: the edit is made, no step is recorded.
  StaffEdit(kScopeStaffData, 0, 0, 300);
  EXPECT_EQ(LogKinds(*b.Header()), log);
  EXPECT_NE(TreeDump(Current()), before);
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
}

TEST_F(UndoLogTest, AnUndoWhoseFileWasLostIsRefusedAndChangesNothing)
{
  Start();
  StaffEdit(kScopeStaffData, 0, 0, 300);
  std::string after = TreeDump(Current());
  // The slot just below m_swapCurrent names the file that the coming undo needs. Only that file is
  // removed, so the log still lists the step and the failure comes from reading it.
  std::filesystem::remove(b.Header()->m_swapPaths[size_t(b.Header()->m_swapCurrent - 1)]);
  EXPECT_EQ(Undo(), 0);
  EXPECT_EQ(TreeDump(Current()), after);
  EXPECT_FALSE(questions.shown.empty());
}

// Random edits with every checkpoint scope and structural edits, each one
// undo step. Undo all goes back through every state, redo all forward, and
// no block or swap file outlives the steps that hold it.
TEST_F(UndoLogTest, SoakOfRandomEditsUndoesAndRedoesEveryStateWithoutLeaks)
{
  size_t baselineBlocks = baseline;
  Start();
  std::mt19937 random(20261214);
  std::vector<std::string> states{TreeDump(Current())};
  int discarded = 0;
  int groupEdits = 0;
  for (int edit = 0; edit < 320; ++edit) {
    ScoreBuffer* score = Current();
    int oldest = b.Header()->m_undoOldest;
    int pick = int(random() % 10);
    bool recorded = false;
    if (pick < 7) {
      int scope = pick < 4 ? kScopeStaff : pick < 6 ? kScopeSystem : kScopeStaffData;
      // A staff of the first page.
      ClosePart(score, 0);
      SeekPart(score, 0, 0);
      SeekPage(score, 0, 0);
      int systems = GetSystemCount(score, 0);
      ASSERT_GT(systems, 0);
      SeekSystem(score, 0, int(random() % unsigned(systems)));
      int staves = GetStaffCount(score, 0);
      ASSERT_GT(staves, 0);
      SeekStaff(score, 0, int(random() % unsigned(staves)));
      // 0 deletes a barline, 1 adds forty, 2 toggles a beam or tuplet and 3 adds one barline. A
      // delete or toggle that finds nothing to do falls through to adding one, so the step still
      // holds an edit. The choice comes before BeginUndoStep because SeekChordStaff moves row 0.
      int what = int(random() % 4);
      // Beams and tuplets on the chord that starts the builder's staff.
      if (what == 2 && !SeekChordStaff(score))
        what = 1;
      editor->BeginUndoStep(scope);
      if (what == 0 && DeleteFirstBarline(score)) {
      } else if (what == 2 &&
                 ToggleBeamOrTuplet(score, random() % 2 ? kKindBeam : kKindTupl, 1 + int(random() % 50))) {
        ++groupEdits;
      } else {
        // Sometimes enough records to grow (and so copy a shared) block.
        int count = what == 1 ? 40 : 1;
        for (int i = 0; i < count; ++i) InsertBarline(score, 200 + int(random() % 1800));
      }
      editor->EndUndoStep(1);
      recorded = true;
    } else {
      ASSERT_EQ(BeginStructuralEdit(*editor), 1);
      ScoreBuffer* scratch = editor->m_pScore;
      ClosePart(scratch, 0);
      SeekPart(scratch, 0, 0);
      SeekPage(scratch, 0, 0);
      int systems = GetSystemCount(scratch, 0);
      SeekSystem(scratch, 0, int(random() % unsigned(systems)));
      bool changed;
      // Systems are added up to six and removed down to one. In the other cases, pick 9 among
      // them, parts change: below three one is added, otherwise the first is removed, so the score
      // cannot run out of parts or systems for the seeks above.
      if (pick == 7 && systems < 6) {
        changed = InsertSystem(b.Header(), scratch, 1, Rect16{0, 0, 2000, 300}) &&
                  InsertStaff(scratch, 0, Rect16{150, 0, 2400, 100});
      } else if (pick == 8 && systems > 1) {
        changed = RemoveCurrentSystem(b.Header(), scratch) == 1;
      } else if (GetPartCount(scratch) < 3) {
        ClosePart(scratch, 0);
        changed = InsertPart(b.Header(), scratch, 0, "Q", "q") && InsertPage(b.Header(), scratch, 0) &&
                  InsertSystem(b.Header(), scratch, 0, Rect16{0, 0, 2000, 300}) &&
                  InsertStaff(scratch, 0, Rect16{150, 0, 2400, 100});
      } else {
        SeekPart(scratch, 0, 0);
        changed = RemoveCurrentPart(b.Header(), scratch) == 1;
      }
      if (changed) {
        recorded = CommitStructuralEdit(*editor, nullptr) == 1;
        ASSERT_TRUE(recorded);
      } else {
        CancelStructuralEdit(*editor);
      }
    }
    if (recorded)
      states.push_back(TreeDump(Current()));
    if (b.Header()->m_undoOldest != oldest)
      ++discarded;
    ASSERT_EQ(BlockTable::Global().LiveBlocks() - baselineBlocks, ReachableBlocks(*b.Header())) << edit;
    // The header names its files in three lists; the non-empty names must match the files on disk
    // in number after each edit.
    int paths = 0;
    for (const std::string& p : b.Header()->m_swapPaths) paths += !p.empty();
    for (const std::string& p : b.Header()->m_ringSwapPaths) paths += !p.empty();
    for (const std::string& p : b.Header()->m_ringRedoPaths) paths += !p.empty();
    ASSERT_EQ(SwapFileCount(), paths) << edit;
  }
  EXPECT_GT(discarded, 100) << "the log and its rings were full";
  EXPECT_GT(groupEdits, 10);

  int undone = 0;
  for (int kind; (kind = Undo()) != 0;) {
    ++undone;
    // ASSERT_TRUE with == keeps a failure from printing two whole dumps. With 321 states the first
    // undo must match states[319], since states[320] is the tree it starts from.
    ASSERT_TRUE(TreeDump(Current()) == states[states.size() - 1 - size_t(undone)]) << undone << " kind " << kind;
  }
  EXPECT_GT(undone, 5);
  EXPECT_EQ(CanUndo(b.Header()), 0);
  for (int redone = 1; redone <= undone; ++redone) {
    int kind = Redo();
    ASSERT_NE(kind, 0) << redone;
    ASSERT_TRUE(TreeDump(Current()) == states[states.size() - 1 - size_t(undone - redone)]) << redone << " kind " << kind;
  }
  EXPECT_EQ(Redo(), 0);
  EXPECT_TRUE(TreeDump(Current()) == states.back());

  // Closing must release the steps that are still in the log, leaving just the blocks that were
  // not the header's.
  CloseScoreHeader(b.Header());
  EXPECT_EQ(SwapFileCount(), 0);
  EXPECT_EQ(BlockTable::Global().LiveBlocks(), baselineBlocks);
}

}  // namespace
