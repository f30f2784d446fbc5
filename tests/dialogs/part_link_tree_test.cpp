#include "dialogs/part_link_tree.h"

#include <gtest/gtest.h>

namespace {

// One document with two score parts; the first holds two instrument parts,
// the second one; every instrument part has two voices.
CPartLinkTree SmallTree()
{
  CPartLinkTree tree;
  tree.AddOriginal(CPartLinkTree::kDocument, 0, -1, 0, "Song", 0);
  tree.AddOriginal(CPartLinkTree::kScorePart, 0, 0, 0, "Score", 0);
  tree.AddOriginal(CPartLinkTree::kScorePart, 1, 0, 1, "Extract", 0);
  const char* parts[] = {"Flute", "Oboe", "Cello"};
  const int16_t owners[] = {0, 0, 1};
  for (int16_t p = 0; p < 3; ++p) {
    tree.AddOriginal(CPartLinkTree::kPart, p, owners[p], p, parts[p], 0);
    for (int16_t v = 0; v < 2; ++v) {
      const int16_t id = int16_t(2 * p + v);
      tree.AddOriginal(CPartLinkTree::kVoice, id, p, id, "Voice " + std::to_string(v + 1), 0);
      tree.SetVoiceSource(id, p);
    }
  }
  tree.SetShownLevels(4);
  tree.Arrange();
  return tree;
}

std::vector<int> Orders(const CPartLinkTree& tree, int level)
{
  std::vector<int> orders;
  for (const PartLinkItem& item : tree.Items(level)) orders.push_back(item.order);
  return orders;
}

std::string NameAt(const CPartLinkTree& tree, int level, int order)
{
  const int i = tree.FindAtOrder(level, order);
  return i < 0 ? "" : tree.Item(level, i).name;
}

void Select(CPartLinkTree& tree, int level, std::initializer_list<int> orders)
{
  tree.ClearSelection();
  for (int order : orders) tree.Item(level, tree.FindAtOrder(level, order)).SetSelected(true);
}

}  // namespace

TEST(PartLinkTreeTest, ArrangeCentresEachParentOnItsChildrenAndPutsTheChildlessAfter)
{
  CPartLinkTree tree = SmallTree();
  // Voices 0..5 in their parents' order; each part at the mean of its two
  // voices; score parts at the mean of their parts.
  EXPECT_EQ(Orders(tree, CPartLinkTree::kVoice), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Orders(tree, CPartLinkTree::kPart), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(Orders(tree, CPartLinkTree::kScorePart), (std::vector<int>{1, 4}));
  EXPECT_EQ(Orders(tree, CPartLinkTree::kDocument), (std::vector<int>{2}));
  EXPECT_EQ(tree.Rows(), 6);

  // A score part without parts goes below those with parts.
  const int lone = tree.Insert(CPartLinkTree::kScorePart, 0);
  tree.Item(CPartLinkTree::kScorePart, lone).parentId = 0;
  tree.Arrange();
  EXPECT_EQ(NameAt(tree, CPartLinkTree::kScorePart, 5), "");
  EXPECT_EQ(tree.Item(CPartLinkTree::kScorePart, tree.FindById(CPartLinkTree::kScorePart, 2)).order, 5);

  // Without the voices, the parts take consecutive rows and the lone score
  // part the row after them.
  tree.SetShownLevels(3);
  tree.Arrange();
  EXPECT_EQ(Orders(tree, CPartLinkTree::kPart), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(tree.Rows(), 4);
}

TEST(PartLinkTreeTest, SelectedBoxesMoveAsABlockAndStopAtTheTop)
{
  struct Case {
    const char* what;
    std::initializer_list<int> selected;
    int by;
    std::vector<std::string> column;  // voice names by row 0..5
  };
  const Case cases[] = {
      {"one row down swaps with the next", {0}, 1, {"1", "0", "2", "3", "4", "5"}},
      {"a block moves down past two", {1, 2}, 2, {"0", "3", "4", "1", "2", "5"}},
      {"up by more than the top stops at row 0", {3, 4}, -10, {"3", "4", "0", "1", "2", "5"}},
      {"a gap between selected boxes stays", {0, 2}, 1, {"1", "0", "3", "2", "4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPartLinkTree tree = SmallTree();
    for (int i = 0; i < tree.Count(CPartLinkTree::kVoice); ++i)
      tree.Item(CPartLinkTree::kVoice, i).name = std::to_string(tree.Item(CPartLinkTree::kVoice, i).id);
    Select(tree, CPartLinkTree::kVoice, c.selected);
    tree.MoveSelected(CPartLinkTree::kVoice, c.by);
    std::vector<std::string> column;
    for (int row = 0; row < 6; ++row) column.push_back(NameAt(tree, CPartLinkTree::kVoice, row));
    EXPECT_EQ(column, c.column);
  }
}

TEST(PartLinkTreeTest, InsertOpensAGapOnlyAsFarAsTheRunOfOccupiedRows)
{
  CPartLinkTree tree = SmallTree();
  // Parts stand at rows 0, 2, 4: inserting at 2 pushes the part at 2 to 3
  // and leaves the one at 4 where it is.
  const int index = tree.Insert(CPartLinkTree::kPart, 2);
  ASSERT_GE(index, 0);
  const PartLinkItem& added = tree.Item(CPartLinkTree::kPart, index);
  EXPECT_EQ(added.id, 3);
  EXPECT_EQ(added.sourceId, -1);
  EXPECT_EQ(added.parentId, -1);
  EXPECT_EQ(added.order, 2);
  EXPECT_EQ(NameAt(tree, CPartLinkTree::kPart, 3), "Oboe");
  EXPECT_EQ(NameAt(tree, CPartLinkTree::kPart, 4), "Cello");
  EXPECT_EQ(tree.Insert(7, 0), -1);
}

TEST(PartLinkTreeTest, DuplicateCopiesTheSubtreeAndRemoveTakesItAway)
{
  CPartLinkTree tree = SmallTree();
  const int scorePart = tree.FindById(CPartLinkTree::kScorePart, 0);
  const int copy = tree.Duplicate(CPartLinkTree::kScorePart, scorePart, 2);
  ASSERT_GE(copy, 0);
  const PartLinkItem copied = tree.Item(CPartLinkTree::kScorePart, copy);
  EXPECT_EQ(copied.name, "Score");
  EXPECT_EQ(copied.sourceId, 0);
  EXPECT_EQ(copied.parentId, 0);
  // Two parts with two voices each were copied under the copy.
  int parts = 0, voices = 0;
  for (int p = 0; p < tree.Count(CPartLinkTree::kPart); ++p) {
    const PartLinkItem& part = tree.Item(CPartLinkTree::kPart, p);
    if (part.parentId != copied.id)
      continue;
    ++parts;
    EXPECT_NE(part.id, part.sourceId);
    for (const PartLinkItem& voice : tree.Items(CPartLinkTree::kVoice)) voices += voice.parentId == part.id;
  }
  EXPECT_EQ(parts, 2);
  EXPECT_EQ(voices, 4);
  EXPECT_EQ(tree.Count(CPartLinkTree::kPart), 5);
  EXPECT_EQ(tree.Count(CPartLinkTree::kVoice), 10);
  // A copied part still counts as one source: no mixing.
  EXPECT_EQ(tree.CheckVoiceMixing(), 0);

  EXPECT_EQ(tree.Remove(CPartLinkTree::kScorePart, tree.FindById(CPartLinkTree::kScorePart, copied.id)), 7);
  EXPECT_EQ(tree.Count(CPartLinkTree::kPart), 3);
  EXPECT_EQ(tree.Count(CPartLinkTree::kVoice), 6);
  EXPECT_EQ(tree.Remove(CPartLinkTree::kVoice, 99), 0);
}

TEST(PartLinkTreeTest, APartHoldingVoicesOfTwoSourcePartsIsReportedAndSelected)
{
  CPartLinkTree tree = SmallTree();
  // Voice 4 (of the cello) moves under the oboe.
  tree.Item(CPartLinkTree::kVoice, tree.FindById(CPartLinkTree::kVoice, 4)).parentId = 1;
  tree.Item(CPartLinkTree::kDocument, 0).SetSelected(true);
  EXPECT_EQ(tree.CheckVoiceMixing(), CPartLinkTree::kMixedVoices);
  int level = -1, index = -1;
  ASSERT_TRUE(tree.FirstSelected(level, index));
  EXPECT_EQ(level, CPartLinkTree::kPart);
  EXPECT_EQ(tree.Item(level, index).name, "Oboe");
  EXPECT_FALSE(tree.NextSelected(level, index));
  EXPECT_EQ(tree.CountSelected(), 1);

  // Voices the user inserted have no source and never mix.
  CPartLinkTree fresh = SmallTree();
  const int inserted = fresh.Insert(CPartLinkTree::kVoice, 0);
  fresh.Item(CPartLinkTree::kVoice, inserted).parentId = 1;
  EXPECT_EQ(fresh.CheckVoiceMixing(), 0);
}

TEST(PartLinkTreeTest, ShiftRangeSelectsByRowsOfOneLevel)
{
  CPartLinkTree tree = SmallTree();
  tree.SelectRange(CPartLinkTree::kVoice, tree.FindAtOrder(CPartLinkTree::kVoice, 4),
                   tree.FindAtOrder(CPartLinkTree::kVoice, 1));
  EXPECT_EQ(tree.CountSelected(), 4);
  tree.Item(CPartLinkTree::kScorePart, 0).SetSelected(true);
  // The first level with a selection counts.
  EXPECT_EQ(tree.CountSelected(), 1);
  tree.ClearSelection(CPartLinkTree::kVoice);
  EXPECT_EQ(tree.CountSelected(), 4);
  EXPECT_EQ(tree.SelectedLevel(), CPartLinkTree::kVoice);
}
