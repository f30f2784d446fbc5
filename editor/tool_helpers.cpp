/*
 * Runs the symbol tools' actions by the palettes' edit mode, each inside one undo step. A tool
 * fills in ToolActions; RunToolByMode opens the step, calls the action for the mode, lets the
 * optional after action change the result, refreshes the pane and the mirror events, and closes
 * the step. That one result decides both the refreshes and whether the step is committed. The
 * other helpers convert points, walk a part's systems and move a dragged record.
 */
#include "editor/tool_helpers.h"

#include <algorithm>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/object_services.h"

POINT16 ToPoint16(int x, int y)
{
  // Values out of range are held, not wrapped: 40000 becomes 32767.
  return POINT16{int16_t(std::clamp(x, -32768, 32767)), int16_t(std::clamp(y, -32768, 32767))};
}

void ForEachSystemOfPart(ScoreBuffer* score, int row, int part, const std::function<void()>& fn)
{
  for (int page = 0;; ++page) {
    if (SeekPart(score, row, part) < 0 || page >= GetPageCount(score, row) || SeekPage(score, row, page) < 0)
      return;
    for (int system = 0;; ++system) {
      // The callback may move the row inside the system; seek from the part again.
      if (SeekPart(score, row, part) < 0 || SeekPage(score, row, page) < 0 ||
          system >= GetSystemCount(score, row) || SeekSystem(score, row, system) < 0)
        break;
      fn();
    }
  }
}

int MoveDraggedRecord(CScoreEditor& editor, int result)
{
  if (editor.m_nDragOffset == CScoreEditor::kNoDrag)
    return 0;
  ObjectServices().MoveRecordToXOrder(editor, 0, editor.m_nDragOffset);
  return result;
}

int RunToolByMode(CScoreEditor& editor, int scope, const ToolActions& actions)
{
  const uint32_t word = CurrentEditorServices().PaletteModeWord();
  editor.BeginUndoStep(scope);
  int result = 0;
  switch (word & kEditModeMask) {
    case kInsertMode:
      result = actions.insert ? actions.insert(word) : 0;
      break;
    case kChangeMode:
      result = actions.change ? actions.change(word) : 0;
      break;
    case kDeleteMode:
      result = actions.remove ? actions.remove(word) : 0;
      break;
    case kEditShapeMode:
      // A tool's own editShape replaces the plain move and runs only while a record is dragged.
      if (!actions.editShape)
        result = MoveDraggedRecord(editor, actions.editShapeResult);
      else if (editor.m_nDragOffset != CScoreEditor::kNoDrag)
        result = actions.editShape(word);
      break;
    default:
      break;
  }
  // Called in every mode, even after a result of 0, so it can still turn the step into a committed
  // one or an uncommitted one.
  if (actions.after)
    result = actions.after(result);
  if (actions.refreshPane && result != 0)
    editor.FindGraphPaneOfStaff(0, 1);
  if (actions.syncStaff && result != 0)
    CurrentScoreMidiFacade().SyncStaffOfSystem(editor.m_pScore, 0);
  editor.EndUndoStep(result != 0);
  return result;
}
