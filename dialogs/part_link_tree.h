// The model of the part-linking editor: four columns of boxes (0 score
// documents, 1 score parts, 2 instrument parts, 3 voices), each box linked
// to a parent in the column to its left by the parent's id. A box's order
// is its row in its column; rows are shared by all columns.
//
// Ids are per level; a source id names the box a box was copied from (its
// own id for a box that was there from the start, -1 for one the user
// inserted), so that the voice-mixing check can tell where a voice came
// from.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PartLinkItem {
  static constexpr uint16_t kSelected = 0x1;
  static constexpr uint16_t kMark = 0x2;  // temporary, while renumbering

  int16_t id = -1;
  int16_t sourceId = -1;
  int16_t parentId = -1;
  int16_t order = 0;
  uint16_t flags = 0;
  uint32_t colour = 0;  // text colour, 0x00BBGGRR
  std::string name;

  bool Selected() const { return (flags & kSelected) != 0; }
  void SetSelected(bool on) { flags = on ? uint16_t(flags | kSelected) : uint16_t(flags & ~kSelected); }
};

class CPartLinkTree {
 public:
  static constexpr int kLevels = 4;
  enum Level { kDocument = 0, kScorePart = 1, kPart = 2, kVoice = 3 };
  /// What CheckVoiceMixing returns when a part mixes voices of several sources.
  static constexpr int kMixedVoices = 6;
  static constexpr int kMaxMove = 16384;

  /// 3 levels, or 4 with the voices.
  int ShownLevels() const { return m_levels; }
  void SetShownLevels(int levels);
  /// The largest order of a shown item + 1.
  int Rows() const;

  const std::vector<PartLinkItem>& Items(int level) const { return m_items[size_t(level & 3)]; }
  PartLinkItem& Item(int level, int index) { return m_items[size_t(level & 3)][size_t(index)]; }
  const PartLinkItem& Item(int level, int index) const { return m_items[size_t(level & 3)][size_t(index)]; }
  int Count(int level) const { return int(Items(level).size()); }

  /// Appends an item as it stands in the starting structure: its source id
  /// is its own id. The next free id of the level moves past it.
  int AddOriginal(int level, int16_t id, int16_t parentId, int16_t order, std::string name, uint32_t colour);
  /// Records the instrument part a voice of the starting structure belongs
  /// to (by the voice's id, which its copies keep as source id).
  void SetVoiceSource(int16_t voiceSourceId, int16_t partSourceId)
  {
    m_voiceSources[voiceSourceId] = partSourceId;
  }

  int FindById(int level, int id) const;
  int FindAtOrder(int level, int order) const;
  int OrderOf(int level, int index) const { return Item(level, index).order; }

  /// Clears every selection, but the one of keepLevel when it is 0..3.
  void ClearSelection(int keepLevel = -1);
  /// Selects the items of level whose orders lie between those of the two
  /// items (both included).
  void SelectRange(int level, int indexA, int indexB);
  /// The first selected item from level 0 on; false when there is none.
  bool FirstSelected(int& level, int& index) const;
  /// The selected item after (level, index), in level and index order.
  bool NextSelected(int& level, int& index) const;
  /// The number of selected items of the first level that has any.
  int CountSelected() const;
  /// The level of the first selection, -1 when nothing is selected.
  int SelectedLevel() const;

  /// The index of the item's parent in the level to the left, -1 for none.
  int FindParent(int level, int index) const;
  /// The item at order and the consecutive ones after it move down a row.
  void OpenGap(int level, int order);
  /// Moves the selected items of level by n rows (|n| below 16384), one row
  /// at a time, each swapping with the item it passes; upwards the topmost
  /// selected item stops at row 0.
  void MoveSelected(int level, int n);
  /// A new item at {level, order} with the level's next id; its index, or
  /// -1 for a level outside 0..3.
  int Insert(int level, int order);
  /// Copies the item with its children; the copy is inserted at order and
  /// each child copy at the row after its original. The copy's index.
  int Duplicate(int level, int index, int order);
  /// Removes the item with its children, depth first; the number removed.
  int Remove(int level, int index);
  void SortLevel(int level);
  /// Each parent's children, in the parent's order, get consecutive orders
  /// from 0; children without a parent follow.
  void RenumberChildren(int level);
  /// Renumbers the children of levels 0 to 2, then gives every parent the
  /// mean order of its children and puts the childless after them.
  void Arrange();
  /// kMixedVoices, with the first offending part alone selected, when a
  /// part holds voices that come from more than one source part; else 0.
  int CheckVoiceMixing();

 private:
  int16_t NextId(int level);
  int Append(int level, PartLinkItem item);
  std::vector<int> ChildrenOf(int level, int16_t id) const;

  int m_levels = 3;
  std::array<std::vector<PartLinkItem>, kLevels> m_items;
  std::array<int16_t, kLevels> m_nextId{};
  std::map<int16_t, int16_t> m_voiceSources;
};
