/*
 * Holds one page image and paints it fitted to the control. Both ways of setting an image empty
 * the control first, then take the image and turn it into a QImage once. Painting rescales that
 * QImage only when the fitted size has changed.
 */
#include "imaging_ui/image_preview.h"

#include <QPainter>
#include <QPalette>

#include "imaging_ui/image_display.h"

CImagePreviewStatic::CImagePreviewStatic(QWidget* parent) : QWidget(parent)
{
  setMinimumSize(120, 150);
}

int CImagePreviewStatic::SetImage(const char* path, int page, int key, int level, int flag)
{
  m_image.Release();
  m_shown = {};
  int result = 0;
  if (path) {
    if (m_image.LoadFile(path, page) == 0)
      PrepareDisplay(key, level);
    (void)flag;
    result = 1;
  }
  update();
  return result;
}

int CImagePreviewStatic::SetImageScaled(const CGearImage& image, int key, int level, int flag)
{
  return SetImageFromHandle(image.GetImage(), key, level, flag);
}

int CImagePreviewStatic::SetImageFromHandle(const kv::Image* image, int key, int level, int)
{
  m_image.Release();
  m_shown = {};
  int result = 0;
  if (image && !image->Empty()) {
    m_image.Attach(*image);
    PrepareDisplay(key, level);
    result = 1;
  }
  update();
  return result;
}

void CImagePreviewStatic::PrepareDisplay(int key, int level)
{
  // paintEvent compares sizes only, so without this a new page with the same fitted size would
  // show the old pixels.
  m_scaled = {};
  if (!m_image.IsValid())
    return;
  m_shown = GearImageToQImage(*m_image.GetImage());
  // A preview is always far below its page's size: with the preview key a
  // one-bit page is reduced to grey so that thin lines stay visible.
  m_smooth = key == kGearRenderPreview && level > 0;
  if (m_smooth && m_shown.depth() == 1)
    m_shown = m_shown.convertToFormat(QImage::Format_Grayscale8);
}

QRect CImagePreviewStatic::ImageRect() const
{
  if (m_shown.isNull())
    return {};
  // A 1000 by 2000 page in a 120 by 150 control becomes 75 by 150 and starts at x = 22.
  QSize size = m_shown.size().scaled(this->size(), Qt::KeepAspectRatio);
  // A very long, thin page can round to zero in one direction, and ImageRect would then count as
  // empty.
  size = size.expandedTo({1, 1});
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void CImagePreviewStatic::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  const QRect target = ImageRect();
  if (target.isEmpty())
    return;
  if (m_scaled.size() != target.size())
    m_scaled = m_shown.scaled(target.size(), Qt::IgnoreAspectRatio,
                              m_smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
  painter.drawImage(target.topLeft(), m_scaled);
}
