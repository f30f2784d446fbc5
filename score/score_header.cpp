/*
 * Owns the score blocks of one document and tracks which document is current. The current header
 * is a single pointer in the store globals; ScopedCurrentScore swaps it and puts the old one back,
 * so nested scopes unwind in reverse order. The Get functions turn ring slots and the scratch id
 * into block addresses, and give null for a null header.
 */
#include "score/score_header.h"

#include "score/store_alloc.h"
#include "score/store_globals.h"

using kv::BlockId;
using kv::BlockTable;

ScoreHeaderBuffer::ScoreHeaderBuffer()
    : m_cursorSets(size_t(kCursorSets) * kCursorSetSize),
      m_snapshotCursors(size_t(kStaffSnapshots) * kScoreCursorSize)
{
  // Zero is a real ring slot, so -1 marks a snapshot that belongs to none.
  m_snapshotRingSlots.fill(-1);
}

ScoreHeaderBuffer::~ScoreHeaderBuffer()
{
  // Cleared first, so the globals do not keep pointing at a destroyed header.
  if (StoreGlobals().current == this)
    StoreGlobals().current = nullptr;
  for (BlockId id : m_ring) {
    if (id != kv::kNoBlock)
      FreeScoreTreeBlocks(id);
  }
  if (m_scratch != kv::kNoBlock)
    FreeScoreTreeBlocks(m_scratch);
  // Snapshots are single blocks and are freed directly, without the tree walk scores need.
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

ScopedCurrentScore::ScopedCurrentScore(ScoreHeaderBuffer* header) : m_previous(CurScoreGet())
{
  CurScoreSet(header);
}

// The previous header must outlive this scope, because its pointer becomes current again here.
ScopedCurrentScore::~ScopedCurrentScore()
{
  CurScoreSet(m_previous);
}

ScoreBuffer* GetCurrentScore(ScoreHeaderBuffer* header)
{
  return header ? header->RingScore(header->m_ringCurrent) : nullptr;
}

ScoreBuffer* GetPreviousScore(ScoreHeaderBuffer* header)
{
  // Adding 7 modulo 8 steps back one slot without going negative: slot 0 gives 7.
  return header ? header->RingScore((header->m_ringCurrent + 7) % 8) : nullptr;
}

ScoreBuffer* GetScratchScore(ScoreHeaderBuffer* header)
{
  return header ? reinterpret_cast<ScoreBuffer*>(BlockTable::Global().Data(header->m_scratch)) : nullptr;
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
