// Copies, frees and removal of score trees.
//
// Score snapshots share staff blocks: a tree copy duplicates every part, page
// and system block and puts the same staff block ids into the copy, each
// copy holding one more reference (RetainStaffBlock). Freeing a tree releases
// its staff references; a staff block is freed with its last holder.
// Cursor rows: copies and frees act at row 0 of the destination, reading row
// 3 of the source. Results: 1 on success, 0 on failure, as the store's.
#pragma once

#include <cstdint>

#include "platform/core/block_table.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;

/// Score-level data (tables, descriptor, titles, tempo, tempo list copy,
/// MIDI bytes); the destination's cursors go back to score level. Parts and
/// the display offset word are not copied.
int CopyScoreBuffer(ScoreBuffer* dst, ScoreBuffer* src);
int SaveToScratch(ScoreHeaderBuffer* header);
int RestoreFromScratch(ScoreHeaderBuffer* header);
/// Scratch = current, sharing every staff block.
int CopyScoreTree(ScoreHeaderBuffer* header);
/// Appends to dst a copy of every part tree of the scratch score as it
/// stands, frames and places kept, each staff block shared (one more
/// reference). 0 when dst or the scratch is missing or a copy fails.
int CopyScratchPartTrees(ScoreHeaderBuffer* header, ScoreBuffer* dst);

/// Append (n = kNextIndex) or insert at n one block at row 0 of dst, copied
/// from the block at row 3 of src. Part and page copies come without
/// children; the system tree copy takes everything below, sharing the staves.
int CopyPart(ScoreHeaderBuffer* header, ScoreBuffer* dst, int n, ScoreBuffer* src);
int CopyPage(ScoreHeaderBuffer* header, ScoreBuffer* dst, int n, ScoreBuffer* src);
/// Copy on write: when other scores hold the block of the staff at the row
/// too, a private copy takes its place in this score (the row seeks the
/// staff again, at its first record). 1 when the staff is the score's own;
/// 0 on failure, nothing changed.
int OwnStaffBlock(ScoreBuffer* score, int row);
int CopySystemTree(ScoreHeaderBuffer* header, ScoreBuffer* dst, int n, ScoreBuffer* src);

/// A new block holding size bytes of the source; kNoBlock in *out and 1
/// when the source is kNoBlock or size is 0; 0 on failure.
int DuplicateGlobalBlock(kv::BlockId* out, kv::BlockId source, int size);
int FreeTempoList(ScoreBuffer* score);

/// Free the part at row 0 with its subtree and leave row 0 at score level.
/// Staff blocks are released, so a block that a kept snapshot still holds
/// stays.
int FreePart(ScoreHeaderBuffer* header, ScoreBuffer* score);
int FreeScratchScore(ScoreHeaderBuffer* header);
/// Frees the ring score in the free-slot index and clears the slot.
int FreeRingScore(ScoreHeaderBuffer* header);
/// A new scratch score (an older one is freed first); null on failure.
ScoreBuffer* PrepareScratchScore(ScoreHeaderBuffer* header);

/// Remove the element at row 0 from score; the staves are released, not
/// freed, since earlier scores may hold them. Rows that stood at that level
/// go to the element with the same index (or the last) and its first page,
/// system and staff. RemoveCurrentPart refuses the only part.
int RemoveCurrentPart(ScoreHeaderBuffer* header, ScoreBuffer* score);
int RemoveCurrentPage(ScoreHeaderBuffer* header, ScoreBuffer* score);
int RemoveCurrentSystem(ScoreHeaderBuffer* header, ScoreBuffer* score);

/// Rows 0 to 2 of dst to the staff whose block is under row 0 of src (or
/// the next staff of src that dst holds; else the first staff).
int MatchCursorPosition(ScoreBuffer* dst, ScoreBuffer* src);
int SyncCursorFromPrevious(ScoreHeaderBuffer* header);
int SyncCursorFromScratch(ScoreHeaderBuffer* header);
/// Closes the row and seeks the four indices of a saved cursor (554 bytes).
int SeekSavedPosition(ScoreBuffer* score, int row, const uint8_t* savedCursor);

char* GetPageName(ScoreBuffer* score, int row);
int SetPageValue(ScoreBuffer* score, int row, int value);
