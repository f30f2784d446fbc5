/*
 * Creates the blocks of a score tree, installs a new empty score in the header's ring and frees
 * whole trees. Score, part, page, system and staff are separate BlockTable blocks that refer to
 * their children by id, so InitScore makes only the root and FreeScoreTreeBlocks follows the ids
 * down. A failed allocation or score lock shows a message box and still returns kNoBlock or null,
 * which the caller has to check.
 */
#include "score/store_alloc.h"

#include <algorithm>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/store_strings.h"

using kv::BlockId;
using kv::BlockTable;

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
  // The resolution goes into the shared store globals, not into the new header.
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

// The lock is still held on return.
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

ScoreBuffer* InitScore(ScoreHeaderBuffer* header)
{
  if (!header)
    return nullptr;
  // Cleared before allocating, so a failed call leaves the ring positions at 0 while the tree in
  // slot 1 stays allocated.
  header->m_ringFree = header->m_ringOldest = header->m_ringCurrent = header->m_ringNewest = 0;
  BlockId id = AllocScoreBuffer();
  if (id == kv::kNoBlock)
    return nullptr;
  ScoreBuffer* score = LockScoreBuffer(id);
  if (!score) {
    // The id is not in the header yet, so nothing else could free this block.
    BlockTable::Global().Free(id);
    return nullptr;
  }
  // The old tree goes only once its replacement is allocated and locked.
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
    // -1 means no element is selected at that level; set after ResetCursor so it has the last
    // word.
    for (int level : {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff}) c.SetIndex(level, -1);
  }
  ScoreView(score).SetTempoList(kv::kNoBlock, 0);
  RefreshVoiceDefaults(score);
  ClearAllVoiceChannels(score);
  return score;
}

uint8_t* GetScoreHead(ScoreBuffer* score)
{
  return reinterpret_cast<uint8_t*>(score);
}

uint8_t* GetInstrumentTable(ScoreBuffer* score)
{
  return score ? ScoreView(score).Instruments() : nullptr;
}

namespace {

// Drops outstanding locks first, such as the one InitScore leaves on the score block.
void FreeOwnedBlock(BlockId id)
{
  BlockTable& table = BlockTable::Global();
  while (table.LockCount(id) > 0) table.Unlock(id);
  table.Free(id);
}

}  // namespace

// Children go before their parent, because their ids are read from the parent's block. One part,
// page and system with two staves are freed as staff 0, staff 1, system, page, part, tempo list,
// score.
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
            // Outside the check, so an id without data skips only the descent.
            FreeOwnedBlock(page.System(s));
          }
        }
        FreeOwnedBlock(part.Page(g));
      }
    }
    FreeOwnedBlock(sv.Part(p));
  }
  if (sv.TempoList() != kv::kNoBlock)
    FreeOwnedBlock(sv.TempoList());
  FreeOwnedBlock(scoreId);
}
