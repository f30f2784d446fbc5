// The hovering mouse: the edit cursor follows the staff under it (Ctrl
// holds it still), and while a note tool places notes the ledger lines a
// note would need above or below that staff are shown at the mouse.
#include <QMouseEvent>
#include <QPainter>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/ledger_feedback.h"
#include "editor/score_editor.h"
#include "notation/staff_draw_context.h"
#include "score/score_header.h"

void CEMFView::OnHover(QPoint windowPoint, Qt::KeyboardModifiers keys)
{
  CScoreEditor* editor = m_document.Editor();
  PageRef page;
  kv::Point point;
  // While text is typed in place the edit cursor stays with it.
  if (!editor || !m_document.Score() || TextEditActive() || !PagePointAt(windowPoint, page, point))
    return ClearLedgerPreview();
  if (!(keys & Qt::ControlModifier)) {
    uint32_t before = 0, after = 0;
    {
      ScopedCurrentScore current(m_document.Header());
      before = editor->GetPackedAddress(0);
    }
    if (TrackActiveStaff(page, point)) {
      ScopedCurrentScore current(m_document.Header());
      after = editor->GetPackedAddress(0);
    }
    if (after != 0 && after != before)
      viewport()->update();  // the active staff is marked
  }
  const CToolPalette& palette = ToolPalette();
  const bool placingNotes = (palette.ModeWord() & CToolPalette::kModeMask) == CToolPalette::kInsertMode &&
                            palette.FindSelectedTool(kNoteToolFirst, kClusterTool) != 0;
  std::vector<QRect> lines;
  if (placingNotes) {
    const PageCell* cell = CellOf(page.part, page.page);
    CStaffDrawContext ctx;
    {
      ScopedCurrentScore current(m_document.Header());
      ctx.Init(*editor, 0, nullptr);
    }
    if (cell)
      for (const kv::Rect& r : LedgerFeedbackLines(ctx, point)) {
        const RECT zoomed = m_zoom.ScaleRect(RECT{r.left, r.top, r.right, r.bottom});
        lines.push_back(QRect(QPoint(zoomed.left, zoomed.top), QPoint(zoomed.right - 1, std::max(zoomed.top, zoomed.bottom - 1)))
                            .translated(cell->page.topLeft()));
      }
  }
  if (lines == m_ledgerLines)
    return;
  for (const QRect& r : m_ledgerLines)
    RepaintStripArea(r.adjusted(-1, -1, 1, 1));
  m_ledgerLines = std::move(lines);
  for (const QRect& r : m_ledgerLines)
    RepaintStripArea(r.adjusted(-1, -1, 1, 1));
}

void CEMFView::ClearLedgerPreview()
{
  for (const QRect& r : m_ledgerLines)
    RepaintStripArea(r.adjusted(-1, -1, 1, 1));
  m_ledgerLines.clear();
}

void CEMFView::PaintLedgerPreview(QImage& target) const
{
  if (m_ledgerLines.empty())
    return;
  // Inverted, so that the lines show on paper and on staff lines alike.
  QPainter painter(&target);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  for (const QRect& r : m_ledgerLines)
    painter.fillRect(r.translated(-int(m_x.origin), -int(m_y.origin)), Qt::white);
}
