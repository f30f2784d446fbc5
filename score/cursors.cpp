/*
 * Keeps cursor rows that each walk the tree of score, part, page, system and staff, and edits that
 * tree through row 0. A row holds its depth plus an index and a locked block for each open level;
 * Seek opens one level and CloseBelow releases levels from the bottom up. Levels open from the top
 * down, so a seek fails until the parent is open, and ResetCursor brings a fresh row to the score
 * level where seeking can start. Insertions share InsertChild, while MergeStaffList turns one
 * staff list into another by inserting and detaching staves. Opening a page also updates the page
 * image measures shared through StoreGlobals.
 */
#include "score/cursors.h"

#include <algorithm>
#include <cstring>

#include "score/hooks.h"
#include "score/instruments.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"

using kv::BlockId;
using kv::BlockTable;

namespace {

bool ValidRow(ScoreBuffer* score, int row)
{
  return score && row >= 0 && row < kCursorRows;
}

// Levels from the top: part, page, system, staff.
constexpr int kLevels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};

// The count and the child table of the block a row has open at `parent`.
int ChildCount(ScoreBuffer* score, int row, int level)
{
  // Reads through the parent's block without testing the row's level, so a caller must first make
  // sure that the level above is open, as Seek, CountAt and InsertChild do.
  switch (level) {
    case kLevelPart:
      return ScoreView(score).PartCount();
    case kLevelPage:
      return PartView(CursorBlock(score, row, kLevelPart)).PageCount();
    case kLevelSystem:
      return PageView(CursorBlock(score, row, kLevelPage)).SystemCount();
    case kLevelStaff:
      return SystemView(CursorBlock(score, row, kLevelSystem)).StaffCount();
  }
  return 0;
}

BlockId ChildBlock(ScoreBuffer* score, int row, int level, int i)
{
  switch (level) {
    case kLevelPart:
      return ScoreView(score).Part(i);
    case kLevelPage:
      return PartView(CursorBlock(score, row, kLevelPart)).Page(i);
    case kLevelSystem:
      return PageView(CursorBlock(score, row, kLevelPage)).System(i);
    case kLevelStaff:
      return SystemView(CursorBlock(score, row, kLevelSystem)).Staff(i);
  }
  return kv::kNoBlock;
}

void SetChildBlock(ScoreBuffer* score, int row, int level, int i, BlockId id)
{
  switch (level) {
    case kLevelPart:
      ScoreView(score).SetPart(i, id);
      break;
    case kLevelPage:
      PartView(CursorBlock(score, row, kLevelPart)).SetPage(i, id);
      break;
    case kLevelSystem:
      PageView(CursorBlock(score, row, kLevelPage)).SetSystem(i, id);
      break;
    case kLevelStaff:
      SystemView(CursorBlock(score, row, kLevelSystem)).SetStaff(i, id);
      break;
  }
}

void SetChildCount(ScoreBuffer* score, int row, int level, int n)
{
  switch (level) {
    case kLevelPart:
      ScoreView(score).SetPartCount(n);
      break;
    case kLevelPage:
      PartView(CursorBlock(score, row, kLevelPart)).SetPageCount(n);
      break;
    case kLevelSystem:
      PageView(CursorBlock(score, row, kLevelPage)).SetSystemCount(n);
      break;
    case kLevelStaff:
      SystemView(CursorBlock(score, row, kLevelSystem)).SetStaffCount(n);
      break;
  }
}

// The default branch answers for the staff level, so pass one of the four child levels and not the
// score level.
int MaxChildren(int level)
{
  switch (level) {
    case kLevelPart:
      return kMaxParts;
    case kLevelPage:
      return kMaxPages;
    case kLevelSystem:
      return kMaxSystems;
    default:
      return kMaxStaves;
  }
}

// Closes every open level deeper than `target`, unlocking its block.
void CloseBelow(ScoreBuffer* score, int row, int target)
{
  ScoreCursorView c = CursorOf(score, row);
  // Goes from the deepest level up, and halving a level value gives its parent. A row on a staff
  // with the page as target unlocks the staff and drops to the system, then unlocks the system and
  // drops to the page, and stops there.
  for (int i = 3; i >= 0; --i) {
    int level = kLevels[i];
    if (level <= target)
      break;
    if (c.Level() >= level) {
      BlockId id = c.Block(level);
      if (id != kv::kNoBlock)
        BlockTable::Global().Unlock(id);
      c.SetBlock(level, kv::kNoBlock);
      c.SetIndex(level, -1);
      // Positions are kept per staff of the open system, so they lose their meaning when the
      // system closes. Closing just a staff leaves them, and reopening a staff of the same system
      // finds its position again.
      if (level == kLevelSystem) {
        for (int s = 0; s < kMaxStaves; ++s) c.Position(s).Clear();
      }
      c.SetLevel(level >> 1);
    }
  }
}

// Returns the target level when the row stands at it or deeper, even if nothing had to be closed,
// and 0 when the row is shallower or invalid. It never opens a level to reach the target.
int16_t CloseTo(ScoreBuffer* score, int row, int target)
{
  if (!ValidRow(score, row))
    return 0;
  ScoreCursorView c = CursorOf(score, row);
  if (c.Level() < target)
    return 0;
  CloseBelow(score, row, target);
  return static_cast<int16_t>(target);
}

// Opens child n of the row's open parent and returns the level reached, or 0. An n of zero or more
// is an absolute index, a negative n counts back from the open child, and kNextIndex means the
// following child, or the first when none is open.
int16_t Seek(ScoreBuffer* score, int row, int n, int level)
{
  if (!ValidRow(score, row))
    return 0;
  ScoreCursorView c = CursorOf(score, row);
  int required = level >> 1;
  int current = c.Level();
  if (current < required)
    return 0;
  int index = current >= level ? c.Index(level) : -1;
  if (current == required && n == kNextIndex) {
    n = 0;
  } else {
    // With child 3 open, n = -1 gives 2. With child 0 open it gives -1 and is refused, as is any
    // negative n when no child is open, since index is then -1.
    if (n < 0)
      n += index;
    if (n == kNextIndex)
      n = index + 1;
    if (n < 0)
      return 0;
  }
  // A refusal here leaves the row as it was. Loops that seek kNextIndex until failure therefore
  // end with the last child still open, and have to close it themselves.
  if (n >= ChildCount(score, row, level))
    return 0;
  BlockId id = ChildBlock(score, row, level, n);
  // The old child and everything below it are unlocked before the new child is locked, so a row
  // holds one lock per open level. If the new block is not live, the row has already dropped to
  // the parent level and stays there.
  CloseBelow(score, row, required);
  if (!BlockTable::Global().IsLive(id))
    return 0;
  BlockTable::Global().Lock(id);
  c.SetIndex(level, n);
  c.SetBlock(level, id);
  c.SetLevel(level);
  // Opening a page on any row overwrites the shared page image, so it describes the page opened
  // last. It stays unchanged when no descriptor is set or the paper size word is zero.
  if (level == kLevelPage) {
    uint8_t* d = GetEffectiveDescriptor(score, row);
    if (d) {
      LevelDescriptor descriptor(d);
      if (descriptor.Word(LevelDescriptor::kPaperSize) != 0) {
        PageImageInfo& image = StoreGlobals().pageImage;
        image.width = descriptor.Word(LevelDescriptor::kWidth);
        image.height = descriptor.Word(LevelDescriptor::kHeight);
        // Rounds a row of one-bit pixels up to a multiple of four bytes: a width of 100 gives 131
        // >> 3 = 16, and a width of 129 gives 160 >> 3 = 20.
        image.bytesPerRow = ((image.width + 31) >> 3) & ~3;
      }
    }
  }
  return static_cast<int16_t>(level);
}

}  // namespace

void ObjectPositionView::Clear() const
{
  std::memset(Writable(), 0, kSize);
}

// Any value other than part, page or system maps to the staff's slot, the score level included, so
// callers must pass a level that has an index. BlockOffset follows the same rule.
int ScoreCursorView::IndexOffset(int level)
{
  switch (level) {
    case kLevelPart:
      return kPartIndex;
    case kLevelPage:
      return kPageIndex;
    case kLevelSystem:
      return kSystemIndex;
    default:
      return kStaffIndex;
  }
}

int ScoreCursorView::BlockOffset(int level)
{
  switch (level) {
    case kLevelPart:
      return kPartBlock;
    case kLevelPage:
      return kPageBlock;
    case kLevelSystem:
      return kSystemBlock;
    default:
      return kStaffBlock;
  }
}

ScoreCursorView CursorOf(ScoreBuffer* score, int row)
{
  return ScoreCursorView(ScoreView(score).Cursor(row));
}

// Returns the block the row has open at a level, or null when the row is invalid or not that deep.
// A deeper row still reaches its ancestors this way, since their blocks stay open.
uint8_t* CursorBlock(ScoreBuffer* score, int row, int level)
{
  if (!ValidRow(score, row))
    return nullptr;
  ScoreCursorView c = CursorOf(score, row);
  if (c.Level() < level)
    return nullptr;
  return BlockTable::Global().Data(c.Block(level));
}

// Packs one byte per level with the part in the top byte. An index of -1 for a closed level
// becomes 0xff, so part 0, page 2 with nothing open below packs to 0x0002ffff.
uint32_t PackedScoreAddress(int part, int page, int system, int staff)
{
  return uint32_t(part & 0xff) << 24 | uint32_t(page & 0xff) << 16 | uint32_t(system & 0xff) << 8 |
         uint32_t(staff & 0xff);
}

uint32_t GetPackedCursorAddress(ScoreBuffer* score, int row)
{
  return PackedScoreAddress(GetPartIndex(score, row), GetPageIndex(score, row), GetSystemIndex(score, row),
                            GetStaffIndex(score, row));
}

int16_t SeekPart(ScoreBuffer* score, int row, int n)
{
  return Seek(score, row, n, kLevelPart);
}
int16_t SeekPage(ScoreBuffer* score, int row, int n)
{
  return Seek(score, row, n, kLevelPage);
}
int16_t SeekSystem(ScoreBuffer* score, int row, int n)
{
  return Seek(score, row, n, kLevelSystem);
}
int16_t SeekStaff(ScoreBuffer* score, int row, int n)
{
  return Seek(score, row, n, kLevelStaff);
}
int16_t ClosePart(ScoreBuffer* score, int row)
{
  return CloseTo(score, row, kLevelScore);
}
int16_t ClosePage(ScoreBuffer* score, int row)
{
  return CloseTo(score, row, kLevelPart);
}
int16_t CloseSystem(ScoreBuffer* score, int row)
{
  return CloseTo(score, row, kLevelPage);
}
int16_t CloseStaff(ScoreBuffer* score, int row)
{
  return CloseTo(score, row, kLevelSystem);
}

// A row with open levels is closed up to the score, which releases its locks. A row below the
// score level has its level raised instead, and must pass through here before SeekPart accepts it.
int16_t ResetCursor(ScoreBuffer* score, int row)
{
  if (!ValidRow(score, row))
    return 0;
  ScoreCursorView c = CursorOf(score, row);
  if (c.Level() > kLevelScore)
    return ClosePart(score, row);
  c.SetLevel(kLevelScore);
  return kLevelScore;
}

int16_t GetCursorLevel(ScoreBuffer* score, int row)
{
  return ValidRow(score, row) ? CursorOf(score, row).Level() : int16_t(0);
}

namespace {
// Answers -1 for a level that is not open, which keeps it apart from the valid index 0.
int16_t IndexAt(ScoreBuffer* score, int row, int level)
{
  if (!ValidRow(score, row) || CursorOf(score, row).Level() < level)
    return -1;
  return CursorOf(score, row).Index(level);
}
}  // namespace

int16_t GetPartIndex(ScoreBuffer* score, int row)
{
  return IndexAt(score, row, kLevelPart);
}
int16_t GetPageIndex(ScoreBuffer* score, int row)
{
  return IndexAt(score, row, kLevelPage);
}
int16_t GetSystemIndex(ScoreBuffer* score, int row)
{
  return IndexAt(score, row, kLevelSystem);
}
int16_t GetStaffIndex(ScoreBuffer* score, int row)
{
  return IndexAt(score, row, kLevelStaff);
}

int16_t GetPartCount(ScoreBuffer* score)
{
  return score ? int16_t(ScoreView(score).PartCount()) : int16_t(0);
}

namespace {
// Needs just the parent open, not a child. A result of 0 means an open parent without children,
// while -1 means that the parent itself is not open.
int16_t CountAt(ScoreBuffer* score, int row, int level)
{
  if (!ValidRow(score, row) || CursorOf(score, row).Level() < (level >> 1))
    return -1;
  return static_cast<int16_t>(ChildCount(score, row, level));
}
}  // namespace

int16_t GetPageCount(ScoreBuffer* score, int row)
{
  return CountAt(score, row, kLevelPage);
}
int16_t GetSystemCount(ScoreBuffer* score, int row)
{
  return CountAt(score, row, kLevelSystem);
}
int16_t GetStaffCount(ScoreBuffer* score, int row)
{
  return CountAt(score, row, kLevelStaff);
}

char* GetPartName(ScoreBuffer* score, int row)
{
  uint8_t* part = CursorBlock(score, row, kLevelPart);
  return part ? PartView(part).Name() : nullptr;
}

char* GetPartShortName(ScoreBuffer* score, int row)
{
  uint8_t* part = CursorBlock(score, row, kLevelPart);
  return part ? PartView(part).ShortName() : nullptr;
}

// Points into the staff's own block rather than at a copy, so writing through it moves the staff.
// GetSystemPosition does the same for the system's frame.
uint8_t* GetStaffPosition(ScoreBuffer* score, int row)
{
  uint8_t* staff = CursorBlock(score, row, kLevelStaff);
  return staff ? staff + StaffHeadView::kRect : nullptr;
}

uint8_t* GetSystemPosition(ScoreBuffer* score, int row)
{
  uint8_t* system = CursorBlock(score, row, kLevelSystem);
  return system ? system + SystemView::kFrame : nullptr;
}

// Gives the descriptor slot of the row's own level, set or not, with systems and staves using
// their page's. Use GetEffectiveDescriptor to read the values that apply.
uint8_t* GetLevelDescriptor(ScoreBuffer* score, int row)
{
  if (!ValidRow(score, row))
    return nullptr;
  int level = CursorOf(score, row).Level();
  if (level >= kLevelPage)
    return PageView(CursorBlock(score, row, kLevelPage)).Descriptor();
  if (level >= kLevelPart)
    return PartView(CursorBlock(score, row, kLevelPart)).Descriptor();
  if (level >= kLevelScore)
    return ScoreView(score).Descriptor();
  return nullptr;
}

// Looks for the first descriptor that is set, from the page to the part to the score, starting no
// deeper than the row stands. Null means that none of them is set.
uint8_t* GetEffectiveDescriptor(ScoreBuffer* score, int row)
{
  if (!ValidRow(score, row))
    return nullptr;
  int level = CursorOf(score, row).Level();
  if (level >= kLevelPage) {
    uint8_t* d = PageView(CursorBlock(score, row, kLevelPage)).Descriptor();
    if (LevelDescriptor(d).IsSet())
      return d;
  }
  if (level >= kLevelPart) {
    uint8_t* d = PartView(CursorBlock(score, row, kLevelPart)).Descriptor();
    if (LevelDescriptor(d).IsSet())
      return d;
  }
  uint8_t* d = ScoreView(score).Descriptor();
  return LevelDescriptor(d).IsSet() ? d : nullptr;
}

// Writes the descriptor at the row's level and at every part and page below it. From the score the
// row ends on part 0, from a part on page 0. The result is that last seek's, so a part without
// pages gives 0 although its descriptor was written. A row at system or staff level changes
// nothing.
int16_t ApplyLevelDescriptor(ScoreBuffer* score, int row, const uint8_t* descriptor)
{
  if (!ValidRow(score, row) || !descriptor)
    return 0;
  // The argument may point into a block that this walk unlocks when the row moves on, so the bytes
  // are copied before any seek.
  uint8_t copy[LevelDescriptor::kSize];
  std::memcpy(copy, descriptor, sizeof copy);
  auto copyPages = [&] {
    while (SeekPage(score, row, kNextIndex))
      std::memcpy(PageView(CursorBlock(score, row, kLevelPage)).Descriptor(), copy, sizeof copy);
  };
  int level = CursorOf(score, row).Level();
  if (level == kLevelScore) {
    std::memcpy(ScoreView(score).Descriptor(), copy, sizeof copy);
    while (SeekPart(score, row, kNextIndex)) {
      ClosePage(score, row);
      std::memcpy(PartView(CursorBlock(score, row, kLevelPart)).Descriptor(), copy, sizeof copy);
      copyPages();
    }
    ClosePart(score, row);
    return SeekPart(score, row, 0);
  }
  if (level == kLevelPart) {
    std::memcpy(PartView(CursorBlock(score, row, kLevelPart)).Descriptor(), copy, sizeof copy);
    copyPages();
    ClosePage(score, row);
    return SeekPage(score, row, 0);
  }
  if (level == kLevelPage) {
    std::memcpy(PageView(CursorBlock(score, row, kLevelPage)).Descriptor(), copy, sizeof copy);
    return 1;
  }
  return 0;
}

// The system's own list is returned just when the row stands exactly at the system. With a staff
// open, or at page or part level, the part's default list comes back; GetEffectiveStaffList is the
// one that prefers the system's list at staff level too.
uint8_t* GetStaffList(ScoreBuffer* score, int row)
{
  if (!ValidRow(score, row))
    return nullptr;
  int level = CursorOf(score, row).Level();
  if (level == kLevelSystem)
    return SystemView(CursorBlock(score, row, kLevelSystem)).StaffList();
  if (level >= kLevelPart)
    return PartView(CursorBlock(score, row, kLevelPart)).DefaultStaffList();
  return nullptr;
}

uint8_t* GetEffectiveStaffList(ScoreBuffer* score, int row)
{
  if (!ValidRow(score, row))
    return nullptr;
  int level = CursorOf(score, row).Level();
  if (level >= kLevelSystem) {
    uint8_t* list = SystemView(CursorBlock(score, row, kLevelSystem)).StaffList();
    if (StaffList(list).IsSet())
      return list;
  }
  if (level >= kLevelPart)
    return PartView(CursorBlock(score, row, kLevelPart)).DefaultStaffList();
  return nullptr;
}

int16_t ApplyStaffList(ScoreHeaderBuffer* header, ScoreBuffer* score, int row, const uint8_t* list)
{
  if (!ValidRow(score, row) || !list || CursorOf(score, row).Level() != kLevelSystem)
    return 0;
  uint8_t* own = SystemView(CursorBlock(score, row, kLevelSystem)).StaffList();
  // The list passed in can be the system's own list, which the merge edits as it goes, so a copy
  // is what gets compared.
  uint8_t copy[StaffList::kSize];
  std::memcpy(copy, list, sizeof copy);
  // A system without a list takes the new one whole. The merge then compares two equal lists, so
  // it neither inserts nor detaches a staff.
  if (!StaffList(own).IsSet())
    std::memcpy(own, copy, sizeof copy);
  // A merge the system or page has no room for changes nothing.
  return MergeStaffList(header, score, own, copy) ? 1 : 0;
}

namespace {

// Marks the identifier blocks (0 to 31) that the staves of the page use.
void MarkUsedIdentifierBlocks(uint8_t* page, bool (&used)[kMaxStaves])
{
  PageView pageView(page);
  BlockTable& table = BlockTable::Global();
  for (int s = 0; s < pageView.SystemCount(); ++s) {
    SystemView system(table.Data(pageView.System(s)));
    if (!system)
      continue;
    for (int t = 0; t < system.StaffCount(); ++t) {
      BlockId id = system.Staff(t);
      // A block too small for a staff head is skipped before the head is read. A head whose Last
      // is 0 has no records and so holds no identifier block; CreateStaffStream sets Last to 18.
      if (table.Size(id) < size_t(StaffHeadView::kHeadSize))
        continue;
      StaffHeadView head(table.Data(id));
      if (head.Last() == 0)
        continue;
      // Both the base and the counter mark: a counter that ran past its block
      // must not hand that block out again.
      for (int value : {int(head.IdentifierBase()), int(head.NextIdentifier())}) {
        // Each block spans 1024 identifiers. A base of 2048 with the counter at 3100 marks blocks
        // 2 and 3; values outside the table are ignored.
        if (value >= 0 && value / 1024 < kMaxStaves)
          used[value / 1024] = true;
      }
    }
  }
}

// The identifier block (0 to 31) that no staff of the page uses yet, or -1.
int FreeIdentifierBlock(uint8_t* page)
{
  bool used[kMaxStaves] = {};
  MarkUsedIdentifierBlocks(page, used);
  for (int b = 0; b < kMaxStaves; ++b) {
    if (!used[b])
      return b;
  }
  return -1;
}

int CountFreeIdentifierBlocks(uint8_t* page)
{
  bool used[kMaxStaves] = {};
  MarkUsedIdentifierBlocks(page, used);
  return int(std::count(std::begin(used), std::end(used), false));
}

// Whether every staff that merging wanted into current inserts will be
// accepted: the merge is run on the part numbers alone, in its own order, and
// each insertion needs a free staff place in the system and a free identifier
// block on the page (a detached staff frees its own).
bool MergeFits(ScoreBuffer* score, StaffList current, StaffList wanted)
{
  int staves = GetStaffCount(score, 0);
  int freeBlocks = CountFreeIdentifierBlocks(CursorBlock(score, 0, kLevelPage));
  bool fits = true;
  // Room is tested at the moment of each insertion, so order counts: in a full system, an
  // insertion that comes before a detachment is refused even if the final number of staves would
  // fit. Once false, the result stays false.
  auto insert = [&] {
    fits = fits && staves < kMaxStaves && freeBlocks > 0;
    ++staves;
    --freeBlocks;
  };
  auto detach = [&] {
    --staves;
    ++freeBlocks;
  };
  // This walk must take the same steps as the loop in MergeStaffList. Change both together, or the
  // check no longer predicts what the merge will do.
  std::vector<int> have;
  for (int k = 0; k < current.Count(); ++k) have.push_back(current.Entry(k).PartNumber());
  int i = int(have.size());
  int newCount = wanted.Count();
  int j = 0;
  while (j < newCount && j < i) {
    int want = wanted.Entry(j).PartNumber();
    if (want == have[size_t(j)]) {
      ++j;
    } else if (want < have[size_t(j)]) {
      insert();
      have.insert(have.begin() + j, want);
      ++i;
      ++j;
    } else {
      detach();
      have.erase(have.begin() + j);
      --i;
    }
  }
  for (int k = j; k < i; ++k) detach();
  for (int k = j; k < newCount; ++k) insert();
  return fits;
}

// Inserts an empty staff at index j of row 0's system (before the staff
// there, or after the last one).
bool InsertEmptyStaffAt(ScoreBuffer* score, int j)
{
  Rect16 none;
  // InsertStaff places a staff relative to the open one, so the neighbour is opened first. With
  // three staves and j = 1, staff 1 is opened and -1 inserts before it, which makes the old staff
  // 1 the new staff 2. An empty system needs no neighbour.
  int count = GetStaffCount(score, 0);
  if (count <= 0) {
    CloseStaff(score, 0);
    return InsertStaff(score, 0, none) != 0;
  }
  if (j < count)
    return SeekStaff(score, 0, j) && InsertStaff(score, -1, none);
  return SeekStaff(score, 0, count - 1) && InsertStaff(score, kNextIndex, none);
}

// An index past the last staff is ignored. The caller removes the matching list entry itself,
// because detaching does not touch the staff list.
void DetachStaffAt(ScoreBuffer* score, int j)
{
  if (j < GetStaffCount(score, 0) && SeekStaff(score, 0, j))
    DetachCurrentStaff(score);
}

}  // namespace

// Walks both lists by part number and edits row 0's system and the current list in step. From 0,
// 2, 3 to 0, 1, 3: 0 matches, 1 is inserted before 2, then 2 is detached because 3 is wanted, and
// 3 matches. Staves whose numbers match keep their blocks and records. Returns 0 when refused.
int16_t MergeStaffList(ScoreHeaderBuffer*, ScoreBuffer* score, uint8_t* currentList, const uint8_t* newList)
{
  if (!score || !currentList || !newList)
    return 0;
  uint8_t next[StaffList::kSize];
  std::memcpy(next, newList, sizeof next);
  StaffList current(currentList);
  StaffList wanted(next);
  // A staff the system or page has no room for is refused before anything
  // changes: the list must never name a staff that is not there.
  if (!MergeFits(score, current, wanted))
    return 0;
  const int countOnEntry = current.Count();
  int i = countOnEntry;
  int newCount = wanted.Count();
  int16_t lastDistance = i > 0 ? current.Entry(i - 1).Distance() : int16_t(0);
  int j = 0;
  while (j < newCount && j < i) {
    int have = current.Entry(j).PartNumber();
    int want = wanted.Entry(j).PartNumber();
    if (want == have) {
      ++j;
    } else if (want < have) {
      // Refused only when memory runs out: the list keeps matching the
      // staves made so far.
      if (!InsertEmptyStaffAt(score, j))
        return 0;
      current.InsertCopy(j, j, wanted);
      ++i;
      ++j;
    } else {
      DetachStaffAt(score, j);
      current.RemoveEntry(j);
      --i;
    }
  }
  // Index j is detached every time, since the staves after it move up into its place.
  for (int k = j; k < i; ++k) {
    DetachStaffAt(score, j);
    current.RemoveEntry(j);
  }
  for (int k = j; k < newCount; ++k) {
    if (!InsertEmptyStaffAt(score, kMaxStaves))
      return 0;
    current.InsertCopy(kMaxStaves, k, wanted);
  }
  // The space below the system stays, even when every staff was replaced.
  if (countOnEntry > 0 && newCount > 0)
    wanted.Entry(newCount - 1).SetDistance(lastDistance);
  // Matched entries kept their old contents so far; this copy gives them the wanted ones too.
  std::memcpy(currentList, next, sizeof next);
  SeekStaff(score, 0, kNextIndex);
  return 1;
}

namespace {

void WriteFrameRecord(uint8_t* record, int kind, const Rect16& rect)
{
  StampObjectTag(record, kind);
  rect.Store(record + RecordHeadView::kRect);
}

// Lays out an empty staff: the head, a begin and an end record of 18 bytes each, free space, and a
// pool of 4 bytes at the end of the block. It needs the new staff open on row 0 and its size
// already set.
void CreateStaffStream(ScoreBuffer* score, int block)
{
  ScoreCursorView c = CursorOf(score, 0);
  uint8_t* staffBytes = CursorBlock(score, 0, kLevelStaff);
  StaffHeadView head(staffBytes);
  int staffIndex = c.Index(kLevelStaff);
  head.SetIdentifierBase(block * 1024);
  head.SetNextIdentifier(block * 1024);
  c.Position(staffIndex).Clear();

  LevelDescriptor page(PageView(CursorBlock(score, 0, kLevelPage)).Descriptor());
  int u = StoreGlobals().pageUnit;
  int m = page.Word(LevelDescriptor::kLeftMargin);
  int w = page.Word(LevelDescriptor::kWidth);
  StaffList list(GetEffectiveStaffList(score, 0));
  StaffTypeTable types(ScoreView(score).StaffTypes());
  int h = list ? types.Height(list.Entry(staffIndex).StaffType()) : 0;

  uint8_t* stream = head.Stream();
  Rect16 begin;
  // Both minimums pick the same case, so the begin record is always one unit wide. With u = 8, a
  // margin of 100 gives -99 and -98, and a margin of 10 gives -17 and -16.
  begin.Set(std::min(-2 * u - 1, 1 - m), 0, std::min(-2 * u, 2 - m), h);
  WriteFrameRecord(stream, kKindSbeg, begin);
  Rect16 end;
  end.Set(w - 1, 0, w, h);
  WriteFrameRecord(stream + 18, kKindSend, end);

  int size = head.Size();
  // Last is the offset of the end record and Used the length of both records. The position's
  // record offset of 36 therefore stands just past the end record.
  head.SetLast(18);
  head.SetUsed(36);
  c.Position(staffIndex).SetRecord(36);
  head.SetPoolSize(4);
  kv::StoreU32LE(staffBytes, size_t(size - 4), 0);
  // Free is what remains after the head, the 36 record bytes and the 4 pool bytes, so it has to
  // change along with any of these sizes.
  head.SetFree(size - StaffHeadView::kHeadSize - 36 - 4);
  head.SetNeighbours(0, 0);

  ScoreHeaderBuffer* header = CurScoreGet();
  ScoreMidiFacade& midi = CurrentScoreMidiFacade();
  int track = list ? list.Entry(staffIndex).PartNumber() : staffIndex;
  midi.PrepareScoreTrack(header, score, c.Index(kLevelPart), track);
  // Bytes 16 and 17 close each 18-byte record and take the value MirrorNote returns. A record that
  // already has a nonzero value there is passed over.
  for (int offset : {0, 18}) {
    uint8_t* record = stream + offset;
    if (kv::LoadI16LE(record, 16) != 0)
      continue;
    MirrorNoteRequest request;
    request.part = c.Index(kLevelPart);
    request.page = c.Index(kLevelPage);
    request.system = c.Index(kLevelSystem);
    request.staff = staffIndex;
    request.track = track;
    request.staffIndex = staffIndex;
    request.recordOffset = offset;
    kv::StoreI16LE(record, 16, midi.MirrorNote(header, score, request));
  }
}

// The shared scheme of the four insertions at cursor row 0. Returns the new
// index, or -1 when refused (nothing changed).
int InsertChild(ScoreBuffer* score, int n, int level, BlockId (*alloc)())
{
  ScoreCursorView c = CursorOf(score, 0);
  int required = level >> 1;
  int current = c.Level();
  // With no child open there is nothing to insert before or after, so n must be 0 at the parent
  // level.
  if (current < required || (current == required && n != 0))
    return -1;
  int count = ChildCount(score, 0, level);
  if (count >= MaxChildren(level))
    return -1;
  if (count == 0)
    n = 0;
  int index = current >= level ? c.Index(level) : -1;
  // Zero inserts at the front, a positive n after the open child and a negative n before it. With
  // child 1 of three open, they give places 0, 2 and 1.
  int d = n == 0 ? 0 : (n > 0 ? index + 1 : index);
  if (d < 0 || d > count)
    return -1;
  // The block is allocated before the row closes anything or the table shifts, so running out of
  // memory leaves both as they were.
  BlockId id = alloc();
  if (id == kv::kNoBlock)
    return -1;
  CloseBelow(score, 0, required);
  // Shifts from the end down so that no identifier is overwritten before it has been copied. The
  // count must grow before Seek, which refuses an index at or past the count.
  for (int i = count; i > d; --i) SetChildBlock(score, 0, level, i, ChildBlock(score, 0, level, i - 1));
  SetChildBlock(score, 0, level, d, id);
  SetChildCount(score, 0, level, count + 1);
  if (!Seek(score, 0, d, level))
    return -1;
  return d;
}

}  // namespace

int16_t InsertPart(ScoreHeaderBuffer* header, ScoreBuffer* score, int n, const char* name,
                   const char* shortName)
{
  (void)header;
  if (!score)
    return 0;
  // The descriptor is copied out because the insertion closes the page or part it may lie in.
  // Afterwards inherited serves just as a flag and must not be read through.
  uint8_t* inherited = GetEffectiveDescriptor(score, 0);
  uint8_t descriptor[LevelDescriptor::kSize] = {};
  if (inherited)
    std::memcpy(descriptor, inherited, sizeof descriptor);
  if (InsertChild(score, n, kLevelPart, AllocPartRecord) < 0)
    return 0;
  PartView part(CursorBlock(score, 0, kLevelPart));
  InitPartVoiceSettings(score, 0);
  WriteFixedText(reinterpret_cast<uint8_t*>(part.Name()), PartView::kNameSize, name ? name : "");
  WriteFixedText(reinterpret_cast<uint8_t*>(part.ShortName()), PartView::kShortNameSize,
                 shortName ? shortName : "");
  if (inherited)
    ApplyLevelDescriptor(score, 0, descriptor);
  ClosePage(score, 0);
  return 1;
}

int16_t InsertPage(ScoreHeaderBuffer* header, ScoreBuffer* score, int n)
{
  (void)header;
  if (!score)
    return 0;
  // Taken before the insertion so that the new page inherits from the place where the row stood,
  // which may be the old page's own descriptor.
  uint8_t* inherited = GetEffectiveDescriptor(score, 0);
  uint8_t descriptor[LevelDescriptor::kSize] = {};
  if (inherited)
    std::memcpy(descriptor, inherited, sizeof descriptor);
  if (InsertChild(score, n, kLevelPage, AllocPageRecord) < 0)
    return 0;
  if (inherited)
    ApplyLevelDescriptor(score, 0, descriptor);
  return 1;
}

int16_t InsertSystem(ScoreHeaderBuffer* header, ScoreBuffer* score, int n, const Rect16& frame)
{
  if (!score)
    return 0;
  if (InsertChild(score, n, kLevelSystem, AllocSystemRecord) < 0)
    return 0;
  SystemView(CursorBlock(score, 0, kLevelSystem)).SetFrame(frame);
  uint8_t* list = GetEffectiveStaffList(score, 0);
  if (list)
    ApplyStaffList(header, score, 0, list);
  // Leaves the row on the new system with no staff open, so a following InsertStaff must pass n =
  // 0.
  CloseStaff(score, 0);
  return 1;
}

int16_t InsertStaff(ScoreBuffer* score, int n, const Rect16& rect)
{
  if (!score || CursorOf(score, 0).Level() < kLevelSystem)
    return 0;
  // Each staff of a page with records owns one block of 1024 identifiers; a
  // staff that can get none is refused rather than share one.
  int block = FreeIdentifierBlock(CursorBlock(score, 0, kLevelPage));
  if (block < 0)
    return 0;
  if (InsertChild(score, n, kLevelStaff, AllocStaffRecord) < 0)
    return 0;
  StaffHeadView head(CursorBlock(score, 0, kLevelStaff));
  head.SetRect(rect);
  // CreateStaffStream derives the pool's place and the free space from this size, so it must be
  // set first.
  head.SetSize(kStaffRecordStartSize);
  CreateStaffStream(score, block);
  return 1;
}

int16_t DetachCurrentStaff(ScoreBuffer* score)
{
  if (!score || CursorOf(score, 0).Level() < kLevelStaff)
    return 0;
  ScoreCursorView row0 = CursorOf(score, 0);
  // The indices and the block identifier are read now because the loop closes the staff on row 0
  // as well, which resets its staff index.
  int part = row0.Index(kLevelPart), page = row0.Index(kLevelPage), system = row0.Index(kLevelSystem);
  int s = row0.Index(kLevelStaff);
  uint8_t* systemBytes = CursorBlock(score, 0, kLevelSystem);
  SystemView sys(systemBytes);
  BlockId id = sys.Staff(s);
  // Rows in the same system leave the staff level; their positions of the
  // staves below move up with the staves.
  for (int row = 0; row < kCursorRows; ++row) {
    // Rows on other staves of this system are closed too, since their indices may shift. Detaching
    // staff 1 moves the positions of staves 2 and 3 to 1 and 2, and the last slot is cleared.
    ScoreCursorView c = CursorOf(score, row);
    if (c.Level() < kLevelSystem || c.Index(kLevelPart) != part || c.Index(kLevelPage) != page ||
        c.Index(kLevelSystem) != system)
      continue;
    CloseStaff(score, row);
    for (int t = s; t < kMaxStaves - 1; ++t)
      std::memcpy(c.Position(t).Bytes(), c.Position(t + 1).Bytes(), ObjectPositionView::kSize);
    c.Position(kMaxStaves - 1).Clear();
  }
  int count = sys.StaffCount();
  for (int t = s; t < count - 1; ++t) sys.SetStaff(t, sys.Staff(t + 1));
  sys.SetStaff(count - 1, kv::kNoBlock);
  sys.SetStaffCount(count - 1);
  // Released last, after the rows in this system have unlocked the block and the system no longer
  // lists it.
  ReleaseStaffBlock(id);
  return 1;
}
