#include "app/score_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "platform/qt/qt_painter.h"
#include "score/score_header.h"

namespace {

const QColor kWorkspace(0x80, 0x80, 0x80);
const QColor kShadow(0x40, 0x40, 0x40);

}  // namespace

void ScrollAxis::SetSize(int64_t newExtent, int64_t newClient)
{
  extent = std::max<int64_t>(newExtent, 0);
  client = std::max<int64_t>(newClient, 0);
  const int64_t range = Range();
  unit = range <= kMaxPositions ? 1 : (range + kMaxPositions - 1) / kMaxPositions;
  origin = std::clamp<int64_t>(origin, 0, range);
}

int ScrollAxis::MaxPosition() const
{
  return int((Range() + unit - 1) / unit);
}

int ScrollAxis::Position() const
{
  // The last position stands for the largest origin, which need not be a
  // whole number of units.
  return origin >= Range() ? MaxPosition() : int(origin / unit);
}

void ScrollAxis::SetPosition(int64_t position)
{
  origin = std::clamp<int64_t>(position * unit, 0, Range());
}

int64_t ScrollAxis::ScrollBy(int64_t delta)
{
  const int64_t before = origin;
  origin = std::clamp<int64_t>(origin + delta, 0, Range());
  return origin - before;
}

CEMFView::CEMFView(CEMFDoc& document, QWidget* parent)
    : QAbstractScrollArea(parent), kv::View(this, document), m_document(document)
{
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_nZoomIndex = std::clamp(int(app::Settings().ImageViewSettings[1]), 0, kZoomCount - 1);
  m_zoom = CRatio(kZoomPercents[m_nZoomIndex], 100);
  RegisterCommands();
  Relayout();
}

CEMFView::~CEMFView() = default;

void CEMFView::RegisterCommands()
{
  OnCommand(kZoomInCommand, [this] { SetZoomIndex(m_nZoomIndex + 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_nZoomIndex + 1 < kZoomCount); });
  OnCommand(kZoomOutCommand, [this] { SetZoomIndex(m_nZoomIndex - 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_nZoomIndex > 0); });
  OnCommandRange(kFirstZoomCommand, kFirstZoomCommand + kZoomCount - 1,
                 [this](int id) { SetZoomIndex(id - kFirstZoomCommand); },
                 [this](kv::CommandUpdate& u) { u.SetCheck(m_nZoomIndex == u.id - kFirstZoomCommand); });
}

void CEMFView::OnUpdate(kv::View*, int, void*)
{
  Relayout();
}

void CEMFView::SetZoomIndex(int index)
{
  index = std::clamp(index, 0, kZoomCount - 1);
  app::Settings().ImageViewSettings[1] = uint8_t(index);
  if (index == m_nZoomIndex)
    return;
  m_nZoomIndex = index;
  m_zoom = CRatio(kZoomPercents[index], 100);
  Relayout();
}

void CEMFView::Relayout()
{
  // The strip point in the window's middle, as a fraction of the strip.
  const double midX = m_x.extent > 0 ? double(m_x.origin + m_x.client / 2) / double(m_x.extent) : 0.0;
  const double midY = m_y.extent > 0 ? double(m_y.origin + m_y.client / 2) / double(m_y.extent) : 0.0;

  m_cells.clear();
  int64_t width = 0;
  for (int i = 0, n = m_document.PageCount(); i < n; ++i) {
    PageCell cell;
    cell.ref = m_document.PageAt(i);
    const kv::Size size = m_document.PageSize(cell.ref);
    cell.page.setSize(QSize(m_zoom.Scale(size.cx), m_zoom.Scale(size.cy)));
    cell.height = m_zoom.Scale(size.cy + kPageGap);
    width = std::max<int64_t>(width, m_zoom.Scale(size.cx + kPageGap));
    m_cells.push_back(cell);
  }
  int64_t top = 0;
  for (PageCell& cell : m_cells) {
    cell.top = top;
    const int64_t x = std::max<int64_t>((width - cell.page.width()) / 2, kFrameWidth);
    cell.page.moveTopLeft(QPoint(int(x), int(top + m_zoom.Scale(kPageGap / 2))));
    top += cell.height;
  }
  m_x.SetSize(width, viewport()->width());
  m_y.SetSize(top, viewport()->height());
  if (m_x.extent > 0)
    m_x.origin = std::clamp<int64_t>(int64_t(midX * double(m_x.extent)) - m_x.client / 2, 0, m_x.Range());
  if (m_y.extent > 0)
    m_y.origin = std::clamp<int64_t>(int64_t(midY * double(m_y.extent)) - m_y.client / 2, 0, m_y.Range());
  UpdateScrollBars();
  viewport()->update();
}

void CEMFView::UpdateScrollBars()
{
  m_syncingScrollBars = true;
  const auto apply = [](QScrollBar* bar, const ScrollAxis& axis) {
    bar->setRange(0, axis.MaxPosition());
    bar->setPageStep(int(std::max<int64_t>(axis.client / axis.unit, 1)));
    bar->setSingleStep(int(std::max<int64_t>(16 / axis.unit, 1)));
    bar->setValue(axis.Position());
  };
  apply(horizontalScrollBar(), m_x);
  apply(verticalScrollBar(), m_y);
  m_syncingScrollBars = false;
}

void CEMFView::scrollContentsBy(int, int)
{
  if (m_syncingScrollBars)
    return;
  m_x.SetPosition(horizontalScrollBar()->value());
  m_y.SetPosition(verticalScrollBar()->value());
  viewport()->update();
}

void CEMFView::ScrollByPixels(int dx, int dy)
{
  const bool moved = m_x.ScrollBy(dx) != 0 || m_y.ScrollBy(dy) != 0;
  if (!moved)
    return;
  UpdateScrollBars();
  viewport()->update();
}

void CEMFView::ScrollToDocPoint(int x, int y)
{
  ScrollByPixels(int(std::clamp<int64_t>(x - m_x.origin, INT32_MIN, INT32_MAX)),
                 int(std::clamp<int64_t>(y - m_y.origin, INT32_MIN, INT32_MAX)));
}

void CEMFView::ScrollToPage(int index)
{
  if (index >= 0 && index < int(m_cells.size()))
    ScrollToDocPoint(int(m_x.origin), int(m_cells[size_t(index)].top));
}

int CEMFView::PageAtPoint(QPoint windowPoint) const
{
  const int64_t y = m_y.origin + windowPoint.y();
  if (y < 0)
    return -1;
  const auto after = std::upper_bound(m_cells.begin(), m_cells.end(), y,
                                      [](int64_t v, const PageCell& cell) { return v < cell.top; });
  if (after == m_cells.begin())
    return -1;
  const PageCell& cell = *std::prev(after);
  return y < cell.top + cell.height ? int(std::prev(after) - m_cells.begin()) : -1;
}

QRect CEMFView::PageRect(int index) const
{
  return index >= 0 && index < int(m_cells.size()) ? m_cells[size_t(index)].page : QRect();
}

void CEMFView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  m_x.SetSize(m_x.extent, viewport()->width());
  m_y.SetSize(m_y.extent, viewport()->height());
  UpdateScrollBars();
}

void CEMFView::paintEvent(QPaintEvent*)
{
  const QSize size = viewport()->size();
  if (size.isEmpty())
    return;
  if (m_offscreen.size() != size)
    m_offscreen = QImage(size, QImage::Format_RGB32);
  m_offscreen.fill(kWorkspace);
  const QRect visible(int(m_x.origin), int(m_y.origin), size.width(), size.height());
  for (const PageCell& cell : m_cells) {
    if (cell.top >= m_y.origin + size.height())
      break;
    if (cell.page.adjusted(0, 0, kFrameWidth, kFrameWidth).intersects(visible))
      PaintPage(m_offscreen, cell);
  }
  QPainter out(viewport());
  out.drawImage(0, 0, m_offscreen);
}

void CEMFView::PaintPage(QImage& target, const PageCell& cell)
{
  QPainter painter(&target);
  painter.translate(-m_x.origin, -m_y.origin);
  const QRect& page = cell.page;
  // Shadow right and below, a black frame, the white sheet.
  painter.fillRect(page.translated(kFrameWidth, kFrameWidth), kShadow);
  painter.fillRect(page.adjusted(-1, -1, 1, 1), Qt::black);
  painter.fillRect(page, Qt::white);
  painter.resetTransform();
  ScopedCurrentScore current(m_document.Header());
  kv::QtPainter dc(painter);
  // The painter's origin is the page's top-left in the window.
  dc.SetOrigin({int32_t(page.left() - m_x.origin), int32_t(page.top() - m_y.origin)});
  dc.SetClipRect({0, 0, page.width(), page.height()});
  PaintScorePage(m_document.Score(), cell.ref, dc, m_zoom);
}
