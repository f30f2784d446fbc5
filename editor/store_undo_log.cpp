/*
 * Passes undo requests to the global undo functions on the session's engine header, each under a
 * scoped guard that lasts for the call. Staff data steps come in pairs: a state kept in the header
 * carries the outcome of the first call to the second, or to a drop in between.
 */
#include "editor/store_undo_log.h"

#include "editor/score_session.h"
#include "score/score_header.h"
#include "score/undo_log.h"

void StoreUndoLog::PushStaffDataUndoStep(CScoreSession& session)
{
  ScoreHeaderBuffer* header = session.m_pEngine;
  if (!header)
    return;
  ScopedCurrentScore current(header);
  // 0 means no step is open, 1 that the first was recorded, -1 that it was refused; after -1 the
  // second call records nothing and only returns to 0.
  int8_t& pending = header->m_staffDataPending;
  SetUndoRecording(header, 1);
  if (pending == 0) {
    pending = ::PushStaffDataUndoStep(header) ? 1 : -1;
  } else {
    if (pending == 1 && !::PushStaffDataUndoStep(header))
      ::DropPendingStep(header);
    pending = 0;
  }
  SetUndoRecording(header, 0);
}

void StoreUndoLog::PushCursorSetStep(CScoreSession& session)
{
  ScopedCurrentScore current(session.m_pEngine);
  ::PushCursorSet(session.m_pEngine);
}

void StoreUndoLog::PushScopeSnapshots(CScoreSession& session, int scope)
{
  ScopedCurrentScore current(session.m_pEngine);
  ::PushScopeSnapshots(session.m_pEngine, scope);
}

void StoreUndoLog::PushCurrentStaffSnapshot(CScoreSession& session)
{
  ScopedCurrentScore current(session.m_pEngine);
  ::PushCurrentStaffSnapshot(session.m_pEngine);
}

void StoreUndoLog::DropPendingStep(CScoreSession& session)
{
  ScoreHeaderBuffer* header = session.m_pEngine;
  if (!header)
    return;
  ScopedCurrentScore current(header);
  // A refused first step left nothing to take back.
  if (header->m_staffDataPending != -1)
    ::DropPendingStep(header);
  // Back to 0, so the next staff data call counts as a first step.
  header->m_staffDataPending = 0;
}

int StoreUndoService::TakeFirstSnapshot(ScoreHeaderBuffer* header)
{
  if (!header)
    return 0;
  ScopedCurrentScore current(header);
  return MakeInitialSnapshot(header);
}
