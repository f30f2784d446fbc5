#include "imaging_ui/image_view.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"

namespace {

// Status-bar panes the view writes.
constexpr int kMessagePane = 0;
constexpr int kPagePane = 22;
constexpr int kPositionPane = 17;
constexpr int kSizePane = 18;
constexpr int kZoomPane = 16;

}  // namespace

CImageView::CImageView(CImageDoc& document, QWidget* parent)
    : QAbstractScrollArea(parent), View(this, document), m_document(document)
{
  m_structures.resize(size_t(PageCount()));
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  RegisterCommands();
  PreparePage();
}

CImageView::~CImageView() = default;

void CImageView::RegisterCommands()
{
  OnCommand(kZoomInCommand, [this] { ZoomIn(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_zoomPercent < kZoomPercents[kZoomCount - 1]); });
  OnCommand(kZoomOutCommand, [this] { ZoomOut(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_zoomPercent > kZoomPercents[0]); });
  OnCommand(kFitCommand, [this] { FitToWindow(); }, [this](kv::CommandUpdate& u) { u.SetCheck(m_fit); });
  OnCommandRange(kFirstZoomCommand, kFirstZoomCommand + kZoomCount - 1,
                 [this](int id) { SetZoomIndex(id - kFirstZoomCommand); }, [this](kv::CommandUpdate& u) {
                   u.SetCheck(!m_fit && m_zoomPercent == kZoomPercents[u.id - kFirstZoomCommand]);
                 });
  OnCommand(kNextPageCommand, [this] { SetCurrentPage(m_currentPage + 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_currentPage + 1 < PageCount()); });
  OnCommand(kPreviousPageCommand, [this] { SetCurrentPage(m_currentPage - 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_currentPage > 0); });
  OnCommand(kPageStructureCommand, [this] { ShowPageStructure(!m_showStructure); },
            [this](kv::CommandUpdate& u) { u.SetCheck(m_showStructure); });
}

void CImageView::OnActivateView(bool active)
{
  if (active)
    PublishStatus();
}

// Writes the frame's panes while this is the active view.
void CImageView::PublishStatus()
{
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  if (!frame || frame->ActiveView() != this || PageCount() == 0)
    return;
  const kv::Image& page = Page(m_currentPage);
  frame->SetPaneText(kPagePane, tr("Page %1 / %2").arg(m_currentPage + 1).arg(PageCount()));
  frame->SetPaneText(kZoomPane, QString("%1%").arg(int(std::lround(m_zoomPercent))));
  frame->SetPaneText(kSizePane, QString("%1×%2").arg(page.Width()).arg(page.Height()));
  frame->SetPaneText(kPositionPane, QString());
  const PageStructure* found = m_showStructure ? StructureOf(m_currentPage) : nullptr;
  frame->SetPaneText(kMessagePane, found ? found->Summary() : QString());
}

void CImageView::SetCurrentPage(int n)
{
  if (PageCount() == 0)
    return;
  n = std::clamp(n, 0, PageCount() - 1);
  if (n == m_currentPage)
    return;
  m_currentPage = n;
  if (m_showStructure && !EnsureStructure())
    ShowPageStructure(false);
  PreparePage();
  PublishStatus();
}

bool CImageView::EnsureStructure()
{
  std::optional<PageStructure>& structure = m_structures[size_t(m_currentPage)];
  if (!structure) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    structure = FindPageStructure(Page(m_currentPage));
    QApplication::restoreOverrideCursor();
  }
  return structure.has_value();
}

void CImageView::ShowPageStructure(bool show)
{
  if (PageCount() == 0)
    show = false;
  if (show && !EnsureStructure())
    show = false;
  const bool changed = show != m_showStructure;
  m_showStructure = show;
  if (changed) {
    viewport()->update();
    PublishStatus();
  }
}

const PageStructure* CImageView::StructureOf(int index) const
{
  if (index < 0 || index >= PageCount() || !m_structures[size_t(index)])
    return nullptr;
  return &*m_structures[size_t(index)];
}

void CImageView::PreparePage()
{
  m_display.reset();
  if (PageCount() == 0)
    return;
  m_display = std::make_unique<GearImageDisplay>(m_document.GearPage(m_currentPage));
  m_display->SetDefaultDisplayFlags();
  GearSetRenderMode(*m_display, kGearRenderView, 90, false);
  SetDeviceRect();
  if (m_fit)
    m_display->SetDisplayValue8(1);
  else
    m_display->SetDisplayZoom(m_zoomPercent);
  m_zoomPercent = m_display->Zoom() * 100;
  UpdateScrollBars();
  viewport()->update();
}

void CImageView::SetDeviceRect()
{
  const QRect area = viewport()->rect();
  m_display->SetDisplayDeviceRect({area.left(), area.top(), area.right(), area.bottom()});
}

void CImageView::ApplyZoom(double percent, bool fit)
{
  if (!m_display || (percent == m_zoomPercent && fit == m_fit))
    return;
  // Keep the page point at the middle of the window where it is.
  QPoint middle = viewport()->rect().center();
  m_display->PointToImage(middle);
  m_fit = fit;
  if (fit)
    m_display->SetDisplayValue8(1);
  else
    m_display->SetDisplayZoom(percent);
  m_zoomPercent = m_display->Zoom() * 100;
  m_display->DisplayScrollTo(int(middle.x() * m_display->Zoom()) - viewport()->width() / 2,
                             int(middle.y() * m_display->Zoom()) - viewport()->height() / 2);
  UpdateScrollBars();
  viewport()->update();
  PublishStatus();
}

void CImageView::SetZoomIndex(int index)
{
  index = std::clamp(index, 0, kZoomCount - 1);
  ApplyZoom(kZoomPercents[index], false);
}

void CImageView::ZoomIn()
{
  for (int percent : kZoomPercents) {
    if (percent > m_zoomPercent + 1e-9) {
      ApplyZoom(percent, false);
      return;
    }
  }
}

void CImageView::ZoomOut()
{
  for (int i = kZoomCount - 1; i >= 0; --i) {
    if (kZoomPercents[i] < m_zoomPercent - 1e-9) {
      ApplyZoom(kZoomPercents[i], false);
      return;
    }
  }
}

void CImageView::FitToWindow()
{
  ApplyZoom(m_zoomPercent, true);
}

QPoint CImageView::ImageToWindow(QPoint imagePoint) const
{
  if (!m_display)
    return imagePoint;
  GearRect rect{imagePoint.x(), imagePoint.y(), imagePoint.x(), imagePoint.y()};
  m_display->RectToWindow(rect);
  return {rect.left, rect.top};
}

void CImageView::UpdateScrollBars()
{
  GearScrollInfo info;
  if (!m_display || m_display->GetDisplayScrollInfo(&info) != 0)
    info = {};
  // Setting the bars must not scroll the display back.
  m_syncingScrollBars = true;
  horizontalScrollBar()->setRange(info.hMin, info.hMax);
  verticalScrollBar()->setRange(info.vMin, info.vMax);
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
  horizontalScrollBar()->setValue(info.hPos);
  verticalScrollBar()->setValue(info.vPos);
  m_syncingScrollBars = false;
}

void CImageView::paintEvent(QPaintEvent* /*event*/)
{
  if (!m_display)
    return;
  QPainter painter(viewport());
  m_display->Draw(painter);
  if (const PageStructure* structure = m_showStructure ? StructureOf(m_currentPage) : nullptr)
    DrawPageStructure(painter, *structure, [this](QPoint point) { return ImageToWindow(point); });
}

void CImageView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  if (!m_display)
    return;
  SetDeviceRect();
  const double percent = m_display->Zoom() * 100;
  UpdateScrollBars();
  if (percent != m_zoomPercent) {
    m_zoomPercent = percent;
    PublishStatus();
  }
}

void CImageView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
  if (m_display && !m_syncingScrollBars)
    m_display->DisplayScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value());
  viewport()->update();
}

QString CImageView::StatusText() const
{
  if (PageCount() == 0)
    return {};
  const kv::Image& page = Page(m_currentPage);
  QString structure;
  if (const PageStructure* found = m_showStructure ? StructureOf(m_currentPage) : nullptr)
    structure = "    " + found->Summary();
  return tr("Page %1 / %2    %3%    %4×%5")
             .arg(m_currentPage + 1)
             .arg(PageCount())
             .arg(int(std::lround(m_zoomPercent)))
             .arg(page.Width())
             .arg(page.Height()) +
         structure;
}
