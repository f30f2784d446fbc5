/*
 * Shows the scanned page images in a pane that scrolls together with the score view. The view
 * supplies the page rectangles and scroll origin, the document supplies the images, and a small
 * cache keeps the scans used last. Scrolling in either place ends up in the score view's scroll
 * bars, whose signals repaint this pane and update its own bar. Grey scans are held as indexed
 * images, so painting can give them the current ink and paper colours.
 */
#include "app/score_image_pane.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cstring>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"

namespace {

const QColor kWorkspace(128, 128, 128);
constexpr int kImagePaneBackgroundEntry = 0;
constexpr int kInkEntry = 2;

/// A grey scan as an indexed image, so that its colours can be set.
QImage Indexed(const QImage& grey)
{
  // Images in other formats pass through unchanged and keep their own colours when painted.
  if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
    return grey;
  QImage indexed(grey.size(), QImage::Format_Indexed8);
  if (indexed.isNull())
    return {};
  // Copied line by line, because scan lines may be padded; each grey byte becomes the index of its
  // colour.
  for (int y = 0; y < grey.height(); ++y)
    std::memcpy(indexed.scanLine(y), grey.constScanLine(y), size_t(grey.width()));
  indexed.setColorCount(256);
  return indexed;
}

/// Black ink takes the ink colour, white paper the pane's background, and
/// the greys between are blended.
QList<QRgb> ScanColours()
{
  const QColor ink = ViewSettingsColour(kInkEntry);
  const QColor paper = ViewSettingsColour(kImagePaneBackgroundEntry);
  QList<QRgb> table(256);
  for (int g = 0; g < 256; ++g) {
    // With ink 20 and paper 220, grey 51 gives 20 + 200 * 51 / 255 = 60.
    const auto mix = [g](int from, int to) { return from + (to - from) * g / 255; };
    table[g] =
        qRgb(mix(ink.red(), paper.red()), mix(ink.green(), paper.green()), mix(ink.blue(), paper.blue()));
  }
  return table;
}

}  // namespace

ScoreImagePane::ScoreImagePane(CEMFDoc& document, CEMFView* scoreView, QWidget* parent)
    : QWidget(parent), m_document(document), m_scoreView(scoreView)
{
  setMinimumHeight(10);
  // Needed for mouseMoveEvent to run while no button is held.
  setMouseTracking(true);
  m_scrollBar = new QScrollBar(Qt::Vertical, this);
  m_scrollBar->setFocusPolicy(Qt::NoFocus);
  if (!scoreView)
    return;
  // Scrolling the score pane moves the scans and this pane's bar with it.
  for (QScrollBar* bar : {scoreView->horizontalScrollBar(), scoreView->verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
  QScrollBar* scoreBar = scoreView->verticalScrollBar();
  connect(scoreBar, &QScrollBar::rangeChanged, this, &ScoreImagePane::FollowScoreScrollBar);
  connect(scoreBar, &QScrollBar::valueChanged, this, &ScoreImagePane::FollowScoreScrollBar);
  // Scrolling here scrolls the score, which moves both.
  connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (m_scoreView)
      m_scoreView->verticalScrollBar()->setValue(value);
  });
  FollowScoreScrollBar();
}

void ScoreImagePane::FollowScoreScrollBar()
{
  if (!m_scoreView)
    return;
  const QScrollBar* scoreBar = m_scoreView->verticalScrollBar();
  // Without the blocker, setRange could clamp the old value and send it back to the score through
  // the constructor's connection.
  const QSignalBlocker quiet(m_scrollBar);
  m_scrollBar->setRange(scoreBar->minimum(), scoreBar->maximum());
  m_scrollBar->setPageStep(scoreBar->pageStep());
  m_scrollBar->setSingleStep(scoreBar->singleStep());
  // Set after the range, since an old range of 0 to 500 would cut a value of 800 to 500.
  m_scrollBar->setValue(scoreBar->value());
}

void ScoreImagePane::resizeEvent(QResizeEvent*)
{
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
  m_scrollBar->setGeometry(width() - extent, 0, extent, height());
  FollowScoreScrollBar();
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

// The reference points into the cache, so a later call for another page may replace the image it
// refers to.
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
  // With ages 7, 4 and 9 the place aged 4 is reused; on a tie the earlier place is.
  for (CachedScan& held : m_cache)
    if (held.age < place->age)
      place = &held;
  place->page = index;
  place->age = m_clock;
  place->image = {};
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_document.GetPageImagePath(index);
  place->image = Indexed(m_document.LoadPageImage(index));
  QApplication::restoreOverrideCursor();
  return place->image;
}

void ScoreImagePane::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), kWorkspace);
  if (!m_scoreView)
    return;
  const QList<QRgb> colours = ScanColours();
  const QPoint origin = m_scoreView->ScrollOrigin();
  // The scans end where the scroll bar begins, as the score does below.
  painter.setClipRect(QRect(0, 0, m_scrollBar->x(), height()));
  // Page rectangles are in scroll coordinates: with the origin at y 500, a page at y 620 is drawn
  // at y 120.
  const QRect shown(origin, QSize(m_scrollBar->x(), height()));
  for (int i = 0, n = m_document.PageCount(); i < n; ++i) {
    const QRect cell = m_scoreView->PageRect(i);
    if (cell.isEmpty() || !cell.intersects(shown))
      continue;
    Scan(i);
    QImage* scan = nullptr;
    for (CachedScan& held : m_cache)
      if (held.page == i)
        scan = &held.image;
    if (!scan || scan->isNull())
      continue;
    // Compared on each paint, so changed view settings reach cached scans without loading them
    // again.
    if (scan->format() == QImage::Format_Indexed8 && scan->colorTable() != colours)
      scan->setColorTable(colours);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(cell.translated(-origin), *scan);
  }
}

// A usual wheel step of 120 away from the user gives -60 pixels, towards the top.
void ScoreImagePane::wheelEvent(QWheelEvent* event)
{
  // Scrolling the scans scrolls the score, which moves both.
  if (m_scoreView)
    m_scoreView->ScrollByPixels(-event->angleDelta().x() / 2, -event->angleDelta().y() / 2);
  event->accept();
}

// Buttons other than left and right are accepted but do nothing.
void ScoreImagePane::mousePressEvent(QMouseEvent* event)
{
  if (m_scoreView && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton))
    m_scoreView->OnImagePanePress(event->position().toPoint(), event->button() == Qt::RightButton);
  event->accept();
}

void ScoreImagePane::mouseMoveEvent(QMouseEvent* event)
{
  if (m_scoreView)
    m_scoreView->OnImagePaneMove(event->position().toPoint());
  event->accept();
}

void ScoreImagePane::enterEvent(QEnterEvent*)
{
  // The standard cursor, unless a click zooms.
  setCursor((ToolPalette().ModeWord() & CEMFView::kZoomMode) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
