// Allocation, initialisation and freeing of score blocks and headers.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/block_table.h"
#include "score/score_header.h"

/// Shows the allocation failure message (string 24578, caption 24579).
void ShowScoreAllocFailure();

std::unique_ptr<ScoreHeaderBuffer> AllocScoreHeader();
/// Block ids of new zero-filled blocks (not locked); kNoBlock after showing
/// the allocation message.
kv::BlockId AllocScoreBuffer();
kv::BlockId AllocPartRecord();
kv::BlockId AllocPageRecord();
kv::BlockId AllocSystemRecord();
kv::BlockId AllocStaffRecord();
/// Locks a score block and returns its address; null after the message.
ScoreBuffer* LockScoreBuffer(kv::BlockId id);
/// Address of a block without locking (null for an unknown id).
uint8_t* BlockBytes(kv::BlockId id);

ScoreBuffer* InitScore(ScoreHeaderBuffer* header);
uint8_t* GetScoreHead(ScoreBuffer* score);
uint8_t* GetInstrumentTable(ScoreBuffer* score);

/// Frees a score block and its whole tree; staff blocks shared with other
/// snapshots are only released. The cursors must not stand in the tree.
void FreeScoreTreeBlocks(kv::BlockId score);
