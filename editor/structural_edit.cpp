/*
 * Begin points a session at the scratch score, the caller changes the tree there, and Commit or
 * Cancel then frees the scratch and points the editor back at a current score. Each function holds
 * a ScopedCurrentScore for its whole length, as the calls below it work on the header's current
 * score.
 */
#include "editor/structural_edit.h"

#include "editor/page_fit.h"
#include "editor/score_editor.h"
#include "score/score_header.h"
#include "score/score_tree.h"
#include "score/undo_log.h"

int BeginStructuralEdit(CScoreSession& context)
{
  ScoreHeaderBuffer* header = context.m_pEngine;
  ScopedCurrentScore current(header);
  ScoreBuffer* scratch = PrepareScratchScore(header);
  if (!scratch)
    return 0;
  if (!CopyScoreTree(header)) {
    FreeScratchScore(header);
    return 0;
  }
  SyncCursorFromScratch(header);
  context.SetScore(scratch);
  return 1;
}

void CancelStructuralEdit(CScoreEditor& editor)
{
  ScoreHeaderBuffer* header = editor.m_pEngine;
  ScopedCurrentScore current(header);
  FreeScratchScore(header);
  editor.SetScore(GetCurrentScore(header));
}

int CommitStructuralEdit(CScoreEditor& editor, SystemFitRequest* request)
{
  ScoreHeaderBuffer* header = editor.m_pEngine;
  ScopedCurrentScore current(header);
  ScoreBuffer* scratch = GetScratchScore(header);
  if (!scratch)
    return 0;
  ScoreBuffer* next = PushScoreSnapshot(header);
  if (!next) {
    CancelStructuralEdit(editor);
    return 0;
  }
  RestoreFromScratch(header);
  editor.SetScore(next);
  // The layout still reads the scratch tree, so it is freed only after this call. The snapshot was
  // pushed earlier, so a failed fit can be taken back with ScoreUndo.
  int fitted = editor.FitSystemsToPages(scratch, request);
  FreeScratchScore(header);
  SyncCursorFromPrevious(header);
  if (!fitted) {
    // Back to the score before the edit; the step is not kept for redo.
    ScoreBuffer* restored = nullptr;
    ScoreUndo(header, &restored);
    DiscardNewestRedoStep(header);
    editor.SetScore(GetCurrentScore(header));
    return 0;
  }
  return 1;
}
