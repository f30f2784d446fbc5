/*
 * Creates, hands out, edits and frees the tree of blocks behind a score. A header's ring holds
 * block ids, not addresses: InitScore puts a fresh score in slot 1, and the getters turn an id
 * into an address when asked. Applying spacing and freeing follow the ids straight through the
 * block table, while building staves and renumbering instruments move a cursor row and so touch
 * cursor state as well. FreeScoreTreeBlocks takes a tree down from the leaves up, and the header's
 * destructor calls it for the scores it still holds.
 */
#include "score/store_blocks.h"

#include <algorithm>
#include <cstring>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/store_strings.h"
#include "score/structure_tables.h"

using kv::BlockId;
using kv::BlockTable;

int ConstScoreView::PartCount() const
{
  // The stored count is capped so that loops over it stay inside the fixed table: a count word of
  // 500 gives 32 parts. The page, system and staff counts below do the same.
  return std::min<int>(U16(kPartCount), kMaxParts);
}
std::string ConstScoreView::Title() const
{
  return ReadFixedText(m_p + kTitle, 48);
}
void ScoreView::SetTitle(std::string_view text) const
{
  WriteFixedText(Writable() + kTitle, 48, text);
}

// Stores the id and clears the kept address, which would belong to the earlier list. The earlier
// list's block is not freed here, and FreeScoreTreeBlocks only sees the id stored last.
void ScoreView::SetTempoList(BlockId id, int16_t size) const
{
  SetU32(kTempoList, id);
  SetU32(kTempoListPointer, 0);
  SetI16(kTempoListSize, size);
}

int ConstPartView::PageCount() const
{
  return std::min<int>(U16(kPageCount), kMaxPages);
}
int ConstPageView::SystemCount() const
{
  return std::min<int>(U16(kSystemCount), kMaxSystems);
}
int ConstSystemView::StaffCount() const
{
  return std::min<int>(U16(kStaffCount), kMaxStaves);
}

ScoreHeaderBuffer::ScoreHeaderBuffer()
    : m_cursorSets(size_t(kCursorSets) * kCursorSetSize),
      m_snapshotCursors(size_t(kStaffSnapshots) * kScoreCursorSize)
{
  m_snapshotRingSlots.fill(-1);
}

ScoreHeaderBuffer::~ScoreHeaderBuffer()
{
  // The header may be destroyed while it is current; clearing the global keeps CurScoreGet from
  // returning a dead address.
  if (StoreGlobals().current == this)
    StoreGlobals().current = nullptr;
  for (BlockId id : m_ring) {
    if (id != kv::kNoBlock)
      FreeScoreTreeBlocks(id);
  }
  if (m_scratch != kv::kNoBlock)
    FreeScoreTreeBlocks(m_scratch);
  for (BlockId id : m_snapshotBlocks) {
    if (id != kv::kNoBlock)
      BlockTable::Global().Free(id);
  }
}

ScoreBuffer* ScoreHeaderBuffer::RingScore(int slot) const
{
  if (slot < 0 || slot >= kRingSlots)
    return nullptr;
  return reinterpret_cast<ScoreBuffer*>(BlockTable::Global().Data(m_ring[size_t(slot)]));
}

ScoreHeaderBuffer* CurScoreSet(ScoreHeaderBuffer* header)
{
  StoreGlobals().current = header;
  return header;
}

ScoreHeaderBuffer* CurScoreGet()
{
  return StoreGlobals().current;
}

// Makes a header current for the life of the object, then puts the earlier one back, so scopes
// nest as long as they end in reverse order.
ScopedCurrentScore::ScopedCurrentScore(ScoreHeaderBuffer* header) : m_previous(CurScoreGet())
{
  CurScoreSet(header);
}

ScopedCurrentScore::~ScopedCurrentScore()
{
  CurScoreSet(m_previous);
}

void ShowScoreAllocFailure()
{
  // Either button only closes the box.
  kv::ShowMessage(kv::LoadString(kStringAllocFailed), kv::LoadString(kStringAllocCaption),
                  kv::MessageIcon::Warning, kv::MessageButtons::YesNo);
}

namespace {

BlockId AllocBlock(size_t size)
{
  BlockId id = BlockTable::Global().Alloc(size);
  if (id == kv::kNoBlock)
    ShowScoreAllocFailure();
  return id;
}

}  // namespace

std::unique_ptr<ScoreHeaderBuffer> AllocScoreHeader()
{
  auto header = std::make_unique<ScoreHeaderBuffer>();
  StoreGlobals().SetResolution(300);
  return header;
}

BlockId AllocScoreBuffer()
{
  return AllocBlock(kScoreBufferSize);
}
BlockId AllocPartRecord()
{
  return AllocBlock(kPartRecordSize);
}
BlockId AllocPageRecord()
{
  return AllocBlock(kPageRecordSize);
}
BlockId AllocSystemRecord()
{
  return AllocBlock(kSystemRecordSize);
}
BlockId AllocStaffRecord()
{
  return AllocBlock(kStaffRecordStartSize);
}

ScoreBuffer* LockScoreBuffer(BlockId id)
{
  uint8_t* bytes = BlockTable::Global().Lock(id);
  if (!bytes)
    ShowScoreAllocFailure();
  return reinterpret_cast<ScoreBuffer*>(bytes);
}

uint8_t* BlockBytes(BlockId id)
{
  return BlockTable::Global().Data(id);
}

// Puts an empty score in ring slot 1 and makes it current, returning its address with the lock
// still held; FreeOwnedBlock drops that lock when the tree is freed. Null comes back for a null
// header or when the block cannot be made or locked.
ScoreBuffer* InitScore(ScoreHeaderBuffer* header)
{
  if (!header)
    return nullptr;
  header->m_ringFree = header->m_ringOldest = header->m_ringCurrent = header->m_ringNewest = 0;
  BlockId id = AllocScoreBuffer();
  if (id == kv::kNoBlock)
    return nullptr;
  ScoreBuffer* score = LockScoreBuffer(id);
  if (!score) {
    BlockTable::Global().Free(id);
    return nullptr;
  }
  // The old tree in slot 1 goes only once the new block exists and is locked. It must go before
  // the slot is overwritten, because the slot holds the id needed to find it.
  if (header->m_ring[1] != kv::kNoBlock)
    FreeScoreTreeBlocks(header->m_ring[1]);
  header->m_ring[1] = id;
  header->m_undoNewest = header->m_redoLimit = 1;
  header->m_undoKinds[1] = 16;
  header->m_ringOldest = 0;
  header->m_ringCurrent = header->m_ringNewest = 1;
  header->m_swapOldest = 0;
  header->m_swapCurrent = header->m_swapNewest = 1;
  header->m_cursorSetCurrent = header->m_cursorSetNewest = 1;
  header->m_snapshotCurrent = header->m_snapshotNewest = 1;
  header->m_snapshotBlocks[1] = kv::kNoBlock;
  header->m_snapshotRingSlots[1] = -1;
  for (int row = 0; row < kCursorRows; ++row) {
    ResetCursor(score, row);
    ScoreCursorView c = CursorOf(score, row);
    for (int level : {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff}) c.SetIndex(level, -1);
  }
  ScoreView(score).SetTempoList(kv::kNoBlock, 0);
  RefreshVoiceDefaults(score);
  ClearAllVoiceChannels(score);
  return score;
}

ScoreBuffer* GetCurrentScore(ScoreHeaderBuffer* header)
{
  return header ? header->RingScore(header->m_ringCurrent) : nullptr;
}

ScoreBuffer* GetPreviousScore(ScoreHeaderBuffer* header)
{
  // Adding 7 modulo 8 steps back one slot without going negative: slot 1 gives 0 and slot 0 gives
  // 7.
  return header ? header->RingScore((header->m_ringCurrent + 7) % 8) : nullptr;
}

ScoreBuffer* GetScratchScore(ScoreHeaderBuffer* header)
{
  return header ? reinterpret_cast<ScoreBuffer*>(BlockTable::Global().Data(header->m_scratch)) : nullptr;
}

uint8_t* GetScoreHead(ScoreBuffer* score)
{
  return reinterpret_cast<uint8_t*>(score);
}

uint8_t* GetInstrumentTable(ScoreBuffer* score)
{
  return score ? ScoreView(score).Instruments() : nullptr;
}

int ClearCount(uint32_t* words, int n)
{
  if (words && n > 0)
    std::fill(words, words + n, 0u);
  return 0;
}

void SetUndoEnabled(ScoreHeaderBuffer* header, int32_t value)
{
  if (header)
    header->m_undoEnabled = value;
}

void SetUndoRecording(ScoreHeaderBuffer* header, int32_t value)
{
  if (header)
    header->m_undoRecording = value;
}

int IsUndoReady(ScoreHeaderBuffer* header)
{
  return header && header->m_undoEnabled != 0 && header->m_undoRecording != 0;
}

// Adds one staff for each entry of the staff list in effect for row 0, stacking them downwards. A
// missing list counts as done and returns 1; 0 means a null score.
int BuildStavesFromStaffList(ScoreBuffer* score)
{
  if (!score)
    return 0;
  uint8_t* effective = GetEffectiveStaffList(score, 0);
  if (!effective)
    return 1;
  // Staff insertion below does not change the list, but it may be the
  // system's own: work on a copy and write the staff numbers back.
  StaffList list(effective);
  StaffTypeTable types(ScoreView(score).StaffTypes());
  int y = 0;
  for (int i = 0; i < list.Count(); ++i) {
    StaffListEntry entry = list.Entry(i);
    // y gathers heights and gaps: with heights of 90 and distances of 200, the first three staves
    // get 90, 380 and 670.
    y += types.Height(entry.StaffType());
    int count = GetStaffCount(score, 0);
    if (count > 0)
      SeekStaff(score, 0, count - 1);
    Rect16 rect;
    rect.Set(0, 0, 0, y);
    InsertStaff(score, count > 0 ? kNextIndex : 0, rect);
    y += entry.Distance();
    entry.SetStaffNumber(uint8_t(i));
  }
  return 1;
}

void ApplyDefaultStaffSpacing(ScoreBuffer* score)
{
  if (!score)
    return;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  // The type is looked up once for the whole walk. A negative index stops the work before any list
  // is changed.
  int plain = types.FindOrAdd(5, 90, 0);
  if (plain < 0)
    return;
  BlockTable& table = BlockTable::Global();
  ScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    PartView part(table.Data(view.Part(p)));
    if (!part)
      continue;
    ApplyStaffTypeSpacing(types, StaffList(part.DefaultStaffList()), plain, 90, 200, 300);
    for (int g = 0; g < part.PageCount(); ++g) {
      PageView page(table.Data(part.Page(g)));
      for (int s = 0; page && s < page.SystemCount(); ++s) {
        SystemView system(table.Data(page.System(s)));
        if (system && StaffList(system.StaffList()).IsSet())
          ApplyStaffTypeSpacing(types, StaffList(system.StaffList()), plain, 90, 200, 300);
      }
    }
  }
}

// Folds instrument numbers at or above the instrument count back into range, in each part's slots,
// its default list and its systems' lists. With 3 instruments, 7 becomes 7 % 3 = 1. The result is
// also 1 when a part merely has a non-empty default list, so 1 does not prove a change.
int RenumberStaffInstruments(ScoreBuffer* score)
{
  if (!score)
    return 0;
  int n = InstrumentTable(ScoreView(score).Instruments()).Count();
  bool folded = false;
  bool anyEntries = false;
  auto foldVoices = [&](StaffList list, int entries) {
    for (int i = 0; i < entries; ++i) {
      StaffListEntry e = list.Entry(i);
      for (int v = 0; v < 4; ++v) {
        // The n > 0 test also guards the modulo: with no instruments, % n would divide by zero.
        if (n > 0 && e.VoiceInstrument(v) >= n) {
          e.SetVoiceInstrument(v, uint8_t(e.VoiceInstrument(v) % n));
          folded = true;
        }
      }
    }
  };
  // Row 3 walks the score and is put back where it stood.
  SavedCursorPosition saved;
  SaveCursorPosition(score, 3, &saved);
  ResetCursor(score, 3);
  ClosePart(score, 3);
  while (SeekPart(score, 3, kNextIndex)) {
    ClosePage(score, 3);
    PartView part(CursorBlock(score, 3, kLevelPart));
    uint8_t* table = part.StaffTable();
    for (int slot = 0; slot < kMaxStaffListEntries; ++slot) {
      StaffSlotView s(table, slot);
      int index = s.InstrumentIndex();
      if (index != -1 && n > 0 && index >= n) {
        s.SetInstrumentIndex(int16_t(index % n));
        folded = true;
      }
    }
    StaffList defaults(part.DefaultStaffList());
    if (defaults.Count() > 0)
      anyEntries = true;
    // The whole table is folded, not just the first Count() entries, so numbers beyond the count
    // end up in range too.
    foldVoices(defaults, kMaxStaffListEntries);
    while (SeekPage(score, 3, kNextIndex)) {
      CloseSystem(score, 3);
      while (SeekSystem(score, 3, kNextIndex))
        foldVoices(StaffList(SystemView(CursorBlock(score, 3, kLevelSystem)).StaffList()),
                   kMaxStaffListEntries);
    }
  }
  ClosePart(score, 3);
  if (saved.staff >= 0)
    RestoreCursorPosition(score, 3, &saved);
  return folded || anyEntries ? 1 : 0;
}

namespace {

// Locks are counted, so one unlock may not be enough; InitScore, for one, leaves its lock on the
// score block.
void FreeOwnedBlock(BlockId id)
{
  BlockTable& table = BlockTable::Global();
  while (table.LockCount(id) > 0) table.Unlock(id);
  table.Free(id);
}

}  // namespace

// Frees children before parents, because the children's ids are read from the parent's bytes.
// Staff blocks go through ReleaseStaffBlock instead of FreeOwnedBlock, since another snapshot may
// still hold them. An id without data ends the call at once.
void FreeScoreTreeBlocks(BlockId scoreId)
{
  BlockTable& table = BlockTable::Global();
  ScoreBuffer* score = reinterpret_cast<ScoreBuffer*>(table.Data(scoreId));
  if (!score)
    return;
  ScoreView sv(score);
  for (int p = 0; p < sv.PartCount(); ++p) {
    PartView part(table.Data(sv.Part(p)));
    if (part) {
      for (int g = 0; g < part.PageCount(); ++g) {
        PageView page(table.Data(part.Page(g)));
        if (page) {
          for (int s = 0; s < page.SystemCount(); ++s) {
            SystemView system(table.Data(page.System(s)));
            if (system) {
              for (int t = 0; t < system.StaffCount(); ++t) {
                ReleaseStaffBlock(system.Staff(t));
              }
            }
            FreeOwnedBlock(page.System(s));
          }
        }
        FreeOwnedBlock(part.Page(g));
      }
    }
    FreeOwnedBlock(sv.Part(p));
  }
  // The score owns its tempo list, and the id is read from the score block, so the list has to go
  // first.
  if (sv.TempoList() != kv::kNoBlock)
    FreeOwnedBlock(sv.TempoList());
  FreeOwnedBlock(scoreId);
}
