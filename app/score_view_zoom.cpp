// The zoom window from a score window: View > Zoom Window > None, TIFF,
// VAV, Zoom Normal, 2x, 3x and Window > Zoom Window; the point it shows
// follows mouse moves (Mouse Track) or clicks (Mouse Click); the view paints
// the window's content, the page's scan or the score, magnified around it.
#include <QMouseEvent>
#include <QPainter>

#include "app/score_doc.h"
#include "app/score_paint_settings.h"
#include "app/score_view.h"
#include "app/zoom_wnd.h"
#include "editor/score_editor.h"
#include "platform/qt/qt_painter.h"
#include "platform/qt/row_splitter.h"
#include "score/score_header.h"

namespace {

// Ids 283 to 287 run without a gap, so one range handler takes all five mode commands, both ends
// included.
constexpr int kZoomNoneCommand = 282;
constexpr int kZoomFirstModeCommand = 283;
constexpr int kZoomLastModeCommand = 287;
constexpr int kZoomShowHideCommand = 288;

}  // namespace

void CEMFView::RegisterZoomWindowCommands()
{
  // The check marks mirror the window itself, not the last command: None is marked while the
  // window is hidden, Zoom Window while it is visible, and neither when there is no window.
  OnCommand(kZoomNoneCommand, [this] { OnZoomWindowCommand(kZoomNoneCommand); },
            [](kv::CommandUpdate& u) {
              CZoomWnd* zoom = ZoomWndCreate();
              u.Enable(zoom != nullptr);
              u.SetCheck(zoom && zoom->isHidden());
            });
  OnCommand(kZoomShowHideCommand, [this] { OnZoomWindowCommand(kZoomShowHideCommand); },
            [](kv::CommandUpdate& u) {
              CZoomWnd* zoom = ZoomWndCreate();
              u.Enable(zoom != nullptr);
              u.SetCheck(zoom && zoom->isVisible());
            });
  OnCommandRange(kZoomFirstModeCommand, kZoomLastModeCommand, [this](int id) { OnZoomWindowCommand(id); },
                 [](kv::CommandUpdate& u) {
                   CZoomWnd* zoom = ZoomWndCreate();
                   u.Enable(zoom != nullptr);
                   // A negative mode means the id has no entry; it is tested before kModes is
                   // indexed.
                   const int mode = CZoomWnd::FindModeByCommand(u.id);
                   // The sources show no mark while the window is hidden.
                   const bool source = mode >= 0 && (CZoomWnd::kModes[size_t(mode)].bits & 0xFF00);
                   u.SetCheck(zoom && zoom->IsModeSet(mode) && !(source && zoom->isHidden()));
                 });
}

// The zoom window and the splitter's second row take turns: showing the window joins the rows,
// hiding it splits them again. If the parent widget is no RowSplitter, only the window changes.
void CEMFView::OnZoomWindowCommand(int id)
{
  CZoomWnd* zoom = ZoomWndCreate();
  if (!zoom)
    return;
  auto* splitter = qobject_cast<kv::RowSplitter*>(parentWidget());
  // The split is tied to the row count, not to the window having been visible, so None also splits
  // a single row when the window was already hidden. The new row gets at least 64: a height of 100
  // gives 64, a height of 600 gives 300.
  const auto hide = [&] {
    if (zoom->isVisible())
      zoom->hide();
    // The image pane comes back at half the window's height.
    if (splitter && splitter->RowCount() == 1)
      splitter->SplitRow(std::max(64, height() / 2));
  };
  // Does nothing for a visible window, so picking another mode leaves the rows and the point as
  // they are.
  const auto show = [&] {
    if (zoom->isVisible())
      return;
    if (splitter && splitter->RowCount() == 2)
      splitter->JoinRows();
    zoom->AddSourceView(this);
    zoom->show();
    // Something to show before the mouse moves: the window's middle.
    if (zoom->ZoomPoint().isNull())
      ZoomAround(QPoint(viewport()->width() / 2, viewport()->height() / 2));
  };
  if (id == kZoomNoneCommand) {
    hide();
  } else if (id == kZoomShowHideCommand) {
    if (zoom->isVisible())
      hide();
    else
      show();
  } else {
    // A negative result ends the command here, before a hidden window could be shown.
    if (zoom->SetMode(CZoomWnd::FindModeByCommand(id)) < 0)
      return;
    show();
  }
}

void CEMFView::NoteZoomPoint(QPoint windowPoint, bool click)
{
  CZoomWnd* zoom = ZoomWnd();
  if (!zoom || !zoom->isVisible())
    return;
  // Clicks and moves each test their own flag, so a window set to Mouse Click stays put while the
  // pointer moves.
  if (!(zoom->Flags() & (click ? CZoomWnd::kMouseClick : CZoomWnd::kMouseTrack)))
    return;
  ZoomAround(windowPoint);
}

// Moves the zoom point without testing visibility or the mouse flags; callers that must respect
// them go through NoteZoomPoint. A position off every page keeps the previous point and page.
void CEMFView::ZoomAround(QPoint windowPoint)
{
  CZoomWnd* zoom = ZoomWnd();
  if (!zoom)
    return;
  PageRef page;
  kv::Point point;
  if (!PagePointAt(windowPoint, page, point))
    return;
  // PaintZoomWindow needs an index into m_cells, so the page is looked up by part and page number,
  // before Refresh is called.
  for (size_t i = 0; i < m_cells.size(); ++i)
    if (m_cells[i].ref.part == page.part && m_cells[i].ref.page == page.page)
      m_nZoomPage = int(i);
  zoom->AddSourceView(this);
  const QPoint at(point.x, point.y);
  zoom->Refresh(&at, 0, true);
}

// In zoom mode a press zooms the view and goes no further. Otherwise it moves the zoom point
// whichever mouse flag is set.
void CEMFView::OnImagePanePress(QPoint windowPoint, bool right)
{
  if (ToolPalette().ModeWord() & kZoomMode) {
    ZoomAtPoint(windowPoint, right);
    return;
  }
  ZoomAround(windowPoint);
}

void CEMFView::OnImagePaneMove(QPoint windowPoint)
{
  NoteZoomPoint(windowPoint, false);
  PublishPointer(windowPoint);
}

// Returns false before anything is drawn if the page index is out of range or the chosen source
// has nothing to show; true means the whole client area was painted.
bool CEMFView::PaintZoomWindow(QPainter& painter, CZoomWnd& zoom)
{
  if (m_nZoomPage < 0 || m_nZoomPage >= int(m_cells.size()))
    return false;
  const QRect client = zoom.rect();
  // n is the window's factor times the view's own percentage, and x0, y0 is the scaled page
  // position at the client's top left. Factor 2 at 50 percent gives n = 100; point (300, 400) in a
  // 200 by 100 client then gives x0 = 200, y0 = 350.
  const int n = zoom.GetZoomFactor() * ZoomPercent();
  const QPoint point = zoom.ZoomPoint();
  const int x0 = point.x() * n / 100 - client.width() / 2;
  const int y0 = point.y() * n / 100 - client.height() / 2;
  const PageRef ref = m_cells[size_t(m_nZoomPage)].ref;
  // The score is tested first, so it wins if both source flags are set.
  if (zoom.Flags() & CZoomWnd::kScoreSource) {
    painter.fillRect(client, Qt::white);
    ScopedCurrentScore current(m_document.Header());
    kv::QtPainter dc(painter);
    dc.SetOrigin({-x0, -y0});
    dc.SetClipRect({x0, y0, x0 + client.width(), y0 + client.height()});
    const CRatio ratio(std::max(n, 1), 100);
    if (CScoreEditor* editor = m_document.Editor())
      editor->PaintPageAt(ref, dc, ratio, false, app::ScorePaintSettings(ToolPalette().ModeWord()));
    else
      PaintScorePage(m_document.Score(), ref, dc, ratio, app::ScorePaintSettings(ToolPalette().ModeWord()));
    return true;
  }
  if (!(zoom.Flags() & CZoomWnd::kImageSource))
    return false;
  std::string path;
  int pageInFile = 0;
  if (!m_document.FindImageFile(m_nZoomPage, &path, &pageInFile))
    return false;
  zoom.SetImageFile(path, pageInFile);
  const QImage& scan = zoom.PagePicture();
  if (scan.isNull())
    return false;
  // Scan pixels are page units: the part of the scan around the point,
  // scaled by n percent.
  painter.fillRect(client, Qt::white);
  // Undoes the scaling to find the scan's part: with n = 200, x0 = 500 and a client 300 wide, it
  // starts at 250 and is 150 wide. Where it runs past the scan, the white fill stays.
  const QRectF source(x0 * 100.0 / n, y0 * 100.0 / n, client.width() * 100.0 / n, client.height() * 100.0 / n);
  painter.drawImage(QRectF(client), scan, source);
  return true;
}
