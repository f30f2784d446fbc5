#include "app/score_image_pane.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/score_doc.h"
#include "app/score_view.h"

namespace {

const QColor kWorkspace(128, 128, 128);
constexpr int kImagePaneBackgroundEntry = 0;

}  // namespace

ScoreImagePane::ScoreImagePane(CEMFDoc& document, CEMFView* scoreView, QWidget* parent)
    : QWidget(parent), m_document(document), m_scoreView(scoreView)
{
  setMinimumHeight(10);
  // Scrolling the score pane moves the scans with it.
  if (scoreView)
    for (QScrollBar* bar : {scoreView->horizontalScrollBar(), scoreView->verticalScrollBar()})
      connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

std::array<int, ScoreImagePane::kCachedScans> ScoreImagePane::CachedPages() const
{
  std::array<int, kCachedScans> pages{};
  for (int i = 0; i < kCachedScans; ++i) pages[size_t(i)] = m_cache[size_t(i)].page;
  return pages;
}

void ScoreImagePane::ForgetScans()
{
  m_cache = {};
  update();
}

const QImage& ScoreImagePane::Scan(int index)
{
  ++m_clock;
  for (CachedScan& held : m_cache)
    if (held.page == index) {
      held.age = m_clock;
      return held.image;
    }
  // The oldest place takes the page's scan (a null image when there is
  // none, so a missing file is looked for once).
  CachedScan* place = &m_cache[0];
  for (CachedScan& held : m_cache)
    if (held.age < place->age)
      place = &held;
  place->page = index;
  place->age = m_clock;
  place->image = {};
  QApplication::setOverrideCursor(Qt::WaitCursor);
  place->image = m_document.LoadPageImage(index);
  QApplication::restoreOverrideCursor();
  return place->image;
}

void ScoreImagePane::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), kWorkspace);
  if (!m_scoreView)
    return;
  const QColor background = ViewSettingsColour(kImagePaneBackgroundEntry);
  const QPoint origin = m_scoreView->ScrollOrigin();
  const QRect shown(origin, size());
  for (int i = 0, n = m_document.PageCount(); i < n; ++i) {
    const QRect cell = m_scoreView->PageRect(i);
    if (cell.isEmpty() || !cell.intersects(shown))
      continue;
    const QImage& scan = Scan(i);
    if (scan.isNull())
      continue;
    // The scan's white shows the pane's background colour.
    const QRect target = cell.translated(-origin);
    painter.fillRect(target, background);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(target, scan);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

void ScoreImagePane::wheelEvent(QWheelEvent* event)
{
  // Scrolling the scans scrolls the score, which moves both.
  if (m_scoreView)
    m_scoreView->ScrollByPixels(-event->angleDelta().x() / 2, -event->angleDelta().y() / 2);
  event->accept();
}
