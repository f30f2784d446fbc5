/*
 * Checks how a scratch copy of a score's part, page, system and staff tree relates to its source,
 * and how cursor rows move when parts or systems are removed. Each test builds a small score,
 * places rows by an index path, runs one tree operation and then compares staff block ids, holder
 * counts and row positions. Staff blocks are shared between the two trees, so an id serves as a
 * staff's identity in both.
 */
#include <gtest/gtest.h>

#include "score/cursors.h"
#include "score/score_tree.h"
#include "score/store_blocks.h"
#include "score/store_globals.h"
#include "support/score_builder.h"

namespace {

using kv::BlockId;
using kv::BlockTable;

// Lists staff block ids in score order, so a list index names one staff across the whole score.
std::vector<BlockId> Staves(ScoreBuffer* score)
{
  std::vector<BlockId> out;
  ConstScoreView sv(score);
  for (int p = 0; p < sv.PartCount(); ++p) {
    ConstPartView part(BlockBytes(sv.Part(p)));
    for (int g = 0; g < part.PageCount(); ++g) {
      ConstPageView page(BlockBytes(part.Page(g)));
      for (int s = 0; s < page.SystemCount(); ++s) {
        ConstSystemView system(BlockBytes(page.System(s)));
        for (int t = 0; t < system.StaffCount(); ++t) out.push_back(system.Staff(t));
      }
    }
  }
  return out;
}

// Closing the part first makes the path start from the score, wherever the row stood. A path
// shorter than four leaves the row at that level: {0, 0, 1} stops on a system. False means that
// some index could not be reached.
bool SeekPath(ScoreBuffer* score, int row, std::initializer_list<int> path)
{
  ClosePart(score, row);
  int level = kLevelPart;
  for (int n : path) {
    int16_t r = level == kLevelPart   ? SeekPart(score, row, n)
                : level == kLevelPage ? SeekPage(score, row, n)
                : level == kLevelSystem ? SeekSystem(score, row, n)
                                        : SeekStaff(score, row, n);
    if (r <= 0)
      return false;
    // Relies on the part, page, system and staff levels being successive doublings.
    level *= 2;
  }
  return true;
}

// In the list from Staves, part A holds 0 and 1 in its first system and 2 in its second; part B
// holds 3.
class ScoreTreeTest : public ::testing::Test {
 protected:
  ScoreTreeTest()
  {
    b.Part("A").Page().System().Staff().Staff().System().Staff();
    b.Part("B").Page().System().Staff();
  }
  ScoreBuffer* Scratch()
  {
    // The scratch score must be prepared before the tree is copied into it. EXPECT is used because
    // ASSERT cannot return from a function that yields a value.
    ScoreBuffer* scratch = PrepareScratchScore(b.Header());
    EXPECT_EQ(CopyScoreTree(b.Header()), 1);
    return scratch;
  }
  kvtest::ScoreBuilder b;
};

TEST_F(ScoreTreeTest, ATreeCopySharesTheStavesAndOwnsItsOtherBlocks)
{
  size_t blocks = BlockTable::Global().LiveBlocks();
  ScoreBuffer* scratch = Scratch();
  std::vector<BlockId> staves = Staves(b.Score());
  EXPECT_EQ(Staves(scratch), staves);
  for (BlockId id : staves) EXPECT_EQ(StaffBlockHolders(id), 2);
  // Score, 2 parts, 2 pages, 3 systems: no staff was copied.
  EXPECT_EQ(BlockTable::Global().LiveBlocks(), blocks + 8);

  // This system's one staff is staves[2], so removing it takes the copy from 4 staves to 3 and
  // that block's holders from 2 to 1.
  ASSERT_TRUE(SeekPath(scratch, 0, {0, 0, 1}));
  ASSERT_EQ(RemoveCurrentSystem(b.Header(), scratch), 1);
  EXPECT_EQ(Staves(scratch).size(), 3u);
  EXPECT_EQ(Staves(b.Score()), staves);
  EXPECT_EQ(StaffBlockHolders(staves[2]), 1);

  FreeScratchScore(b.Header());
  EXPECT_EQ(BlockTable::Global().LiveBlocks(), blocks);
  for (BlockId id : staves) EXPECT_EQ(StaffBlockHolders(id), 1);
}

TEST_F(ScoreTreeTest, RemovingAPartRefusesTheOnlyOneAndPutsTheRowsOnTheNextPart)
{
  kvtest::ScoreBuilder single;
  single.Part("Only").Page().System().Staff();
  ASSERT_TRUE(SeekPath(single.Score(), 0, {0}));
  EXPECT_EQ(RemoveCurrentPart(single.Header(), single.Score()), 0);
  EXPECT_EQ(GetPartCount(single.Score()), 1);

  // Row 0 selects the part to remove, B. Row 1 stands on C, whose index drops from 2 to 1, and row
  // 2 on A, whose index stays 0.
  b.Part("C").Page().System().Staff().Staff();
  ASSERT_TRUE(SeekPath(b.Score(), 0, {1, 0, 0, 0}));
  ASSERT_TRUE(SeekPath(b.Score(), 1, {2, 0, 0, 1}));
  ASSERT_TRUE(SeekPath(b.Score(), 2, {0, 0, 1, 0}));
  ASSERT_EQ(RemoveCurrentPart(b.Header(), b.Score()), 1);
  EXPECT_EQ(GetPartCount(b.Score()), 2);
  EXPECT_STREQ(GetPartName(b.Score(), 0), "C");
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(GetCursorLevel(b.Score(), row), kLevelStaff);
    EXPECT_EQ(GetPartIndex(b.Score(), row), 1);
    EXPECT_EQ(GetStaffIndex(b.Score(), row), 0);
  }
  // Every row at part level goes to its part's first staff.
  EXPECT_EQ(GetPartIndex(b.Score(), 2), 0);
  EXPECT_EQ(GetSystemIndex(b.Score(), 2), 0);
}

TEST_F(ScoreTreeTest, MatchingCursorsFindsTheSameStaffBlockInTheCopy)
{
  ScoreBuffer* scratch = Scratch();
  ASSERT_TRUE(SeekPath(b.Score(), 0, {0, 0, 1, 0}));
  // The scratch rows follow row 0 of the source, matched by shared block id.
  ASSERT_EQ(MatchCursorPosition(scratch, b.Score()), 1);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(CursorOf(scratch, row).Block(kLevelStaff), CursorOf(b.Score(), 0).Block(kLevelStaff)) << row;

  // A staff the copy no longer holds: the next one of the source.
  ASSERT_TRUE(SeekPath(scratch, 0, {0, 0, 1}));
  ASSERT_EQ(RemoveCurrentSystem(b.Header(), scratch), 1);
  ASSERT_EQ(MatchCursorPosition(scratch, b.Score()), 1);
  // The source row still stands on staves[2], so the match crosses into part B, to staves[3].
  EXPECT_EQ(GetPartIndex(scratch, 0), 1);
  EXPECT_EQ(CursorOf(scratch, 0).Block(kLevelStaff), Staves(b.Score())[3]);
}

TEST_F(ScoreTreeTest, ScoreDataCopiesTheTempoListAndTheDisplayOffset)
{
  ScoreBuffer* scratch = PrepareScratchScore(b.Header());
  BlockId tempo = BlockTable::Global().Alloc(20);
  BlockTable::Global().Data(tempo)[3] = 7;
  ScoreView(b.Score()).SetTempoList(tempo, 20);
  ScoreView(b.Score()).SetTitle("Title");
  kv::StoreI16LE(reinterpret_cast<uint8_t*>(b.Score()), ScoreView::kMeasureOffset, 5);
  // Differs from the source's 5, so the later check proves the offset was overwritten.
  kv::StoreI16LE(reinterpret_cast<uint8_t*>(scratch), ScoreView::kMeasureOffset, 9);
  ASSERT_EQ(SaveToScratch(b.Header()), 1);
  ConstScoreView copy(scratch);
  EXPECT_EQ(copy.Title(), "Title");
  EXPECT_EQ(copy.MeasureOffset(), 5);
  // Only score data is copied here, no parts.
  EXPECT_EQ(copy.PartCount(), 0);
  // Unlike a staff, the tempo list gets its own block with equal content.
  ASSERT_NE(copy.TempoList(), tempo);
  EXPECT_EQ(BlockTable::Global().Data(copy.TempoList())[3], 7);
  EXPECT_EQ(GetCursorLevel(scratch, 0), kLevelScore);
}

}  // namespace
