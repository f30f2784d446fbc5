/*
 * Exercises the score store, a tree of parts, pages, systems and staves, and the four cursor rows
 * that walk it independently. The fixture makes a fresh header and score and keeps them current;
 * tests mostly build through row 0 and read back through the same or another row. A level can be
 * opened or filled only while its parent is open, so seeks and insertions go from the top down,
 * and closing a level returns the row to the parent. The rest covers refusals that must leave the
 * tree as it was, and the descriptors and staff lists that lower levels inherit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "score/cursors.h"
#include "score/instruments.h"
#include "score/score_view.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"
#include "support/recording_questions.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace {

class ScoreStore : public ::testing::Test {
 protected:
  void SetUp() override { NewScore(); }

  // A fresh header and score with the default tables, current for the test.
  void NewScore()
  {
    // The old scope must end before the next line frees the header it was made for. The new scope
    // is then set up before InitScore runs.
    scope.reset();
    header = AllocScoreHeader();
    scope = std::make_unique<ScopedCurrentScore>(header.get());
    score = InitScore(header.get());
    ASSERT_NE(score, nullptr);
    LoadDefaultStaffTypeTable(ScoreView(score).StaffTypes(), 0, 0);
    LoadDefaultInstrumentTable(ScoreView(score).Instruments());
    kv::StoreI16LE(ScoreView(score).Descriptor(), 0, 0);
    LevelDescriptor(ScoreView(score).Descriptor()).SetAll(kDefaultPageDescriptor);
  }

  // Row 0 on the first system of the first part.
  void OpenFirstSystem()
  {
    ASSERT_TRUE(SeekPart(score, 0, 0));
    ASSERT_TRUE(SeekPage(score, 0, 0));
    ASSERT_TRUE(SeekSystem(score, 0, 0));
  }

  // A part whose default staff list is RCDATA 200 + list, with pages of
  // systems built from that list.
  void AddPart(const char* name, int list, int pages, int systems)
  {
    // An insertion takes 0 when the parent has no child open and 1 to go after the current child.
    // That is why the first element at each level is inserted with 0 and the later ones with 1.
    ASSERT_EQ(InsertPart(header.get(), score, GetPartCount(score) == 0 ? 0 : 1, name, "P"), 1);
    // The list must be in place before the first system is inserted, because a new system takes a
    // copy of it and its staves are built from that copy.
    LoadDefaultStaffList(PartView(CursorBlock(score, 0, kLevelPart)).DefaultStaffList(), list, 0);
    for (int p = 0; p < pages; ++p) {
      ASSERT_EQ(InsertPage(header.get(), score, p == 0 ? 0 : 1), 1);
      for (int s = 0; s < systems; ++s) {
        ASSERT_EQ(InsertSystem(header.get(), score, s == 0 ? 0 : 1, Rect16{0, 0, 2000, 500}), 1);
        ASSERT_EQ(BuildStavesFromStaffList(score), 1);
        // Brings row 0 back to the system just built, so that the next one can be inserted after
        // it. CloseSystem and ClosePage below do the same for the next page and the next part.
        CloseStaff(score, 0);
      }
      CloseSystem(score, 0);
    }
    ClosePage(score, 0);
  }

  kvtest::RecordingScoreMidiFacade midi;
  kvtest::QuestionsRecorder questions;
  std::unique_ptr<ScoreHeaderBuffer> header;
  // Declared after the header so that it is destroyed first, while the header still exists.
  std::unique_ptr<ScopedCurrentScore> scope;
  ScoreBuffer* score = nullptr;
};

TEST_F(ScoreStore, NewHeaderAndScoreStartAtScoreLevel)
{
  // Sets a resolution other than the default, so the 300 below shows that allocating a header
  // resets the globals.
  StoreGlobals().SetResolution(600);
  auto fresh = AllocScoreHeader();
  EXPECT_EQ(StoreGlobals().resolution, 300);
  EXPECT_EQ(StoreGlobals().pageUnit, 4);
  EXPECT_EQ(StoreGlobals().largeUnit, 50);
  EXPECT_EQ(fresh->m_undoEnabled, 0);
  ScoreBuffer* s = InitScore(fresh.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GetCurrentScore(fresh.get()), s);
  EXPECT_EQ(fresh->m_undoNewest, 1);
  EXPECT_EQ(fresh->m_undoKinds[1], 16);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(GetCursorLevel(s, row), kLevelScore);
    // An index of -1 means that nothing is open at that level, as distinct from 0 for the first
    // element.
    EXPECT_EQ(GetPartIndex(s, row), -1);
    EXPECT_EQ(GetStaffIndex(s, row), -1);
  }
  EXPECT_EQ(GetPartCount(s), 0);
  EXPECT_EQ(ScoreView(s).Bytes()[ScoreView::kPortTable + 5], 80);
  EXPECT_EQ(ScoreView(s).Bytes()[ScoreView::kSoloPort], 255);
}

TEST_F(ScoreStore, AllocationFailureShowsTheMessageAndReturnsNone)
{
  // With the limit at the bytes already in use, the next allocation fails. Both the direct call
  // and the insertion show the message, hence two questions.
  kv::BlockTable::Global().SetByteLimit(kv::BlockTable::Global().LiveBytes());
  EXPECT_EQ(AllocPartRecord(), kv::kNoBlock);
  EXPECT_EQ(InsertPart(header.get(), score, 0, "x", "x"), 0);
  // The block table is global, so the limit has to be lifted again or later tests couldn't
  // allocate.
  kv::BlockTable::Global().SetByteLimit(SIZE_MAX);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[0].text, "Can't allocate memory for score header buffer");
  EXPECT_EQ(questions.shown[0].caption, "MESSAGE");
  EXPECT_EQ(GetPartCount(score), 0);
  EXPECT_EQ(GetCursorLevel(score, 0), kLevelScore);
}

// Violin has 2 pages of 2 systems and Piano 1 page of 3, which gives 3 pages and 7 systems. List 0
// makes one staff per system and list 1 two, so there are 4 + 6 staves.
TEST_F(ScoreStore, TwoPartScoreIsWalkedByEveryRow)
{
  AddPart("Violin", 0, 2, 2);
  AddPart("Piano", 1, 1, 3);
  for (int row = 0; row < 4; ++row) {
    // A next-seek starts at the first element only when none is open. Row 0 still stands on the
    // last part after building, and without this its first seek would fail.
    ClosePart(score, row);
    int parts = 0, pages = 0, systems = 0, staves = 0;
    while (SeekPart(score, row, kNextIndex)) {
      ++parts;
      ClosePage(score, row);
      while (SeekPage(score, row, kNextIndex)) {
        ++pages;
        CloseSystem(score, row);
        while (SeekSystem(score, row, kNextIndex)) {
          ++systems;
          CloseStaff(score, row);
          while (SeekStaff(score, row, kNextIndex)) {
            ++staves;
            EXPECT_EQ(kvtest::StreamTags(CursorBlock(score, row, kLevelStaff)), "sbeg send");
          }
        }
      }
    }
    EXPECT_EQ(parts, 2) << row;
    EXPECT_EQ(pages, 3) << row;
    EXPECT_EQ(systems, 7) << row;
    EXPECT_EQ(staves, 4 + 6) << row;
    // A failed next-seek leaves the row on the last element.
    EXPECT_EQ(GetPartIndex(score, row), 1);
  }
  EXPECT_EQ(std::string(GetPartName(score, 3)), "Piano");
}

// A seek returns the level it opened, or 0 when it fails, and a failed seek leaves the row where
// it was. Counts and indexes are -1 while the level they need isn't open: there is no staff count
// before a system is open.
TEST_F(ScoreStore, SeekArgumentsAndCounts)
{
  AddPart("A", 1, 1, 1);
  ClosePart(score, 1);
  EXPECT_EQ(SeekPart(score, 1, kNextIndex), kLevelPart);
  EXPECT_EQ(SeekPart(score, 1, kNextIndex), 0);
  EXPECT_EQ(SeekPage(score, 1, 0), kLevelPage);
  EXPECT_EQ(GetStaffCount(score, 1), -1);
  EXPECT_EQ(SeekSystem(score, 1, 0), kLevelSystem);
  EXPECT_EQ(GetStaffIndex(score, 1), -1);
  EXPECT_EQ(GetStaffCount(score, 1), 2);
  EXPECT_EQ(SeekStaff(score, 1, -1), 0);  // nothing open: negatives fail
  EXPECT_EQ(SeekStaff(score, 1, 1), kLevelStaff);
  EXPECT_EQ(SeekStaff(score, 1, -1), kLevelStaff);
  EXPECT_EQ(GetStaffIndex(score, 1), 0);
  EXPECT_EQ(SeekStaff(score, 1, -1), 0);
  EXPECT_EQ(GetStaffIndex(score, 1), 0);
  // The system has two staves, so index 2 is one past the end.
  EXPECT_EQ(SeekStaff(score, 1, 2), 0);
  EXPECT_EQ(GetPackedCursorAddress(score, 1), 0x00000000u);
  // The address packs part, page, system and staff into one byte each, the part highest; -1
  // becomes 0xFF.
  EXPECT_EQ(PackedScoreAddress(-1, 2, 3, 4), 0xFF020304u);
  EXPECT_EQ(CloseSystem(score, 1), kLevelPage);
  // The row is already at page level, above any staff, so there is nothing to close and the result
  // is 0. ClosePage differs: called again at part level it still returns kLevelPart.
  EXPECT_EQ(CloseStaff(score, 1), 0);
  EXPECT_EQ(ClosePage(score, 1), kLevelPart);
  EXPECT_EQ(ClosePage(score, 1), kLevelPart);
}

// Each level is filled to its limit and one more insertion is tried; it must return 0 and leave
// the count alone. The row stays on the element inserted last, so each level is filled inside the
// last child of the level above.
TEST_F(ScoreStore, InsertionsStopAtEachLimitWithoutChange)
{
  ASSERT_EQ(InsertPart(header.get(), score, 5, "x", "x"), 0);  // at score level only n = 0
  for (int i = 0; i < kMaxParts; ++i)
    ASSERT_EQ(InsertPart(header.get(), score, i == 0 ? 0 : 1, "p", "p"), 1) << i;
  EXPECT_EQ(InsertPart(header.get(), score, 1, "p", "p"), 0);
  EXPECT_EQ(GetPartCount(score), kMaxParts);

  ASSERT_EQ(SeekPart(score, 0, 0), kLevelPart);
  for (int i = 0; i < kMaxPages; ++i) ASSERT_EQ(InsertPage(header.get(), score, i == 0 ? 0 : 1), 1) << i;
  EXPECT_EQ(InsertPage(header.get(), score, 1), 0);
  EXPECT_EQ(GetPageCount(score, 0), kMaxPages);

  for (int i = 0; i < kMaxSystems; ++i)
    ASSERT_EQ(InsertSystem(header.get(), score, i == 0 ? 0 : 1, Rect16{}), 1) << i;
  EXPECT_EQ(InsertSystem(header.get(), score, 1, Rect16{}), 0);
  EXPECT_EQ(GetSystemCount(score, 0), kMaxSystems);

  EXPECT_EQ(InsertStaff(score, 5, Rect16{}), 0);  // at system level only n = 0
  for (int i = 0; i < kMaxStaves; ++i)
    ASSERT_EQ(InsertStaff(score, i == 0 ? 0 : 1, Rect16{0, 0, 0, 100}), 1) << i;
  EXPECT_EQ(InsertStaff(score, 1, Rect16{}), 0);
  EXPECT_EQ(GetStaffCount(score, 0), kMaxStaves);
}

// An empty staff holds just its start and end records of 18 bytes, so 36 bytes are used and the
// last record is at 18. Their boxes are relative to the staff, 0 to 100 for a staff from y 300 to
// 400.
TEST_F(ScoreStore, NewStaffStreamIsFramedAndRegistered)
{
  ASSERT_EQ(InsertPart(header.get(), score, 0, "Violin", "Vn"), 1);
  LoadDefaultStaffList(PartView(CursorBlock(score, 0, kLevelPart)).DefaultStaffList(), 0, 0);
  ASSERT_EQ(InsertPage(header.get(), score, 0), 1);
  ASSERT_EQ(InsertSystem(header.get(), score, 0, Rect16{1, 2, 3, 4}), 1);
  // The new system carries a copy of the part's list and no staves.
  EXPECT_EQ(std::memcmp(GetStaffList(score, 0),
                        PartView(CursorBlock(score, 0, kLevelPart)).DefaultStaffList(), StaffList::kSize),
            0);
  EXPECT_EQ(GetStaffCount(score, 0), 0);
  ASSERT_EQ(InsertStaff(score, 0, Rect16{150, 300, 2400, 400}), 1);
  uint8_t* staff = CursorBlock(score, 0, kLevelStaff);
  EXPECT_EQ(kvtest::DumpStaffStream(staff),
            "size=1024 used=36 free=940 last=18 pool=4\n"
            "   0 sbeg len=18 flags=00 rect=(-149,0,-148,100) x=0 data=0100\n"
            "  18 send len=18 flags=00 rect=(2549,0,2550,100) x=0 data=0200\n");
  ASSERT_EQ(midi.calls.size(), 3u);
  EXPECT_EQ(midi.calls[0], "PrepareScoreTrack 0 0");
  EXPECT_EQ(midi.calls[1], "MirrorNote 0 @0");
}

TEST_F(ScoreStore, StavesOfAPageGetDistinctIdentifierBlocks)
{
  AddPart("A", 1, 1, 2);
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 0);
  SeekStaff(score, 0, 0);
  // A staff inserted at the top of the first system gets a block of its own.
  ASSERT_EQ(InsertStaff(score, -1, Rect16{0, 0, 0, 100}), 1);
  bool seen[32] = {};
  CloseSystem(score, 3);
  SeekPart(score, 3, 0);
  SeekPage(score, 3, 0);
  while (SeekSystem(score, 3, kNextIndex)) {
    CloseStaff(score, 3);
    while (SeekStaff(score, 3, kNextIndex)) {
      // Each staff has a range of 1024 identifiers, so dividing its base by 1024 gives the block
      // number, one of 32 on a page.
      int block = StaffHeadView(CursorBlock(score, 3, kLevelStaff)).IdentifierBase() / 1024;
      EXPECT_FALSE(seen[block]) << block;
      seen[block] = true;
    }
  }
}

TEST_F(ScoreStore, StaffWithoutAFreeIdentifierBlockIsRefused)
{
  AddPart("A", 1, 1, 16);  // 32 staves: every identifier block of the page is taken
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 15);
  ASSERT_EQ(InsertSystem(header.get(), score, 1, Rect16{}), 1);
  // Counted after the system was added, so that the comparison covers only the refused staff: it
  // must leave no block behind.
  size_t blocks = kv::BlockTable::Global().LiveBlocks();
  EXPECT_EQ(InsertStaff(score, 0, Rect16{}), 0);
  EXPECT_EQ(GetStaffCount(score, 0), 0);
  EXPECT_EQ(GetCursorLevel(score, 0), kLevelSystem);
  EXPECT_EQ(kv::BlockTable::Global().LiveBlocks(), blocks);
}

TEST_F(ScoreStore, DescriptorsAndStaffListsAreInherited)
{
  AddPart("A", 0, 1, 1);
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  uint8_t* page = PageView(CursorBlock(score, 0, kLevelPage)).Descriptor();
  EXPECT_EQ(LevelDescriptor(page).Word(LevelDescriptor::kWidth), 2550);  // applied down at insertion
  EXPECT_EQ(StoreGlobals().pageImage.bytesPerRow, 320);
  // A descriptor of zeros counts as not set, and the lookup goes on to the level above: from page
  // to part, and from part to score once the part's is cleared too.
  std::memset(page, 0, LevelDescriptor::kSize);
  uint8_t* part = PartView(CursorBlock(score, 0, kLevelPart)).Descriptor();
  EXPECT_EQ(GetEffectiveDescriptor(score, 0), part);
  std::memset(part, 0, LevelDescriptor::kSize);
  EXPECT_EQ(GetEffectiveDescriptor(score, 0), ScoreView(score).Descriptor());
  SeekSystem(score, 0, 0);
  uint8_t* own = GetStaffList(score, 0);
  EXPECT_EQ(GetEffectiveStaffList(score, 0), own);
  // A zero in the first word makes the system's own list count as empty, and the part's default
  // list takes its place.
  kv::StoreU16LE(own, 0, 0);
  EXPECT_EQ(GetEffectiveStaffList(score, 0), PartView(CursorBlock(score, 0, kLevelPart)).DefaultStaffList());
}

TEST_F(ScoreStore, ScoreLevelDescriptorIsAppliedToEveryPartAndPage)
{
  AddPart("A", 0, 2, 1);
  AddPart("B", 0, 1, 1);
  // Row 0 must be at score level for the descriptor to go to the whole score; with a part open it
  // would stand lower in the tree. Afterwards the row is on part 0.
  ClosePart(score, 0);
  int16_t words[LevelDescriptor::kWords] = {1, 4, 0, 3, 600, 4, 5100, 6600, 100, 100, 100, 100};
  uint8_t descriptor[LevelDescriptor::kSize];
  LevelDescriptor(descriptor).SetAll(words);
  EXPECT_EQ(ApplyLevelDescriptor(score, 0, descriptor), kLevelPart);
  EXPECT_EQ(GetPartIndex(score, 0), 0);
  // Words 6 and 4 of the new descriptor, 5100 and 600, are read back through rows other than the
  // one that applied it.
  for (int row : {1, 2}) {
    ClosePart(score, row);
    while (SeekPart(score, row, kNextIndex)) {
      EXPECT_EQ(LevelDescriptor(PartView(CursorBlock(score, row, kLevelPart)).Descriptor()).Word(6), 5100);
      while (SeekPage(score, row, kNextIndex))
        EXPECT_EQ(LevelDescriptor(PageView(CursorBlock(score, row, kLevelPage)).Descriptor()).Word(4), 600);
    }
  }
  EXPECT_EQ(StoreGlobals().pageImage.width, 5100);
}

// The system has parts 0 and 1 and the wanted list has 0, 2 and 3. Staves are matched by part
// number and not by position: part 0 keeps its block, part 1 is detached and its block freed, and
// parts 2 and 3 get new staves.
TEST_F(ScoreStore, MergeStaffListInsertsAndDetachesByPartNumber)
{
  AddPart("A", 1, 1, 1);  // system with parts 0 and 1
  OpenFirstSystem();
  uint8_t wanted[StaffList::kSize] = {};
  LoadDefaultStaffList(wanted, 1, 0);
  StaffList w(wanted);
  w.Entry(1).SetPartNumber(2);
  w.Append(2, false);
  w.Entry(2).SetPartNumber(3);
  // The block ids are noted before the merge, since they alone tell a staff that was kept from one
  // built anew.
  kv::BlockId first = SystemView(CursorBlock(score, 0, kLevelSystem)).Staff(0);
  kv::BlockId second = SystemView(CursorBlock(score, 0, kLevelSystem)).Staff(1);
  ASSERT_EQ(MergeStaffList(header.get(), score, GetStaffList(score, 0), wanted), 1);
  CloseStaff(score, 0);
  SystemView system(CursorBlock(score, 0, kLevelSystem));
  ASSERT_EQ(system.StaffCount(), 3);
  EXPECT_EQ(system.Staff(0), first);
  EXPECT_FALSE(kv::BlockTable::Global().IsLive(second));  // part 1 left the system
  StaffList merged(system.StaffList());
  ASSERT_EQ(merged.Count(), 3);
  EXPECT_EQ(merged.Entry(1).PartNumber(), 2);
  EXPECT_EQ(merged.Entry(2).PartNumber(), 3);
}

// A page of sixteen two-staff systems uses all 32 staff identifier blocks, so
// a merge may add a staff only where it first detaches one.
TEST_F(ScoreStore, MergeStaffListRefusedByAFullPageLeavesListAndStavesUnchanged)
{
  struct Case {
    const char* name;
    std::vector<int> parts;  // part numbers of the wanted list
    int result;
    std::vector<int> after;  // part numbers of the system's list afterwards
  };
  // Every block is taken, so the first case has none for part 2. Dropping part 1 in the second
  // case would free one block where two are needed, so the merge is refused and part 1 must still
  // be there. In the third case the one block freed is enough.
  const Case cases[] = {
      {"adds a staff", {0, 1, 2}, 0, {0, 1}},
      {"swaps one staff for two", {0, 2, 3}, 0, {0, 1}},
      {"swaps a staff", {0, 2}, 1, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScore();
    AddPart("A", 1, 1, 16);
    OpenFirstSystem();
    uint8_t wanted[StaffList::kSize] = {};
    LoadDefaultStaffList(wanted, 1, 0);
    StaffList w(wanted);
    // Empties the default list so that it can be filled again with just the part numbers of the
    // case.
    w.SetCount(0);
    for (int part : c.parts) w.Entry(w.Append(part, false)).SetPartNumber(uint8_t(part));
    kv::BlockId first = SystemView(CursorBlock(score, 0, kLevelSystem)).Staff(0);
    EXPECT_EQ(MergeStaffList(header.get(), score, GetStaffList(score, 0), wanted), c.result);
    if (c.result == 0) {  // giving the system the list is refused the same way
      EXPECT_EQ(ApplyStaffList(header.get(), score, 0, wanted), 0);
    }
    CloseStaff(score, 0);
    SystemView system(CursorBlock(score, 0, kLevelSystem));
    StaffList list(system.StaffList());
    ASSERT_EQ(system.StaffCount(), int(c.after.size()));
    ASSERT_EQ(list.Count(), int(c.after.size()));
    EXPECT_EQ(system.Staff(0), first);
    for (size_t k = 0; k < c.after.size(); ++k) EXPECT_EQ(list.Entry(int(k)).PartNumber(), c.after[k]);
  }
}

// Indexes beyond the table wrap round: 66 becomes 0 and 70 becomes 4, their remainders by 66. The
// -1 is left as it is. Both the slot's own instrument and the instruments of single voices are
// folded.
TEST_F(ScoreStore, InstrumentIndexesAreFoldedIntoTheTable)
{
  AddPart("A", 1, 1, 1);
  SeekPart(score, 0, 0);
  uint8_t* table = PartView(CursorBlock(score, 0, kLevelPart)).StaffTable();
  StaffSlotView(table, 0).SetInstrumentIndex(-1);
  StaffSlotView(table, 1).SetInstrumentIndex(66);
  StaffList(table).Entry(0).SetVoiceInstrument(2, 70);
  EXPECT_EQ(RenumberStaffInstruments(score), 1);
  EXPECT_EQ(StaffSlotView(table, 0).InstrumentIndex(), -1);
  EXPECT_EQ(StaffSlotView(table, 1).InstrumentIndex(), 0);
  EXPECT_EQ(StaffList(table).Entry(0).VoiceInstrument(2), 4);
  EXPECT_EQ(GetPartIndex(score, 0), 0);  // row 0 untouched
}

}  // namespace
