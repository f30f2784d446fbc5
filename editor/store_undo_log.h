// The undo log that edit checkpoints record into: the score store's undo
// log of the context object's engine.
#pragma once

#include "editor/editor_hooks.h"
#include "score/hooks.h"

class StoreUndoLog : public IUndoLog {
 public:
  /// A scope-32 checkpoint calls this at its begin and at its commit; the
  /// second step is recorded only when the first was, and a refused second
  /// step takes the first back, so the log never holds half a checkpoint.
  void PushStaffDataUndoStep(CScoreSession& session) override;
  void PushCursorSetStep(CScoreSession& session) override;
  void PushScopeSnapshots(CScoreSession& session, int scope) override;
  void PushCurrentStaffSnapshot(CScoreSession& session) override;
  void DropPendingStep(CScoreSession& session) override;
  int MakeInitialSnapshot(CScoreSession& session) override;
};
