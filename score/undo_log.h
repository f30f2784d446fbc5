// The undo log of a score document: 150 steps over four rings (ring scores,
// swap-file paths, cursor sets, staff snapshots).
//
// Step kinds: 16 a ring score (structural edit), 32 the staff data of the
// whole score in a swap file, 64 the cursor set of a staff transaction, 128
// and 256 markers around the staff snapshots of one system, 512 a copy of one
// staff block. A staff transaction is "before" snapshots, a cursor set and
// "after" snapshots; a staff-data transaction is two kind-32 steps. Each
// Undo or Redo takes back or re-applies one whole transaction.
//
// Swap files are written and read through the document services. A failed
// write records nothing and tells the user; a failed read refuses the undo
// or redo and leaves the score as it was (the reader applies all or nothing).
#pragma once

#include <cstdint>

#include "platform/core/block_table.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;

enum UndoStepKind : int16_t {
  kUndoScore = 16,
  kUndoStaffData = 32,
  kUndoCursorSet = 64,
  kUndoSystemGroup = 128,
  kUndoTwoSystemGroup = 256,
  kUndoStaffSnapshot = 512,
};

int MakeInitialSnapshot(ScoreHeaderBuffer* header);

/// A new current ring score for a structural edit (the previous one stays
/// for undo); null when its swap file or block cannot be made.
ScoreBuffer* PushScoreSnapshot(ScoreHeaderBuffer* header);
int PushStaffDataUndoStep(ScoreHeaderBuffer* header);
int PushStaffSnapshot(ScoreHeaderBuffer* header, kv::BlockId staff);
int PushCurrentStaffSnapshot(ScoreHeaderBuffer* header);
int PushSystemStaffSnapshots(ScoreHeaderBuffer* header, int marker);
int PushScopeSnapshots(ScoreHeaderBuffer* header, int scope);
/// Records the staves of the scope (512: row 0's staff; else the system
/// groups) and then the cursor set.
int PushCursorSetStep(ScoreHeaderBuffer* header, int scope);
/// The cursor set alone (rows 0 to 2).
int PushCursorSet(ScoreHeaderBuffer* header);

int DropRedoSteps(ScoreHeaderBuffer* header);
int DiscardNewestRedoStep(ScoreHeaderBuffer* header);
int DiscardOldestUndoStep(ScoreHeaderBuffer* header);
int DropPendingStep(ScoreHeaderBuffer* header);
int CanUndo(ScoreHeaderBuffer* header);
int CanRedo(ScoreHeaderBuffer* header);

/// Undoes one transaction; its kind, or 0 (nothing changed). score gets the
/// current score afterwards.
int ScoreUndo(ScoreHeaderBuffer* header, ScoreBuffer** score);
int ScoreRedo(ScoreHeaderBuffer* header, ScoreBuffer** score);

/// Deletes every swap file of the document and frees its ring scores,
/// scratch score and snapshots.
int CloseScoreHeader(ScoreHeaderBuffer* header);
