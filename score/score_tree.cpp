/*
 * Copies, frees and relinks the tree of parts, pages, systems and staves, in which a parent block
 * holds a count and a table of child block ids. Copying duplicates the upper blocks but shares
 * staff blocks by holder count, and OwnStaffBlock gives a row a staff of its own before an edit.
 * Structural calls work through cursor rows that the caller has already sought: row 0 marks where
 * to insert or remove, row 3 what to copy. Rows are closed before a child table changes, because
 * their indices and blocks would no longer match it.
 */
#include "score/score_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/store_blocks.h"
#include "score/store_globals.h"

using kv::BlockId;
using kv::BlockTable;

namespace {

// Ordered from the top down; RowPath::index and the `where` arrays use the same slots. Level
// values double at each step, so level * 2 is the child level and level / 2 the parent.
constexpr std::array<int, 4> kTreeLevels = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};

BlockTable& Table()
{
  return BlockTable::Global();
}

// Remaining locks are undone before the block is freed, so no pointer taken from it may be used
// afterwards.
void FreeOwned(BlockId id)
{
  while (Table().LockCount(id) > 0) Table().Unlock(id);
  Table().Free(id);
}

// Children of a part, page or system block: count and table.
struct ChildTable {
  int countOffset;
  int tableOffset;
  int max;
};

// The level is that of the parent. Whatever is not a score, part or page is taken for a system, so
// a staff level must not be passed.
ChildTable ChildrenOf(int level)
{
  switch (level) {
    case kLevelScore:
      return {ScoreView::kPartCount, ScoreView::kParts, kMaxParts};
    case kLevelPart:
      return {PartView::kPageCount, PartView::kPages, kMaxPages};
    case kLevelPage:
      return {PageView::kSystemCount, PageView::kSystems, kMaxSystems};
    default:
      return {SystemView::kStaffCount, SystemView::kStaves, kMaxStaves};
  }
}

int ChildCount(const uint8_t* block, int level)
{
  ChildTable t = ChildrenOf(level);
  int n = kv::LoadU16LE(block, size_t(t.countOffset));
  // The stored count is capped at the table's capacity, so a damaged count cannot lead a loop past
  // the table.
  return std::min(n, t.max);
}

// Ids take four bytes each and i is not checked here; callers keep it below the child count.
BlockId ChildAt(const uint8_t* block, int level, int i)
{
  return kv::LoadU32LE(block, size_t(ChildrenOf(level).tableOffset + 4 * i));
}

void SetChildAt(uint8_t* block, int level, int i, BlockId id)
{
  kv::StoreU32LE(block, size_t(ChildrenOf(level).tableOffset + 4 * i), id);
}

void SetChildCount(uint8_t* block, int level, int n)
{
  kv::StoreU16LE(block, size_t(ChildrenOf(level).countOffset), uint16_t(n));
}

// A copy of a part, page or system block with an empty child table.
BlockId DuplicateWithoutChildren(BlockId id, int level)
{
  BlockId copy = Table().Duplicate(id);
  if (copy == kv::kNoBlock) {
    ShowScoreAllocFailure();
    return kv::kNoBlock;
  }
  uint8_t* bytes = Table().Data(copy);
  ChildTable t = ChildrenOf(level);
  // The raw copy still lists the source's children. Left there, freeing the copy would also free
  // blocks that the source uses.
  SetChildCount(bytes, level, 0);
  std::memset(bytes + t.tableOffset, 0, size_t(t.max) * 4);
  return copy;
}

// The children go first, because their ids can only be read from this block. A block without data
// ends the descent.
void FreeSubtree(BlockId id, int level)
{
  uint8_t* bytes = Table().Data(id);
  if (!bytes)
    return;
  int count = ChildCount(bytes, level);
  for (int i = 0; i < count; ++i) {
    BlockId child = ChildAt(bytes, level, i);
    // Staves may be shared with another score, so a system gives up its hold on them instead of
    // freeing them.
    if (level == kLevelSystem)
      ReleaseStaffBlock(child);
    else
      FreeSubtree(child, level * 2);
  }
  FreeOwned(id);
}

// A copy of a block and everything below it; staff blocks are shared.
BlockId DuplicateTree(BlockId id, int level)
{
  const uint8_t* source = Table().Data(id);
  if (!source)
    return kv::kNoBlock;
  BlockId copy = DuplicateWithoutChildren(id, level);
  if (copy == kv::kNoBlock)
    return kv::kNoBlock;
  int count = ChildCount(source, level);
  for (int i = 0; i < count; ++i) {
    // Both blocks are looked up again in each round, so no pointer is kept across the allocations
    // made by the recursion.
    BlockId child = ChildAt(Table().Data(id), level, i);
    BlockId childCopy = child;
    if (level == kLevelSystem) {
      RetainStaffBlock(child);
    } else {
      childCopy = DuplicateTree(child, level * 2);
      if (childCopy == kv::kNoBlock) {
        // The copy's count covers only the children attached so far, so this undoes exactly the
        // finished ones and releases the staves they had retained.
        FreeSubtree(copy, level);
        return kv::kNoBlock;
      }
    }
    uint8_t* bytes = Table().Data(copy);
    SetChildAt(bytes, level, i, childCopy);
    SetChildCount(bytes, level, i + 1);
  }
  return copy;
}

// The level is the one the row should end on, so the call made closes the level below it:
// kLevelPage closes the system.
int16_t CloseToLevel(ScoreBuffer* score, int row, int level)
{
  switch (level) {
    case kLevelScore:
      return ClosePart(score, row);
    case kLevelPart:
      return ClosePage(score, row);
    case kLevelPage:
      return CloseSystem(score, row);
    case kLevelSystem:
      return CloseStaff(score, row);
    default:
      return GetCursorLevel(score, row);
  }
}

int16_t SeekAt(ScoreBuffer* score, int row, int level, int n)
{
  switch (level) {
    case kLevelPart:
      return SeekPart(score, row, n);
    case kLevelPage:
      return SeekPage(score, row, n);
    case kLevelSystem:
      return SeekSystem(score, row, n);
    default:
      return SeekStaff(score, row, n);
  }
}

// The score is the root and not a cursor block, so its own buffer serves as the parent of parts.
uint8_t* ParentBlock(ScoreBuffer* score, int row, int parentLevel)
{
  if (parentLevel == kLevelScore)
    return reinterpret_cast<uint8_t*>(score);
  return CursorBlock(score, row, parentLevel);
}

// Puts a block into the parent table of row 0 at n (kNextIndex: after the
// last) and seeks row 0 onto it. The block is the table's from then on.
int AdoptChild(ScoreBuffer* dst, int level, int n, BlockId id)
{
  int parentLevel = level / 2;
  // Row 0 must reach at least the parent level, since its cursor tells which parent receives the
  // block.
  if (!dst || id == kv::kNoBlock || GetCursorLevel(dst, 0) < parentLevel) {
    return 0;
  }
  // Row 0 leaves any child it stands on before the table shifts beneath it.
  CloseToLevel(dst, 0, parentLevel);
  uint8_t* parent = ParentBlock(dst, 0, parentLevel);
  if (!parent)
    return 0;
  int count = ChildCount(parent, parentLevel);
  if (count >= ChildrenOf(parentLevel).max)
    return 0;
  int d = n == kNextIndex ? count : std::clamp(n, 0, count);
  // Moves entries from the end so that none is overwritten. With three children and d = 1, entry 2
  // goes to 3 and 1 to 2, then the new id takes slot 1.
  for (int i = count; i > d; --i) SetChildAt(parent, parentLevel, i, ChildAt(parent, parentLevel, i - 1));
  SetChildAt(parent, parentLevel, d, id);
  SetChildCount(parent, parentLevel, count + 1);
  return SeekAt(dst, 0, level, d) > 0 ? 1 : 0;
}

// A row 3 that has not been sought down to the level gives kNoBlock, which CopyAt takes as nothing
// to copy.
BlockId SourceBlock(ScoreBuffer* src, int level)
{
  return src && GetCursorLevel(src, 3) >= level ? CursorOf(src, 3).Block(level) : kv::kNoBlock;
}

// With tree set, the whole subtree comes along; otherwise only the block itself, with an empty
// child table.
int CopyAt(ScoreBuffer* dst, int n, ScoreBuffer* src, int level, bool tree)
{
  BlockId source = SourceBlock(src, level);
  if (source == kv::kNoBlock || !dst)
    return 0;
  BlockId copy = tree ? DuplicateTree(source, level) : DuplicateWithoutChildren(source, level);
  if (copy == kv::kNoBlock)
    return 0;
  if (!AdoptChild(dst, level, n, copy)) {
    FreeSubtree(copy, level);
    return 0;
  }
  return 1;
}

// A cursor row's path, to put it back after a tree change.
struct RowPath {
  int level = kLevelScore;
  // -1 marks a level the row had not reached.
  std::array<int, 4> index{-1, -1, -1, -1};
};

// A row standing on system 1 of page 2 in part 0 is saved as {0, 2, 1, -1}.
RowPath SavePath(ScoreBuffer* score, int row)
{
  RowPath path;
  ScoreCursorView c = CursorOf(score, row);
  path.level = c.Level();
  for (size_t i = 0; i < kTreeLevels.size(); ++i)
    if (path.level >= kTreeLevels[i])
      path.index[i] = c.Index(kTreeLevels[i]);
  return path;
}

// Seeks the saved indices from part down; from `firstFrom` on, every level
// takes its first element. Stops at the first level that cannot be sought.
void SeekPath(ScoreBuffer* score, int row, const RowPath& path, int firstFrom)
{
  // Starts from the score, so nothing of the row's earlier position remains when a later step
  // gives up.
  ClosePart(score, row);
  for (size_t i = 0; i < kTreeLevels.size(); ++i) {
    int level = kTreeLevels[i];
    // Only levels deeper than firstFrom take 0; firstFrom itself keeps its saved index. A path {0,
    // 2, -1, -1} with firstFrom at the page level is sought to page 2, then to its first system
    // and staff.
    int n = level > firstFrom ? 0 : path.index[i];
    if (level <= firstFrom && path.index[i] < 0)
      return;
    if (level > firstFrom && path.level < firstFrom)
      return;
    uint8_t* parent = ParentBlock(score, row, level / 2);
    if (!parent)
      return;
    int count = ChildCount(parent, level / 2);
    if (count == 0)
      return;
    // The saved index may lie past the end after a removal. Index 2 with only two children left
    // becomes 1.
    if (SeekAt(score, row, level, std::min(n, count - 1)) <= 0)
      return;
  }
}

// Compares the indices above the level only. For parts there are none, so any two rows share the
// score as their parent.
bool SameParent(const RowPath& a, const RowPath& b, int level)
{
  for (size_t i = 0; i < kTreeLevels.size() && kTreeLevels[i] < level; ++i)
    if (a.index[i] != b.index[i])
      return false;
  return true;
}

// Must follow the order of kTreeLevels, since the result indexes RowPath::index.
int LevelSlot(int level)
{
  switch (level) {
    case kLevelPart:
      return 0;
    case kLevelPage:
      return 1;
    case kLevelSystem:
      return 2;
    default:
      return 3;
  }
}

// Takes the element at row 0 (saved as `at`) out of its parent's child list
// and frees it; a staff block is only released, since snapshots may share it.
// Row 0 is left at the parent's level.
void UnlinkAtRow0(ScoreBuffer* score, int level, const RowPath& at)
{
  // The id is read while row 0 still stands on the element; closing the row gives that up.
  BlockId id = CursorOf(score, 0).Block(level);
  int index = at.index[size_t(LevelSlot(level))];
  CloseToLevel(score, 0, level / 2);
  uint8_t* parent = ParentBlock(score, 0, level / 2);
  int count = ChildCount(parent, level / 2);
  // Closes the gap from the front. With four children and index 1, entries 2 and 3 move to 1 and
  // 2, slot 3 is cleared and the count becomes 3.
  for (int i = index; i + 1 < count; ++i) SetChildAt(parent, level / 2, i, ChildAt(parent, level / 2, i + 1));
  SetChildAt(parent, level / 2, count - 1, kv::kNoBlock);
  SetChildCount(parent, level / 2, count - 1);
  if (level == kLevelStaff)
    ReleaseStaffBlock(id);
  else
    FreeSubtree(id, level);
}

// Takes the element at row 0's `level` out of its parent and frees it with
// its subtree (staves released). Rows in the same parent go to the element
// with the same index, or the last one.
int RemoveAtRow0(ScoreBuffer* score, int level)
{
  if (!score || GetCursorLevel(score, 0) < level)
    return 0;
  std::array<RowPath, kCursorRows> paths;
  // All paths are saved before any row is closed, since closing loses the indices needed below.
  for (int row = 0; row < kCursorRows; ++row) paths[size_t(row)] = SavePath(score, row);
  const RowPath& at = paths[0];
  // The other rows may stand inside the subtree about to be freed, so they let go of it first.
  for (int row = 1; row < kCursorRows; ++row) ClosePart(score, row);
  // Row 0 may be deeper than the element to remove, and it too must leave the blocks below it.
  CloseToLevel(score, 0, level);
  UnlinkAtRow0(score, level, at);
  for (int row = 0; row < kCursorRows; ++row) {
    const RowPath& path = paths[size_t(row)];
    // Passing kLevelStaff leaves no deeper level to reset, so rows under other parents return to
    // their saved indices. Row 0 is sought again here as well.
    if (path.level >= level && SameParent(path, at, level))
      SeekPath(score, row, path, level);
    else
      SeekPath(score, row, path, kLevelStaff);
  }
  return 1;
}

// Frees the element at row 0, which must stand exactly at `level`.
int FreeAtRow0(ScoreBuffer* score, int level)
{
  // The level must match exactly, whereas RemoveAtRow0 also accepts a deeper row 0.
  if (!score || GetCursorLevel(score, 0) != level)
    return 0;
  RowPath at = SavePath(score, 0);
  for (int row = 1; row < kCursorRows; ++row) {
    RowPath path = SavePath(score, row);
    // Rows under the same parent stop at that parent and are not sought onto another element,
    // unlike in RemoveAtRow0.
    if (path.level >= level / 2 && SameParent(path, at, level))
      CloseToLevel(score, row, level / 2);
  }
  UnlinkAtRow0(score, level, at);
  return 1;
}

// Every staff block of a score in score order.
void CollectStaves(const ScoreBuffer* score, std::vector<BlockId>& out)
{
  // A part, page or system without data is skipped along with what lies below it, and the walk
  // goes on with its next sibling.
  ConstScoreView sv(score);
  for (int p = 0; p < sv.PartCount(); ++p) {
    const uint8_t* part = Table().Data(sv.Part(p));
    if (!part)
      continue;
    for (int g = 0; g < ChildCount(part, kLevelPart); ++g) {
      const uint8_t* page = Table().Data(ChildAt(part, kLevelPart, g));
      if (!page)
        continue;
      for (int s = 0; s < ChildCount(page, kLevelPage); ++s) {
        const uint8_t* system = Table().Data(ChildAt(page, kLevelPage, s));
        if (!system)
          continue;
        for (int t = 0; t < ChildCount(system, kLevelSystem); ++t) out.push_back(ChildAt(system, kLevelSystem, t));
      }
    }
  }
}

// Compares block ids, which works across two scores because tree copies share their staff blocks.
// Without a match, where keeps the caller's values.
bool FindStaff(ScoreBuffer* score, BlockId id, std::array<int, 4>& where)
{
  ConstScoreView sv(score);
  for (int p = 0; p < sv.PartCount(); ++p) {
    const uint8_t* part = Table().Data(sv.Part(p));
    for (int g = 0; part && g < ChildCount(part, kLevelPart); ++g) {
      const uint8_t* page = Table().Data(ChildAt(part, kLevelPart, g));
      for (int s = 0; page && s < ChildCount(page, kLevelPage); ++s) {
        const uint8_t* system = Table().Data(ChildAt(page, kLevelPage, s));
        for (int t = 0; system && t < ChildCount(system, kLevelSystem); ++t) {
          if (ChildAt(system, kLevelSystem, t) == id) {
            where = {p, g, s, t};
            return true;
          }
        }
      }
    }
  }
  return false;
}

int SeekIndices(ScoreBuffer* score, int row, const std::array<int, 4>& where)
{
  ClosePart(score, row);
  for (size_t i = 0; i < kTreeLevels.size(); ++i) {
    // A negative index ends the descent as a success and leaves the row at the level reached.
    if (where[i] < 0)
      return 1;
    if (SeekAt(score, row, kTreeLevels[i], where[i]) <= 0)
      return 0;
  }
  return 1;
}

}  // namespace

int CopyScoreBuffer(ScoreBuffer* dst, ScoreBuffer* src)
{
  if (!dst || !src || dst == src)
    return 0;
  uint8_t* d = reinterpret_cast<uint8_t*>(dst);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  std::memcpy(d + ScoreView::kStaffTypes, s + ScoreView::kStaffTypes, ScoreView::kCursors);
  // The range stops short of the part count. Parts are blocks of their own and are copied by
  // CopyScoreTree or CopyScratchPartTrees.
  std::memcpy(d + ScoreView::kDescriptor, s + ScoreView::kDescriptor, ScoreView::kPartCount - ScoreView::kDescriptor);
  // Titles, tempo, the measure-number offset and the tempo's beat: a copy
  // without the offset would lose the first measure's number at the next
  // structural edit or undo step.
  std::memcpy(d + ScoreView::kTitle, s + ScoreView::kTitle, ScoreView::kTempoBeat + 2 - ScoreView::kTitle);
  ScoreView dv(dst);
  ConstScoreView sv(src);
  if (dv.TempoList() != kv::kNoBlock)
    FreeTempoList(dst);
  BlockId tempo = kv::kNoBlock;
  // The list is duplicated instead of sharing its id, because FreeTempoList frees the block
  // outright. A source without a list succeeds and gives kNoBlock.
  if (!DuplicateGlobalBlock(&tempo, sv.TempoList(), sv.TempoListSize()))
    return 0;
  dv.SetTempoList(tempo, tempo == kv::kNoBlock ? int16_t(0) : sv.TempoListSize());
  std::memcpy(d + ScoreView::kMidiNextPort, s + ScoreView::kMidiNextPort,
              ScoreView::kMidiFlag + 1 - ScoreView::kMidiNextPort);
  // The source's cursors name positions in its own tree, so the copy's rows start out closed. The
  // indices are set to -1 after the clearing, since 0 would name a first child.
  for (int row = 0; row < kCursorRows; ++row) {
    ClosePart(dst, row);
    std::memset(dv.Cursor(row), 0, kScoreCursorSize);
    ResetCursor(dst, row);
    ScoreCursorView c = CursorOf(dst, row);
    for (int level : kTreeLevels) c.SetIndex(level, -1);
  }
  return 1;
}

// Copies the score buffer without its parts; CopyScoreTree adds those.
int SaveToScratch(ScoreHeaderBuffer* header)
{
  return CopyScoreBuffer(GetScratchScore(header), GetCurrentScore(header));
}

int RestoreFromScratch(ScoreHeaderBuffer* header)
{
  return CopyScoreBuffer(GetCurrentScore(header), GetScratchScore(header));
}

// Part slots are written from 0 upwards, so the scratch should be freshly prepared; parts already
// listed there would be overwritten and not freed.
int CopyScoreTree(ScoreHeaderBuffer* header)
{
  ScoreBuffer* current = GetCurrentScore(header);
  ScoreBuffer* scratch = GetScratchScore(header);
  if (!current || !scratch || !SaveToScratch(header))
    return 0;
  if (ClosePart(current, 3) != kLevelScore)
    return 0;
  ConstScoreView sv(current);
  ScoreView dv(scratch);
  for (int p = 0; p < sv.PartCount(); ++p) {
    BlockId copy = DuplicateTree(sv.Part(p), kLevelPart);
    if (copy == kv::kNoBlock)
      return 0;
    dv.SetPart(p, copy);
    // The count rises only after the part is in place, so a failed copy leaves a scratch that
    // lists only finished parts.
    dv.SetPartCount(p + 1);
  }
  return 1;
}

int CopyScratchPartTrees(ScoreHeaderBuffer* header, ScoreBuffer* dst)
{
  ScoreBuffer* scratch = GetScratchScore(header);
  if (!dst || !scratch || ClosePart(scratch, 3) != kLevelScore || ClosePart(dst, 0) != kLevelScore)
    return 0;
  ConstScoreView sv(scratch);
  ScoreView dv(dst);
  for (int p = 0; p < sv.PartCount(); ++p) {
    // Appends after the parts dst already has: with two there, three scratch parts go to slots 2,
    // 3 and 4. Running out of slots returns 0 and keeps those already added.
    const int at = dv.PartCount();
    if (at >= kMaxParts)
      return 0;
    BlockId copy = DuplicateTree(sv.Part(p), kLevelPart);
    if (copy == kv::kNoBlock)
      return 0;
    dv.SetPart(at, copy);
    dv.SetPartCount(at + 1);
  }
  return 1;
}

int CopyPart(ScoreHeaderBuffer*, ScoreBuffer* dst, int n, ScoreBuffer* src)
{
  // Only the part block is copied, with no pages in it. Row 3 of src chooses it, and row 0 of dst
  // ends on the new part.
  if (!CopyAt(dst, n, src, kLevelPart, false))
    return 0;
  // The part's heading texts are the score's titles.
  ScoreView(dst).SetTitle(ConstScoreView(src).Title());
  ScoreView(dst).SetSubtitle(ConstScoreView(src).Subtitle());
  return 1;
}

// The new page has no systems; CopySystemTree can fill it afterwards.
int CopyPage(ScoreHeaderBuffer*, ScoreBuffer* dst, int n, ScoreBuffer* src)
{
  return CopyAt(dst, n, src, kLevelPage, false);
}

// The system block is new, but its staves are shared with the source until OwnStaffBlock separates
// them.
int CopySystemTree(ScoreHeaderBuffer*, ScoreBuffer* dst, int n, ScoreBuffer* src)
{
  return CopyAt(dst, n, src, kLevelSystem, true);
}

int DuplicateGlobalBlock(BlockId* out, BlockId source, int size)
{
  if (!out)
    return 0;
  *out = kv::kNoBlock;
  // Nothing to copy counts as success with kNoBlock in out, so a caller that needs a block must
  // check both.
  if (source == kv::kNoBlock || size <= 0)
    return 1;
  const uint8_t* bytes = Table().Data(source);
  size_t have = Table().Size(source);
  BlockId copy = Table().Alloc(size_t(size));
  if (copy == kv::kNoBlock || !bytes) {
    if (copy != kv::kNoBlock)
      Table().Free(copy);
    ShowScoreAllocFailure();
    return 0;
  }
  // Copies no more than the source holds: a 40-byte source with size 64 gives 40 copied bytes.
  std::memcpy(Table().Data(copy), bytes, std::min(have, size_t(size)));
  *out = copy;
  return 1;
}

// Clearing the id makes a second call harmless; having no list still returns 1.
int FreeTempoList(ScoreBuffer* score)
{
  if (!score)
    return 0;
  ScoreView sv(score);
  if (sv.TempoList() != kv::kNoBlock)
    FreeOwned(sv.TempoList());
  sv.SetTempoList(kv::kNoBlock, 0);
  return 1;
}

// Row 0 must stand exactly on the part. Unlike RemoveCurrentPart, this may take the last one and
// does not seek the rows again.
int FreePart(ScoreHeaderBuffer*, ScoreBuffer* score)
{
  return FreeAtRow0(score, kLevelPart);
}

int FreeScratchScore(ScoreHeaderBuffer* header)
{
  if (!header || header->m_scratch == kv::kNoBlock)
    return 0;
  // The scratch holds one reference to each staff it shares with the
  // current score, so freeing its tree releases and never frees them.
  header->m_flags |= ScoreHeaderBuffer::kKeepStaffBlocks;
  FreeScoreTreeBlocks(header->m_scratch);
  header->m_scratch = kv::kNoBlock;
  header->m_flags &= uint16_t(~ScoreHeaderBuffer::kKeepStaffBlocks);
  return 1;
}

int FreeRingScore(ScoreHeaderBuffer* header)
{
  if (!header)
    return 0;
  // The mask keeps the slot within 0 to 7, so a counter of 10 picks slot 2. The counter itself is
  // not advanced here.
  int slot = header->m_ringFree & 7;
  BlockId id = header->m_ring[size_t(slot)];
  if (id == kv::kNoBlock)
    return 0;
  FreeScoreTreeBlocks(id);
  header->m_ring[size_t(slot)] = kv::kNoBlock;
  header->m_freedWord = 0;
  return 1;
}

ScoreBuffer* PrepareScratchScore(ScoreHeaderBuffer* header)
{
  if (!header)
    return nullptr;
  // The header has room for one scratch id, so the old scratch is freed before its id is replaced.
  if (header->m_scratch != kv::kNoBlock)
    FreeScratchScore(header);
  BlockId id = AllocScoreBuffer();
  if (id == kv::kNoBlock)
    return nullptr;
  ScoreBuffer* score = LockScoreBuffer(id);
  if (!score) {
    Table().Free(id);
    return nullptr;
  }
  // The id is recorded only once the buffer is locked, so a failure leaves the header without a
  // scratch.
  header->m_scratch = id;
  return score;
}

int RemoveCurrentPart(ScoreHeaderBuffer*, ScoreBuffer* score)
{
  // The last part stays. Pages and systems have no such limit and can be removed until their
  // parent is empty.
  if (!score || GetPartCount(score) <= 1)
    return 0;
  return RemoveAtRow0(score, kLevelPart);
}

int RemoveCurrentPage(ScoreHeaderBuffer*, ScoreBuffer* score)
{
  return RemoveAtRow0(score, kLevelPage);
}

int RemoveCurrentSystem(ScoreHeaderBuffer*, ScoreBuffer* score)
{
  return RemoveAtRow0(score, kLevelSystem);
}

int MatchCursorPosition(ScoreBuffer* dst, ScoreBuffer* src)
{
  if (!dst || !src)
    return 0;
  std::vector<BlockId> staves;
  CollectStaves(src, staves);
  // If row 0 is not on a staff, start is kNoBlock; when that id is not among the staves, only the
  // pass from the beginning remains.
  BlockId start = GetCursorLevel(src, 0) >= kLevelStaff ? CursorOf(src, 0).Block(kLevelStaff) : kv::kNoBlock;
  auto first = std::find(staves.begin(), staves.end(), start);
  // From row 0's staff onwards, then every staff from the start.
  std::vector<BlockId> order(first, staves.end());
  // With staves A B C D and row 0 on C, the order is C D A B C D. The repeats cost time only, as
  // the first one found in dst ends the search.
  order.insert(order.end(), staves.begin(), staves.end());
  // If dst shares no staff with src, these zeros stand and the rows go to the first staff.
  std::array<int, 4> where{0, 0, 0, 0};
  for (BlockId id : order)
    if (FindStaff(dst, id, where))
      break;
  int ok = 1;
  // The results are combined without stopping early, so all three rows are sought even when one
  // fails. Row 3 is left alone.
  for (int row = 0; row < 3; ++row) ok &= SeekIndices(dst, row, where);
  return ok;
}

int SyncCursorFromPrevious(ScoreHeaderBuffer* header)
{
  return MatchCursorPosition(GetCurrentScore(header), GetPreviousScore(header));
}

// The current score supplies the position here, and the scratch's rows are the ones that move.
int SyncCursorFromScratch(ScoreHeaderBuffer* header)
{
  return MatchCursorPosition(GetScratchScore(header), GetCurrentScore(header));
}

int SeekSavedPosition(ScoreBuffer* score, int row, const uint8_t* savedCursor)
{
  if (!score || !savedCursor)
    return 0;
  std::array<int, 4> where{};
  // All indices are read before the row is closed, so savedCursor may even point at this row's own
  // cursor bytes.
  for (size_t i = 0; i < kTreeLevels.size(); ++i)
    where[i] = kv::LoadI16LE(savedCursor, size_t(ScoreCursorView::IndexOffset(kTreeLevels[i])));
  ClosePart(score, row);
  for (size_t i = 0; i < kTreeLevels.size(); ++i)
    if (where[i] < 0 || SeekAt(score, row, kTreeLevels[i], where[i]) <= 0)
      return 0;
  return 1;
}

// The result points into the page block, so writing through it changes the page. It is null when
// the row has not reached a page.
char* GetPageName(ScoreBuffer* score, int row)
{
  uint8_t* page = score && GetCursorLevel(score, row) >= kLevelPage ? CursorBlock(score, row, kLevelPage) : nullptr;
  return page ? reinterpret_cast<char*>(page + PageView::kImageFile) : nullptr;
}

// Returns the previous value, and also 0 when there is no page. The new value is cut to 16 bits,
// so 65537 is stored as 1.
int SetPageValue(ScoreBuffer* score, int row, int value)
{
  uint8_t* page = score && GetCursorLevel(score, row) >= kLevelPage ? CursorBlock(score, row, kLevelPage) : nullptr;
  if (!page)
    return 0;
  int old = kv::LoadU16LE(page, PageView::kImagePage);
  kv::StoreU16LE(page, PageView::kImagePage, uint16_t(value));
  return old;
}

// To be called before a staff is changed in place, as the change would otherwise show in the other
// scores that hold the block.
int OwnStaffBlock(ScoreBuffer* score, int row)
{
  if (!score || GetCursorLevel(score, row) < kLevelStaff)
    return 0;
  const BlockId id = CursorOf(score, row).Block(kLevelStaff);
  if (StaffBlockHolders(id) <= 1)
    return 1;
  const int index = GetStaffIndex(score, row);
  uint8_t* system = CursorBlock(score, row, kLevelSystem);
  // The parent's entry must name the same block as the cursor, or the wrong staff would be
  // replaced.
  if (!system || index < 0 || ChildAt(system, kLevelSystem, index) != id)
    return 0;
  BlockId copy = kv::kNoBlock;
  if (!DuplicateGlobalBlock(&copy, id, int(Table().Size(id))) || copy == kv::kNoBlock)
    return 0;
  // The system takes the copy before its hold on the shared block is released, so the table never
  // lists a block it has given up.
  SetChildAt(system, kLevelSystem, index, copy);
  ReleaseStaffBlock(id);
  // The row still names the shared block.
  return SeekStaff(score, row, index) == kLevelStaff ? 1 : 0;
}
