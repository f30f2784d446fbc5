#include "imaging/image_window.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"

namespace {

std::string DescribeErrors(const kv::ImagingErrorList& errors)
{
  if (errors.Empty())
    return std::string(kv::ImagingErrorText(kv::imaging_error::kFailure));
  const kv::ImagingErrorEntry& first = errors.Entry(0);
  std::string text(kv::ImagingErrorText(first.code));
  if (!first.detail.empty())
    text += " (" + first.detail + ")";
  return text;
}

QRgb PaletteColour(uint32_t rgb)
{
  return qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

QImage ToQImage(const kv::Image& image)
{
  if (image.Empty())
    return {};
  const int width = image.Width(), height = image.Height();
  switch (image.BitCount()) {
    case 1: {
      QImage mono(width, height, QImage::Format_Mono);
      if (mono.isNull())
        return {};
      const auto palette = image.Palette();
      mono.setColorTable({PaletteColour(palette[0]), PaletteColour(palette[1])});
      const size_t rowBytes = size_t(std::min<qsizetype>(mono.bytesPerLine(), image.Stride()));
      for (int y = 0; y < height; ++y) std::memcpy(mono.scanLine(y), image.Row(y), rowBytes);
      return mono.convertToFormat(QImage::Format_Grayscale8);
    }
    case 4:
    case 8: {
      QImage indexed(width, height, QImage::Format_Indexed8);
      if (indexed.isNull())
        return {};
      QList<QRgb> colours;
      for (uint32_t rgb : image.Palette()) colours.push_back(PaletteColour(rgb));
      indexed.setColorTable(colours);
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.Row(y);
        uchar* out = indexed.scanLine(y);
        if (image.BitCount() == 8) {
          std::memcpy(out, row, size_t(width));
        } else {
          for (int x = 0; x < width; ++x) out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        }
      }
      return indexed.convertToFormat(image.HasGreyPalette() ? QImage::Format_Grayscale8
                                                            : QImage::Format_RGB32);
    }
    case 24: {
      QImage bgr(width, height, QImage::Format_BGR888);
      if (bgr.isNull())
        return {};
      for (int y = 0; y < height; ++y) std::memcpy(bgr.scanLine(y), image.Row(y), size_t(width) * 3);
      return bgr.convertToFormat(QImage::Format_RGB32);
    }
    default:
      return {};
  }
}

ImageWindow::LoadResult ImageWindow::LoadPages(const std::filesystem::path& path)
{
  LoadResult result;
  kv::ImagingErrorList errors;
  const auto data = kv::ReadWholeFile(path, errors);
  if (!data) {
    result.error = DescribeErrors(errors);
    return result;
  }
  const auto count = kv::CountImagePages(*data, errors);
  if (!count || *count < 1) {
    result.error =
        count ? std::string(kv::ImagingErrorText(kv::imaging_error::kNoImage)) : DescribeErrors(errors);
    return result;
  }
  const int pages = std::min(*count, kMaxPages);
  for (int page = 1; page <= pages; ++page) {
    auto image = kv::DecodeImagePage(*data, page, errors);
    if (!image) {
      result.error = DescribeErrors(errors);
      break;
    }
    result.pages.push_back(std::move(*image));
  }
  return result;
}

ImageWindow::ImageWindow(std::vector<kv::Image> pages, const QString& path, QWidget* parent)
    : QAbstractScrollArea(parent), m_path(path), m_pages(std::move(pages))
{
  if (m_pages.size() > size_t(kMaxPages))
    m_pages.resize(size_t(kMaxPages));
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  CreateActions();
  PreparePage();
  UpdateActions();
}

ImageWindow::~ImageWindow() = default;

void ImageWindow::CreateActions()
{
  auto makeAction = [this](const QString& text, const QKeySequence& key, auto slot) {
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    // Only the active window's keys count, when several images are open.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
  };
  m_zoomIn = makeAction(tr("Zoom &In"), QKeySequence::ZoomIn, &ImageWindow::ZoomIn);
  m_zoomOut = makeAction(tr("Zoom &Out"), QKeySequence::ZoomOut, &ImageWindow::ZoomOut);
  m_fitAction =
      makeAction(tr("&Fit in Window"), QKeySequence(Qt::CTRL | Qt::Key_0), &ImageWindow::FitToWindow);
  m_fitAction->setCheckable(true);

  auto* zoomMenu = new QMenu(tr("&Zoom"), this);
  m_zoomGroup = new QActionGroup(this);
  for (int i = 0; i < kZoomCount; ++i) {
    QAction* action = zoomMenu->addAction(QString("%1%").arg(kZoomPercents[i]));
    action->setCheckable(true);
    m_zoomGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { SetZoomIndex(i); });
    m_zoomActions.push_back(action);
  }
  addAction(zoomMenu->menuAction());

  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  m_nextPage = makeAction(tr("&Next Page"), QKeySequence(Qt::Key_PageDown),
                          [this] { SetCurrentPage(m_currentPage + 1); });
  m_previousPage = makeAction(tr("&Previous Page"), QKeySequence(Qt::Key_PageUp),
                              [this] { SetCurrentPage(m_currentPage - 1); });
}

void ImageWindow::UpdateActions()
{
  m_nextPage->setEnabled(m_currentPage + 1 < PageCount());
  m_previousPage->setEnabled(m_currentPage > 0);
  m_zoomIn->setEnabled(m_zoomPercent < kZoomPercents[kZoomCount - 1]);
  m_zoomOut->setEnabled(m_zoomPercent > kZoomPercents[0]);
  m_fitAction->setChecked(m_fit);
  for (int i = 0; i < kZoomCount; ++i)
    m_zoomActions[size_t(i)]->setChecked(!m_fit && m_zoomPercent == kZoomPercents[i]);
}

void ImageWindow::SetCurrentPage(int n)
{
  if (m_pages.empty())
    return;
  n = std::clamp(n, 0, PageCount() - 1);
  if (n == m_currentPage)
    return;
  m_currentPage = n;
  PreparePage();
  UpdateActions();
  emit statusChanged();
}

void ImageWindow::PreparePage()
{
  m_source = m_pages.empty() ? QImage() : ToQImage(m_pages[size_t(m_currentPage)]);
  m_scaled = QImage();
  if (m_fit)
    m_zoomPercent = FitPercent();
  UpdateScrollBars();
  viewport()->update();
}

void ImageWindow::ApplyZoom(double percent, bool fit)
{
  if (percent == m_zoomPercent && fit == m_fit)
    return;
  // Keep the point at the middle of the window where it is on the page.
  const QPointF middle((horizontalScrollBar()->value() + viewport()->width() / 2.0) / m_zoomPercent,
                       (verticalScrollBar()->value() + viewport()->height() / 2.0) / m_zoomPercent);
  m_zoomPercent = percent;
  m_fit = fit;
  m_scaled = QImage();
  UpdateScrollBars();
  horizontalScrollBar()->setValue(int(middle.x() * percent - viewport()->width() / 2.0));
  verticalScrollBar()->setValue(int(middle.y() * percent - viewport()->height() / 2.0));
  viewport()->update();
  UpdateActions();
  emit statusChanged();
}

void ImageWindow::SetZoomIndex(int index)
{
  index = std::clamp(index, 0, kZoomCount - 1);
  ApplyZoom(kZoomPercents[index], false);
}

void ImageWindow::ZoomIn()
{
  for (int percent : kZoomPercents) {
    if (percent > m_zoomPercent + 1e-9) {
      ApplyZoom(percent, false);
      return;
    }
  }
}

void ImageWindow::ZoomOut()
{
  for (int i = kZoomCount - 1; i >= 0; --i) {
    if (kZoomPercents[i] < m_zoomPercent - 1e-9) {
      ApplyZoom(kZoomPercents[i], false);
      return;
    }
  }
}

void ImageWindow::FitToWindow()
{
  ApplyZoom(FitPercent(), true);
}

double ImageWindow::FitPercent() const
{
  if (m_source.isNull())
    return m_zoomPercent;
  const double across = 100.0 * std::max(1, viewport()->width()) / m_source.width();
  const double down = 100.0 * std::max(1, viewport()->height()) / m_source.height();
  return std::clamp(std::min(across, down), double(kZoomPercents[0]), double(kZoomPercents[kZoomCount - 1]));
}

QSize ImageWindow::ScaledSize() const
{
  if (m_source.isNull())
    return {};
  return QSize(std::max(1, int(std::lround(m_source.width() * m_zoomPercent / 100.0))),
               std::max(1, int(std::lround(m_source.height() * m_zoomPercent / 100.0))));
}

void ImageWindow::UpdateScrollBars()
{
  const QSize size = ScaledSize();
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setRange(0, std::max(0, size.width() - viewport()->width()));
  verticalScrollBar()->setRange(0, std::max(0, size.height() - viewport()->height()));
}

const QImage& ImageWindow::ScaledPage()
{
  if (m_scaled.isNull() && !m_source.isNull()) {
    const QSize size = ScaledSize();
    // Reductions average the pixels; enlargements keep them sharp.
    m_scaled = m_source.scaled(size, Qt::IgnoreAspectRatio,
                               m_zoomPercent < 100 ? Qt::SmoothTransformation : Qt::FastTransformation);
  }
  return m_scaled;
}

void ImageWindow::paintEvent(QPaintEvent* event)
{
  QPainter painter(viewport());
  const QImage& page = ScaledPage();
  if (page.isNull())
    return;
  // A page smaller than the window sits at its top-left corner.
  const QPoint origin(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  const QRect target = event->rect().intersected(QRect(origin, page.size()));
  if (!target.isEmpty())
    painter.drawImage(target, page, target.translated(-origin));
}

void ImageWindow::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  if (m_fit) {
    const double percent = FitPercent();
    if (percent != m_zoomPercent) {
      m_zoomPercent = percent;
      m_scaled = QImage();
      emit statusChanged();
    }
  }
  UpdateScrollBars();
}

void ImageWindow::scrollContentsBy(int /*dx*/, int /*dy*/)
{
  viewport()->update();
}

QString ImageWindow::StatusText() const
{
  if (m_pages.empty())
    return {};
  const kv::Image& page = m_pages[size_t(m_currentPage)];
  return tr("Page %1 / %2    %3%    %4×%5")
      .arg(m_currentPage + 1)
      .arg(PageCount())
      .arg(int(std::lround(m_zoomPercent)))
      .arg(page.Width())
      .arg(page.Height());
}
