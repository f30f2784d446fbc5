/*
 * The tree is kept as one flat vector of boxes per level, with links running from child to parent
 * by id and resolved by linear search. A box's row is its order value, independent of its position
 * in the vector, so moving boxes changes numbers and sorting is a separate step. Indexes hold
 * until the next insertion, removal or sort on that level, while ids survive all three. Arranging
 * first numbers children under their parents from left to right, then places parents beside their
 * children from right to left.
 */
#include "dialogs/part_link_tree.h"

#include <algorithm>
#include <set>

namespace {

bool ValidLevel(int level)
{
  return level >= 0 && level < CPartLinkTree::kLevels;
}

}  // namespace

void CPartLinkTree::SetShownLevels(int levels)
{
  // Just two outcomes exist: all levels, or 3 for any smaller request, even zero.
  m_levels = levels >= kLevels ? kLevels : 3;
}

int CPartLinkTree::Rows() const
{
  // The result is the highest occupied row plus one, so gaps count: boxes on rows 0 and 5 give 6.
  // Hidden levels are left out, and an empty tree gives 0.
  int rows = 0;
  for (int level = 0; level < m_levels; ++level)
    for (const PartLinkItem& item : Items(level)) rows = std::max(rows, item.order + 1);
  return rows;
}

int16_t CPartLinkTree::NextId(int level)
{
  // Ids are unique within a level only. Removal does not give an id back, so a sourceId that names
  // a removed box cannot come to mean a newer one.
  return m_nextId[size_t(level)]++;
}

int CPartLinkTree::Append(int level, PartLinkItem item)
{
  std::vector<PartLinkItem>& items = m_items[size_t(level)];
  // Growth asks for an eighth more, between 4 and 1024 boxes: 100 boxes make room for 12 more, 8
  // boxes for 4. Growing invalidates references into this level.
  if (items.size() == items.capacity())
    items.reserve(items.size() + std::clamp<size_t>(items.size() / 8, 4, 1024));
  items.push_back(std::move(item));
  return int(items.size()) - 1;
}

int CPartLinkTree::AddOriginal(int level, int16_t id, int16_t parentId, int16_t order, std::string name,
                               uint32_t colour)
{
  if (!ValidLevel(level))
    return -1;
  PartLinkItem item;
  item.id = id;
  item.sourceId = id;
  item.parentId = parentId;
  item.order = order;
  item.colour = colour;
  item.name = std::move(name);
  // Keeps later ids clear of loaded ones: after id 7 the counter stands at 8 or more, whatever
  // order the boxes are added in.
  m_nextId[size_t(level)] = std::max<int16_t>(m_nextId[size_t(level)], int16_t(id + 1));
  return Append(level, std::move(item));
}

int CPartLinkTree::FindById(int level, int id) const
{
  // A negative id means no link, so it is answered without a search.
  if (!ValidLevel(level) || id < 0)
    return -1;
  const std::vector<PartLinkItem>& items = Items(level);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id)
      return int(i);
  return -1;
}

int CPartLinkTree::FindAtOrder(int level, int order) const
{
  if (!ValidLevel(level))
    return -1;
  const std::vector<PartLinkItem>& items = Items(level);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].order == order)
      return int(i);
  return -1;
}

void CPartLinkTree::ClearSelection(int keepLevel)
{
  for (int level = 0; level < kLevels; ++level)
    if (level != keepLevel)
      for (PartLinkItem& item : m_items[size_t(level)]) item.SetSelected(false);
}

void CPartLinkTree::SelectRange(int level, int indexA, int indexB)
{
  if (!ValidLevel(level) || indexA < 0 || indexB < 0 || indexA >= Count(level) || indexB >= Count(level))
    return;
  // The range runs over rows, not indexes, and its ends may come in either order. Boxes already
  // selected outside it stay selected.
  const int from = std::min(OrderOf(level, indexA), OrderOf(level, indexB));
  const int to = std::max(OrderOf(level, indexA), OrderOf(level, indexB));
  for (PartLinkItem& item : m_items[size_t(level)])
    if (item.order >= from && item.order <= to)
      item.SetSelected(true);
}

bool CPartLinkTree::FirstSelected(int& level, int& index) const
{
  level = 0;
  // Index -1 makes NextSelected start at the first box of level 0.
  index = -1;
  return NextSelected(level, index);
}

bool CPartLinkTree::NextSelected(int& level, int& index) const
{
  // The scan resumes after index on the current level and from the first box on later ones. When
  // nothing is found, level and index are left untouched.
  for (int l = std::max(level, 0); l < kLevels; ++l) {
    const std::vector<PartLinkItem>& items = Items(l);
    for (int i = l == level ? index + 1 : 0; i < int(items.size()); ++i)
      if (items[size_t(i)].Selected()) {
        level = l;
        index = i;
        return true;
      }
  }
  return false;
}

int CPartLinkTree::CountSelected() const
{
  for (int level = 0; level < kLevels; ++level) {
    const auto n = std::count_if(Items(level).begin(), Items(level).end(),
                                 [](const PartLinkItem& item) { return item.Selected(); });
    // Stops at the first level with a selection; selected boxes on later levels are not added.
    if (n > 0)
      return int(n);
  }
  return 0;
}

int CPartLinkTree::SelectedLevel() const
{
  int level = 0, index = -1;
  return FirstSelected(level, index) ? level : -1;
}

int CPartLinkTree::FindParent(int level, int index) const
{
  if (level <= 0 || level >= kLevels || index < 0 || index >= Count(level))
    return -1;
  return FindById(level - 1, Item(level, index).parentId);
}

// Only the run up to the first free row shifts: with rows 2, 3 and 5 taken, a gap at 2 moves them
// to 3, 4 and 5. A free row moves nothing.
void CPartLinkTree::OpenGap(int level, int order)
{
  if (!ValidLevel(level))
    return;
  // The run of occupied rows from order on moves down one row.
  int end = order;
  while (FindAtOrder(level, end) >= 0) ++end;
  for (PartLinkItem& item : m_items[size_t(level)])
    if (item.order >= order && item.order < end)
      ++item.order;
}

void CPartLinkTree::MoveSelected(int level, int n)
{
  if (!ValidLevel(level) || n == 0 || n <= -kMaxMove || n >= kMaxMove)
    return;
  std::vector<PartLinkItem>& items = m_items[size_t(level)];
  if (n < 0) {
    int top = -1;
    for (const PartLinkItem& item : items)
      if (item.Selected() && (top < 0 || item.order < top))
        top = item.order;
    if (top < 0)
      return;
    // The topmost selected box stops at row 0 and the selection keeps its spacing: rows 3 and 5
    // moved by -4 end on 0 and 2.
    n = std::max(n, -top);
  }
  const int step = n > 0 ? 1 : -1;
  for (int moved = 0; moved != n; moved += step) {
    // Downwards the lowest selected box moves first, upwards the highest,
    // so that a block of selected boxes moves as one.
    std::vector<size_t> selected;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Selected())
        selected.push_back(i);
    std::sort(selected.begin(), selected.end(), [&items, step](size_t a, size_t b) {
      return step > 0 ? items[a].order > items[b].order : items[a].order < items[b].order;
    });
    for (size_t i : selected) {
      // Each step is a swap: the box in the way takes the row being left. With rows 2 and 3
      // selected and another box on 4, moving down one puts the selection on 3 and 4 and the other
      // box on 2.
      const int target = items[i].order + step;
      const int passed = FindAtOrder(level, target);
      if (passed >= 0)
        items[size_t(passed)].order = items[i].order;
      items[i].order = int16_t(target);
    }
  }
}

int CPartLinkTree::Insert(int level, int order)
{
  if (!ValidLevel(level))
    return -1;
  // The gap comes before the append, otherwise the new box would count as part of the run and be
  // pushed down too.
  OpenGap(level, order);
  PartLinkItem item;
  item.id = NextId(level);
  item.order = int16_t(order);
  return Append(level, std::move(item));
}

std::vector<int> CPartLinkTree::ChildrenOf(int level, int16_t id) const
{
  std::vector<int> children;
  if (level + 1 >= kLevels)
    return children;
  const std::vector<PartLinkItem>& items = Items(level + 1);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].parentId == id)
      children.push_back(int(i));
  return children;
}

int CPartLinkTree::Duplicate(int level, int index, int order)
{
  if (!ValidLevel(level) || index < 0 || index >= Count(level))
    return -1;
  // Taken by value, because Insert may reallocate the vector that holds the original.
  const PartLinkItem original = Item(level, index);
  const int copyIndex = Insert(level, order);
  PartLinkItem& copy = Item(level, copyIndex);
  copy.sourceId = original.sourceId;
  copy.parentId = original.parentId;
  copy.name = original.name;
  copy.colour = original.colour;
  const int16_t copyId = copy.id;
  // Children by id: the arrays grow while they are copied.
  std::vector<int16_t> childIds;
  for (int child : ChildrenOf(level, original.id)) childIds.push_back(Item(level + 1, child).id);
  // Each child's copy lands right below its original, with its own subtree. Children on rows 0 and
  // 1 end on 0 and 2, their copies on 1 and 3. The recursive call gives a copy the old parent, so
  // it is linked to the new one afterwards.
  for (int16_t childId : childIds) {
    const int child = FindById(level + 1, childId);
    const int childCopy = Duplicate(level + 1, child, Item(level + 1, child).order + 1);
    if (childCopy >= 0)
      Item(level + 1, childCopy).parentId = copyId;
  }
  return FindById(level, copyId);
}

int CPartLinkTree::Remove(int level, int index)
{
  if (!ValidLevel(level) || index < 0 || index >= Count(level))
    return 0;
  const int16_t id = Item(level, index).id;
  int removed = 0;
  for (;;) {
    // The list is fetched again after each removal because its indexes shift. Descendants go first
    // and are counted in the result; the rows they leave are not closed up.
    const std::vector<int> children = ChildrenOf(level, id);
    if (children.empty())
      break;
    removed += Remove(level + 1, children.front());
  }
  std::vector<PartLinkItem>& items = m_items[size_t(level)];
  items.erase(items.begin() + FindById(level, id));
  return removed + 1;
}

void CPartLinkTree::SortLevel(int level)
{
  if (!ValidLevel(level))
    return;
  // Stable, so boxes sharing a row keep their relative order.
  std::stable_sort(m_items[size_t(level)].begin(), m_items[size_t(level)].end(),
                   [](const PartLinkItem& a, const PartLinkItem& b) { return a.order < b.order; });
}

void CPartLinkTree::RenumberChildren(int level)
{
  if (!ValidLevel(level) || level + 1 >= kLevels)
    return;
  SortLevel(level);
  SortLevel(level + 1);
  std::vector<PartLinkItem>& children = m_items[size_t(level + 1)];
  // kMark means already numbered during this pass, so leftovers are cleared first and the flag is
  // cleared again at the end.
  for (PartLinkItem& child : children) child.flags = uint16_t(child.flags & ~PartLinkItem::kMark);
  int16_t next = 0;
  for (const PartLinkItem& parent : Items(level))
    for (PartLinkItem& child : children)
      if (child.parentId == parent.id && !(child.flags & PartLinkItem::kMark)) {
        // Rows run on from parent to parent. If the first parent has children on rows 4 and 9, the
        // second one on row 1, and an orphan sits on row 0, they get 0, 1, 2 and 3 in that order.
        child.order = next++;
        child.flags |= PartLinkItem::kMark;
      }
  for (PartLinkItem& child : children) {
    if (!(child.flags & PartLinkItem::kMark))
      child.order = next++;
    child.flags = uint16_t(child.flags & ~PartLinkItem::kMark);
  }
  SortLevel(level + 1);
}

void CPartLinkTree::Arrange()
{
  // Left to right, since a level's rows must be final before its children are grouped by them.
  // Hidden voices are numbered too.
  for (int level = 0; level < kLevels - 1; ++level) RenumberChildren(level);
  for (int level = m_levels - 2; level >= 0; --level) {
    SortLevel(level);
    std::vector<PartLinkItem>& items = m_items[size_t(level)];
    int largest = -1;
    std::vector<size_t> childless;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::vector<int> children = ChildrenOf(level, items[i].id);
      if (children.empty()) {
        childless.push_back(i);
        continue;
      }
      int sum = 0;
      for (int child : children) sum += Item(level + 1, child).order;
      // The mean is rounded down: children on rows 0 and 3 put the parent on row 1.
      items[i].order = int16_t(sum / int(children.size()));
      largest = std::max<int>(largest, items[i].order);
    }
    // Childless boxes go below the lowest averaged one, or from row 0 if no box here has children.
    for (size_t i : childless) items[i].order = int16_t(++largest);
    // The pass below compares neighbours, so it needs sorted rows; 1, 1, 2 becomes 1, 2, 3. The
    // level is then settled before the one to its left averages it.
    SortLevel(level);
    // Two parents whose children sit round one mean (a childless box placed
    // among them) would share a row: the later moves down.
    for (size_t i = 1; i < items.size(); ++i)
      if (items[i].order <= items[i - 1].order)
        items[i].order = int16_t(items[i - 1].order + 1);
  }
}

int CPartLinkTree::CheckVoiceMixing()
{
  const std::vector<PartLinkItem>& parts = Items(kPart);
  for (size_t p = 0; p < parts.size(); ++p) {
    std::set<int16_t> sources;
    for (int voice : ChildrenOf(kPart, parts[p].id)) {
      // Looked up by sourceId, so copies of a voice count as the same source. Voices without an
      // entry are ignored.
      const auto found = m_voiceSources.find(Item(kVoice, voice).sourceId);
      if (found != m_voiceSources.end())
        sources.insert(found->second);
    }
    // The check ends at the first mixed part and leaves it as the sole selection; when none is
    // mixed, the selection is unchanged.
    if (sources.size() > 1) {
      ClearSelection();
      Item(kPart, int(p)).SetSelected(true);
      return kMixedVoices;
    }
  }
  return 0;
}
