#include "notation/point_edit_layout.h"

#include "notation/glyph_painter.h"
#include "notation/row_layout.h"
#include "notation/staff_draw_context.h"
#include "score/cursors.h"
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

int NotationPointEditCallbacks::RelayoutNotes(ScoreBuffer* score, int stemOffset, int)
{
  // The stem's direction is already set: the group is laid out without a
  // further flip.
  ScoreSessionCore context = ContextOf(score);
  return LayoutBeamGroupOnRow(context, 0, stemOffset, 1);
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
