// Copy of a banded area of the score as a picture for other programs: the
// page under the band painted in black and white and cut to the band.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include "app/score_doc.h"
#include "app/score_paint_settings.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "platform/qt/qt_painter.h"
#include "score/score_header.h"

bool CEMFView::HasBand() const
{
  const kv::Rect& r = m_tracker.Rect();
  return !m_tracker.Tracking() && r.left != r.right && r.top != r.bottom;
}

bool CEMFView::CopyBandPicture()
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !HasBand())
    return false;
  const kv::Rect& r = m_tracker.Rect();
  const QRect band(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                   QPoint(std::max(r.left, r.right) - 1, std::max(r.top, r.bottom) - 1));
  const PageCell* cell = nullptr;
  for (const PageCell& c : m_cells)
    if (!c.page.isEmpty() && c.page.intersects(band)) {
      cell = &c;
      break;
    }
  if (!cell)
    return false;
  const bool scaled = (kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags) &
                       app::vav_view::kCopyPictureScaled) != 0;
  const CRatio ratio = scaled ? m_zoom : CRatio(1, 1);
  // The band on the page, in the picture's pixels.
  const QRect onPage = band.translated(-cell->page.topLeft()).intersected(QRect(QPoint(0, 0), cell->page.size()));
  const QRect cut = scaled ? onPage
                           : QRect(QPoint(m_zoom.Unscale(onPage.left()), m_zoom.Unscale(onPage.top())),
                                   QPoint(m_zoom.Unscale(onPage.right() + 1) - 1, m_zoom.Unscale(onPage.bottom() + 1) - 1));
  if (cut.isEmpty())
    return false;
  // Only the cut is painted: the page's origin lies up and left of it.
  QImage canvas(cut.size(), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    kv::QtPainter dc(painter);
    dc.SetOrigin({-cut.left(), -cut.top()});
    dc.SetClipRect({cut.left(), cut.top(), cut.left() + cut.width(), cut.top() + cut.height()});
    ScopedCurrentScore current(m_document.Header());
    editor->PaintPageAt(cell->ref, dc, ratio, false, app::ScorePaintSettings(ToolPalette().ModeWord()));
  }
  const QImage picture = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
  auto* mime = new QMimeData;
  mime->setImageData(picture);
  QGuiApplication::clipboard()->setMimeData(mime);
  m_tracker.SetRect({});
  viewport()->update();
  // The band was drawn for the copy: the mode before Select comes back.
  if (ToolPalette().ModeWord() & kSelectMode) {
    ToolPalette().RestoreSavedEditMode();
    RefreshToolCursor();
  }
  return true;
}
