#include "notation/point_edit_layout.h"

#include "notation/curves.h"
#include "notation/engine_callbacks.h"
#include "notation/glyph_painter.h"
#include "notation/row_layout.h"
#include "notation/staff_draw_context.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_session_core.h"

namespace {

// A context over the score for the layout's own use: the current store and
// the score; its text styles are the defaults.
ScoreSessionCore ContextOf(ScoreBuffer* score)
{
  return ScoreSessionCore(CurScoreGet(), score);
}

}  // namespace

int NotationPointEditCallbacks::LayoutNoteGroup(ScoreBuffer* score, int chordOffset)
{
  ScoreSessionCore context = ContextOf(score);
  return LayoutNoteGroupOnRow(context, 0, chordOffset, 1);
}

int NotationPointEditCallbacks::RelayoutNotes(ScoreBuffer* score, int stemOffset, int direction)
{
  // The flipped stem keeps its new way: where the knee it makes cannot be
  // fitted, a stem pointing the other way may turn over instead.
  ScoreSessionCore context = ContextOf(score);
  return EngineCallbackLayoutBeamGroup(context, stemOffset, direction);
}

int NotationPointEditCallbacks::LayoutTieCurve(ScoreBuffer* score, int row, int startRecord, int endRecord, int x1,
                                               int y1, int x2, int, bool below)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return -1;
  ScoreSessionCore context = ContextOf(score);
  CStaffDrawContext ctx;
  ctx.Init(context, row, nullptr);
  return LayoutTieCurveRecords(records.Bytes(), startRecord, endRecord, x1, y1, x2, below, ctx);
}

int NotationPointEditCallbacks::NoteHeadWidth(ScoreBuffer* score, int row)
{
  if (!score || GetCursorLevel(score, row) != kLevelStaff)
    return 0;
  ScoreSessionCore context = ContextOf(score);
  CStaffDrawContext ctx;
  ctx.Init(context, row, nullptr);
  return CGlyphPainter(ctx).GlyphWidth(13);
}
