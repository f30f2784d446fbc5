// Copy of a banded area of the score as a picture for other programs, in
// black and white and cut to the band: in the page layout the page under
// the band, in the strips every page the band spans.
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
  const bool scaled = (kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags) &
                       app::vav_view::kCopyPictureScaled) != 0;
  const CRatio ratio = scaled ? m_zoom : CRatio(1, 1);
  // Strip pixels to the picture's: at 100 % unless the copy is scaled.
  const auto toPicture = [&](const QRect& area) {
    if (scaled)
      return area;
    return QRect(QPoint(m_zoom.Unscale(area.left()), m_zoom.Unscale(area.top())),
                 QPoint(m_zoom.Unscale(area.right() + 1) - 1, m_zoom.Unscale(area.bottom() + 1) - 1));
  };
  QImage canvas;
  if (m_nLayout == kPageLayout) {
    const PageCell* cell = nullptr;
    for (const PageCell& c : m_cells)
      if (!c.page.isEmpty() && c.page.intersects(band)) {
        cell = &c;
        break;
      }
    if (!cell)
      return false;
    // The band on the page, in the picture's pixels.
    const QRect cut =
        toPicture(band.translated(-cell->page.topLeft()).intersected(QRect(QPoint(0, 0), cell->page.size())));
    if (cut.isEmpty())
      return false;
    // Only the cut is painted: the page's origin lies up and left of it.
    canvas = QImage(cut.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    kv::QtPainter dc(painter);
    dc.SetOrigin({-cut.left(), -cut.top()});
    dc.SetClipRect({cut.left(), cut.top(), cut.left() + cut.width(), cut.top() + cut.height()});
    ScopedCurrentScore current(m_document.Header());
    editor->PaintPageAt(cell->ref, dc, ratio, false, app::ScorePaintSettings(ToolPalette().ModeWord()));
  } else {
    // The strip under the band: every page it meets, each with its frame
    // and shadow as the window shows them. The workspace between pages is
    // paper in a black and white picture.
    const QRect area = toPicture(band);
    if (area.isEmpty())
      return false;
    canvas = QImage(area.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    ScopedCurrentScore current(m_document.Header());
    bool painted = false;
    for (const PageCell& c : m_cells) {
      if (c.page.isEmpty() || !c.page.adjusted(-1, -1, kFrameWidth, kFrameWidth).intersects(band))
        continue;
      const kv::Size size = m_document.PageSize(c.ref);
      const QRect page(toPicture(c.page).topLeft() - area.topLeft(),
                       scaled ? c.page.size() : QSize(size.cx, size.cy));
      painter.fillRect(page.translated(kFrameWidth, kFrameWidth), Qt::black);
      painter.fillRect(page.adjusted(-1, -1, 1, 1), Qt::black);
      painter.fillRect(page, Qt::white);
      kv::QtPainter dc(painter);
      dc.SetOrigin({page.left(), page.top()});
      dc.SetClipRect({0, 0, page.width(), page.height()});
      editor->PaintPageAt(c.ref, dc, ratio, false, app::ScorePaintSettings(ToolPalette().ModeWord()));
      painted = true;
    }
    if (!painted)
      return false;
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
