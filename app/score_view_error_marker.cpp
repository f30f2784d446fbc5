// Edit > Error Check from a score window, the marker of its finding drawn
// over the measure, and the scroll that brings the marker into sight.
#include <QPainter>
#include <algorithm>

#include "app/error_check_dlg.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "score/score_header.h"

namespace {

constexpr size_t kMarkerColour = 56;  // view settings: COLORREF of the marker

QColor MarkerColour()
{
  const uint32_t c = kv::LoadLE<uint32_t>(app::Settings().VAVViewSettings.data() + kMarkerColour);
  // A block never set holds 0: the default light grey.
  return c == 0 ? QColor(232, 232, 232) : QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

}  // namespace

void CEMFView::RegisterErrorCheckCommand()
{
  OnCommand(kErrorCheckCommand, [] { StartErrorCheck(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.Editor() != nullptr); });
}

void CEMFView::PaintErrorMarker(QPainter& painter, const PageCell& cell)
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !editor->m_ErrorMarker.m_bVisible)
    return;
  const CErrorMarker& marker = editor->m_ErrorMarker;
  if (marker.m_nPart != cell.ref.part || marker.m_nPage != cell.ref.page)
    return;
  const RECT& r = marker.m_rcMarker;
  const QRect area(int(cell.page.left() - m_x.origin) + m_zoom.Scale(r.left),
                   int(cell.page.top() - m_y.origin) + m_zoom.Scale(r.top),
                   std::max(m_zoom.Scale(r.right - r.left), 2), std::max(m_zoom.Scale(r.bottom - r.top), 2));
  // Multiplied over the page: the notes stay black on the tinted measure.
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  painter.fillRect(area, MarkerColour());
  painter.restore();
}

void CEMFView::ScrollToErrorMarker()
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor)
    return;
  const CErrorMarker& marker = editor->m_ErrorMarker;
  {
    ScopedCurrentScore current(m_document.Header());
    editor->GotoPackedAddress(0, PackScoreAddress(marker.m_nPart, marker.m_nPage, marker.m_nSystem, marker.m_nStaff));
  }
  if (ShowCursorPage())
    Relayout();
  const PageCell* cell = CellOf(marker.m_nPart, marker.m_nPage);
  if (!cell)
    return;
  const RECT& r = marker.m_rcMarker;
  const int h = r.bottom - r.top;
  ScrollToDocPoint(cell->page.left() + m_zoom.Scale(r.left - h), cell->page.top() + m_zoom.Scale(r.top - h));
  viewport()->update();
}
