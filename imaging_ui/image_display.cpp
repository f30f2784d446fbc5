/*
 * Shows and prints a page image that it only reads. The setters change zoom, scroll position or
 * device rectangle and finish in ClampScroll, so the scroll position stays valid for the current
 * sizes; Origin and ZoomedSize then place the image for both drawing and coordinate mapping. Draw
 * and Print take their pixels from Source, which converts the image on first use and keeps the
 * result. After a change to the pixels or size ImageChanged must be called, or the old picture
 * stays on screen.
 */
#include "imaging_ui/image_display.h"

#include <QPrinter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kLineStep = 16;  // device pixels per scroll line

}  // namespace

// Copies the image row by row into the QImage format nearest to its depth, and returns a null
// QImage for an empty image or when the QImage cannot be allocated.
QImage GearImageToQImage(const kv::Image& image, QRgb ink, QRgb paper)
{
  if (image.Empty())
    return {};
  const int width = image.Width(), height = image.Height();
  QImage out;
  switch (image.BitCount()) {
    case 1:
      out = QImage(width, height, QImage::Format_Mono);
      // Index 0 is ink and index 1 is paper, so recolouring a one-bit page needs no change to its
      // bits.
      out.setColorTable({ink, paper});
      break;
    case 4:
    case 8: {
      out = QImage(width, height, QImage::Format_Indexed8);
      QList<QRgb> table;
      for (uint32_t c : image.Palette())
        table.push_back(qRgb(int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF));
      out.setColorTable(table);
      break;
    }
    default:
      out = QImage(width, height, QImage::Format_RGB888);
  }
  if (out.isNull())
    return {};
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = image.Row(y);
    uchar* row = out.scanLine(y);
    if (image.BitCount() == 1) {
      std::copy_n(in, (width + 7) / 8, row);
    } else if (image.BitCount() == 8) {
      std::copy_n(in, width, row);
    } else if (image.BitCount() == 4) {
      // Two pixels share a byte, the left one in the high half: 0x3A gives the indexes 3 and 10.
      for (int x = 0; x < width; ++x) row[x] = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4);
    } else {
      for (int x = 0; x < width; ++x) {
        // The image stores blue first and RGB888 wants red first, so the outer two bytes change
        // places.
        row[x * 3] = in[x * 3 + 2];
        row[x * 3 + 1] = in[x * 3 + 1];
        row[x * 3 + 2] = in[x * 3];
      }
    }
  }
  if (image.DpiX() > 0)
    out.setDotsPerMeterX(kv::DibView::DpiToPelsPerMeter(image.DpiX()));
  if (image.DpiY() > 0)
    out.setDotsPerMeterY(kv::DibView::DpiToPelsPerMeter(image.DpiY()));
  return out;
}

void GearImageDisplay::ImageChanged()
{
  m_cache = QImage();
  m_scaledCache = QImage();
  // Both caches are emptied before the layout is redone, as a new image size may change the fitted
  // zoom and the scroll limits.
  m_scaledZoom = 0;
  UpdateWindowLayout();
}

// Fills the cache lazily, even for const callers. The reference stays meaningful until
// ImageChanged or SetDisplayColorsRGB empties the cache; it refers to a null QImage when there is
// no image or the conversion failed.
const QImage& GearImageDisplay::Source() const
{
  if (m_cache.isNull() && m_image.IsValid())
    m_cache = GearImageToQImage(*m_image.GetImage(), m_ink, m_paper);
  return m_cache;
}

int GearImageDisplay::SetDisplayZoom(double percent)
{
  if (!m_image.IsValid())
    return -1;
  // Written as a negated comparison so that NaN is refused as well; isfinite then refuses
  // infinity.
  if (!(percent > 0) || !std::isfinite(percent))
    return -1;
  m_fit = false;
  m_zoom = percent * 0.01;
  ClampScroll();
  return 0;
}

int GearImageDisplay::SetDisplayValue8(int value)
{
  if (!m_image.IsValid())
    return -1;
  m_fit = value != 0;
  return UpdateWindowLayout();
}

int GearImageDisplay::SetDisplayDeviceRect(const GearRect& rect)
{
  if (!m_image.IsValid())
    return -1;
  GearExtent extent;
  GearRectToExtent(&extent, &rect);
  if (extent.width <= 0 || extent.height <= 0)
    return -1;
  // QRect::right() is left + width - 1, so a width of 100 from 0 is read back by
  // GetDisplayDeviceRect as 0 to 99.
  m_device = QRect(extent.x, extent.y, extent.width, extent.height);
  return UpdateWindowLayout();
}

int GearImageDisplay::GetDisplayDeviceRect(GearRect* out) const
{
  if (!out || !m_image.IsValid())
    return -1;
  *out = {m_device.left(), m_device.top(), m_device.right(), m_device.bottom()};
  return 0;
}

int GearImageDisplay::GetDisplayImageRect(GearRect* out) const
{
  if (!out || !m_image.IsValid())
    return -1;
  // The corner just outside the window is mapped and 1 taken off afterwards. At zoom 0.5 with no
  // offset, a window 100 wide maps to 200 and ends at image column 199.
  GearRect rect{m_device.left(), m_device.top(), m_device.left() + m_device.width(),
                m_device.top() + m_device.height()};
  RectToImage(rect);
  const kv::Image& image = *m_image.GetImage();
  *out = {std::clamp(rect.left, 0, image.Width() - 1), std::clamp(rect.top, 0, image.Height() - 1),
          std::clamp(rect.right - 1, 0, image.Width() - 1),
          std::clamp(rect.bottom - 1, 0, image.Height() - 1)};
  return 0;
}

int GearImageDisplay::UpdateWindowLayout()
{
  if (!m_image.IsValid())
    return -1;
  if (m_fit && !m_device.isEmpty()) {
    const kv::Image& image = *m_image.GetImage();
    // The smaller ratio makes the whole image fit: 2000 x 3000 in a 500 x 600 window gives
    // min(0.25, 0.2) = 0.2.
    m_zoom = std::min(double(m_device.width()) / image.Width(), double(m_device.height()) / image.Height());
  }
  ClampScroll();
  return 0;
}

QSize GearImageDisplay::ZoomedSize() const
{
  if (!m_image.IsValid())
    return {};
  const kv::Image& image = *m_image.GetImage();
  // At least one pixel each way, so a tiny zoom never yields an empty target.
  return {std::max(1, int(std::lround(image.Width() * m_zoom))),
          std::max(1, int(std::lround(image.Height() * m_zoom)))};
}

void GearImageDisplay::ClampScroll()
{
  const QSize size = ZoomedSize();
  // An image smaller than the window has the range 0 to 0; the inner max keeps the upper limit
  // from going below the lower, which std::clamp does not allow. A zoomed width of 1000 in a
  // window of 400 allows 0 to 600.
  m_scroll.setX(std::clamp(m_scroll.x(), 0, std::max(0, size.width() - m_device.width())));
  m_scroll.setY(std::clamp(m_scroll.y(), 0, std::max(0, size.height() - m_device.height())));
}

// An axis is either scrolled or centred, since ClampScroll holds the scroll position at 0 where
// the image is smaller. A zoomed width of 300 in a window of 400 starts 50 pixels in.
QPoint GearImageDisplay::Origin() const
{
  QPoint origin = m_device.topLeft() - m_scroll;
  if (m_flags != kGearDisplayOverlay) {
    const QSize size = ZoomedSize();
    if (size.width() < m_device.width())
      origin.rx() += (m_device.width() - size.width()) / 2;
    if (size.height() < m_device.height())
      origin.ry() += (m_device.height() - size.height()) / 2;
  }
  return origin;
}

int GearImageDisplay::GetDisplayScrollInfo(GearScrollInfo* info) const
{
  if (!info || !m_image.IsValid())
    return -1;
  const QSize size = ZoomedSize();
  *info = {};
  // The maximum is the furthest scroll position, not the zoomed size; both minimums stay 0.
  info->hMax = std::max(0, size.width() - m_device.width());
  info->vMax = std::max(0, size.height() - m_device.height());
  info->hPos = m_scroll.x();
  info->vPos = m_scroll.y();
  return 0;
}

int GearImageDisplay::DisplayScrollTo(int32_t x, int32_t y)
{
  if (!m_image.IsValid())
    return -1;
  m_scroll = {x, y};
  ClampScroll();
  return 0;
}

// Works out the new position without regard to limits and leaves those to ClampScroll. Codes it
// does not know change nothing and still return 0.
int GearImageDisplay::DisplayScroll(int bar, int code, int position)
{
  if (!m_image.IsValid() || (bar != 0 && bar != 1))
    return -1;
  const bool horizontal = bar == 0;
  int value = horizontal ? m_scroll.x() : m_scroll.y();
  const int page = horizontal ? m_device.width() : m_device.height();
  const QSize size = ZoomedSize();
  const int maximum = horizontal ? size.width() : size.height();
  switch (code) {
    case kScrollLineUp:
      value -= kLineStep;
      break;
    case kScrollLineDown:
      value += kLineStep;
      break;
    case kScrollPageUp:
      value -= page;
      break;
    case kScrollPageDown:
      value += page;
      break;
    case kScrollThumbPosition:
    case kScrollThumbTrack:
      value = position;
      break;
    case kScrollTop:
      value = 0;
      break;
    case kScrollBottom:
      // The full zoomed size lies past the last position; ClampScroll brings it back to the end.
      value = maximum;
      break;
    default:
      return 0;
  }
  if (horizontal)
    m_scroll.setX(value);
  else
    m_scroll.setY(value);
  ClampScroll();
  return 0;
}

int GearImageDisplay::ShowRect(const GearRect& rect)
{
  if (!m_image.IsValid() || rect.IsEmpty() || m_device.isEmpty())
    return -1;
  m_fit = false;
  m_zoom = std::min(double(m_device.width()) / rect.Width(), double(m_device.height()) / rect.Height());
  // The scroll position is in zoomed pixels, so it depends on the zoom just set. A rect of 200 x
  // 100 from column 50 in a 400 x 400 window gives zoom 2 and scroll 100. Clamping may shift the
  // view near the image's edges.
  m_scroll = {int(std::lround(rect.left * m_zoom)), int(std::lround(rect.top * m_zoom))};
  ClampScroll();
  return 0;
}

int GearImageDisplay::PointToImage(QPoint& point) const
{
  if (!m_image.IsValid())
    return -1;
  const QPoint offset = point - Origin();
  // Rounding down keeps points left of or above the image negative: at zoom 2 an offset of -1
  // gives -1, where truncation would give pixel 0. The result is not limited to the image.
  point = {int(std::floor(offset.x() / m_zoom)), int(std::floor(offset.y() / m_zoom))};
  return 0;
}

int GearImageDisplay::RectToImage(GearRect& rect) const
{
  QPoint a(rect.left, rect.top), b(rect.right, rect.bottom);
  // Works on copies of the corners, so rect is unchanged on failure.
  if (PointToImage(a) != 0 || PointToImage(b) != 0)
    return -1;
  rect = {a.x(), a.y(), b.x(), b.y()};
  return 0;
}

int GearImageDisplay::RectToWindow(GearRect& rect) const
{
  if (!m_image.IsValid())
    return -1;
  const QPoint origin = Origin();
  // Each edge is rounded by itself, so rectangles that share an edge in the image share it in the
  // window too.
  rect = {origin.x() + int(std::lround(rect.left * m_zoom)), origin.y() + int(std::lround(rect.top * m_zoom)),
          origin.x() + int(std::lround(rect.right * m_zoom)),
          origin.y() + int(std::lround(rect.bottom * m_zoom))};
  return 0;
}

int GearImageDisplay::SetDisplayColorsRGB(int on, int32_t modeRgb, int32_t /*setRgb*/, int /*value*/)
{
  if (!m_image.IsValid())
    return -1;
  // COLORREF 0x00BBGGRR; -1 means none.
  m_ink = (on && modeRgb != -1) ? qRgb(modeRgb & 0xFF, (modeRgb >> 8) & 0xFF, (modeRgb >> 16) & 0xFF)
                                : qRgb(0, 0, 0);
  // The colours are part of the converted image, so both caches must be rebuilt.
  m_cache = QImage();
  m_scaledCache = QImage();
  return 0;
}

int GearImageDisplay::SetRenderMode(int key, int level, bool /*flag*/)
{
  if (!m_image.IsValid())
    return -1;
  m_renderKey = (key == kGearRenderView || key == kGearRenderPreview) ? key : 0;
  m_renderLevel = std::clamp(level, 0, 100);
  // Only the reduced picture depends on the mode; the converted source is kept.
  m_scaledCache = QImage();
  return 0;
}

int GearImageDisplay::Draw(QPainter& painter) const
{
  if (!m_image.IsValid())
    return -1;
  const QImage& source = Source();
  if (source.isNull())
    return 1;
  painter.save();
  painter.setClipRect(m_device);
  if (m_flags != kGearDisplayOverlay && !m_transparent)
    painter.fillRect(m_device, QColor(128, 128, 128));
  // ANDing leaves the background where the image is white and gives black where it is black. The
  // restore below also ends this mode and the clipping.
  if (m_transparent)
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  const QRect target(Origin(), ZoomedSize());
  const bool smooth = m_renderKey != 0 && m_zoom * 100 < m_renderLevel && m_image.GetImage()->BitCount() == 1;
  if (smooth) {
    // A reduced one-bit page keeps its thin lines as grey instead of
    // dropping them.
    if (m_scaledCache.isNull() || m_scaledZoom != m_zoom) {
      // The reduced picture is kept per zoom, so scrolling does not scale again. Converting to
      // grey first gives the smoothing levels between black and white to work with.
      m_scaledCache = source.convertToFormat(QImage::Format_Grayscale8)
                          .scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      m_scaledZoom = m_zoom;
    }
    painter.drawImage(target.topLeft(), m_scaledCache);
  } else {
    painter.drawImage(target, source);
  }
  painter.restore();
  return 0;
}

int GearImageDisplay::Print(QPrinter& printer) const
{
  if (!m_image.IsValid())
    return -1;
  QPainter painter;
  if (!painter.begin(&printer))
    return 1;
  const int result = Print(painter, printer.resolution());
  // A failure to finish the page counts as a failed print even when the drawing succeeded.
  return painter.end() ? result : 1;
}

int GearImageDisplay::Print(QPainter& painter, int deviceDpi) const
{
  if (!m_image.IsValid() || deviceDpi <= 0)
    return -1;
  const kv::Image& image = *m_image.GetImage();
  const QImage& source = Source();
  if (source.isNull())
    return 1;
  const double dpiX = image.DpiX() > 0 ? image.DpiX() : 300.0;
  const double dpiY = image.DpiY() > 0 ? image.DpiY() : dpiX;
  const QRect page = painter.viewport();
  // Pixels become printer dots through inches: 2480 pixels at 300 dpi on a 600 dpi printer are
  // 4960 dots. Larger results shrink in proportion; smaller ones are not enlarged.
  QSizeF size(image.Width() / dpiX * deviceDpi, image.Height() / dpiY * deviceDpi);
  if (size.width() > page.width() || size.height() > page.height())
    size.scale(page.size(), Qt::KeepAspectRatio);
  painter.drawImage(QRectF(QPointF(0, 0), size), source);
  return 0;
}
