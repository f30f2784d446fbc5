/*
 * Moves pixels between page images and Qt: they are converted to a QImage, painted or handed to
 * the clipboard there, and converted back. CGearImageDC remembers the attached image, the band's
 * top row and the size seen at Attach, and Detach needs all of these to write the band back, so
 * drawing reaches the image only then. The clipboard functions work inside Run, which files their
 * errors in the shared imaging state and returns the count, 0 meaning success. Rectangles exclude
 * right and bottom in Attach but include them in the clipboard functions.
 */
#include "imaging_ui/image_dc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <algorithm>

#include "imaging_ui/image_display.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/operations.h"

namespace {

QRgb PaletteRgb(uint32_t c)
{
  return qRgb(int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF);
}
// Drops the alpha byte of a QRgb: 0xFF102030 becomes 0x102030.
uint32_t ToRgb(QRgb c)
{
  return uint32_t(qRed(c)) << 16 | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c));
}

// Runs an operation that reports into a list, as the library calls do.
template <typename Operation>
int Run(Operation operation)
{
  kv::ImagingErrorList errors;
  operation(errors);
  // The count is read before the list is moved into the shared state, because a moved-from list
  // has no dependable content.
  const int count = errors.Count();
  kv::ImagingState().errors.Append(std::move(errors));
  CheckGearError(count, 0);
  return count;
}

}  // namespace

size_t CGearImageDC::RowBytes(const kv::Image& image, int n)
{
  return size_t(image.Stride()) * size_t(n == 0 ? image.Height() : n);
}

int CGearImageDC::Attach(CGearImage* image, const GearRect* rect)
{
  // An earlier attachment is written back first; otherwise its drawing would be lost when the
  // bitmap is replaced.
  Detach();
  if (!image || !image->IsValid())
    return 0;
  kv::Image& pixels = *image->GetImage();
  int32_t top = 0, bottom = pixels.Height();
  if (rect) {
    // The corners may come in either order. Left and right only decide whether rect touches the
    // image, since the band spans the full width. For top 30 and bottom -5 the band is rows 0 to
    // 29.
    top = std::max(std::min(rect->top, rect->bottom), 0);
    bottom = std::min(std::max(rect->top, rect->bottom), pixels.Height());
    const int32_t left = std::max(std::min(rect->left, rect->right), 0);
    const int32_t right = std::min(std::max(rect->left, rect->right), pixels.Width());
    if (right <= left || bottom <= top)
      return 0;
  }
  m_bitmap = QImage(pixels.Width(), bottom - top, QImage::Format_RGB32);
  if (m_bitmap.isNull())
    return 0;
  for (int32_t y = top; y < bottom; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(m_bitmap.scanLine(y - top));
    for (int32_t x = 0; x < pixels.Width(); ++x) out[x] = PaletteRgb(pixels.PixelRgb(x, y));
  }
  m_pImage = image;
  m_top = top;
  m_width = pixels.Width();
  m_height = pixels.Height();
  // Rows are stored bottom-up, so the band's last row comes first in memory. With height 100 and
  // bottom 30, the 70 stored rows below the band are skipped.
  m_pImageRows = pixels.Bits() + size_t(pixels.Height() - bottom) * size_t(pixels.Stride());
  m_nBytes = RowBytes(pixels, bottom - top);
  m_painter = std::make_unique<QPainter>(&m_bitmap);
  // Shifts the painter so that callers draw in image coordinates: image row top lands on bitmap
  // row 0.
  m_painter->translate(0, -top);
  return 1;
}

int CGearImageDC::Detach()
{
  if (m_painter) {
    // The painter must end before its bitmap is read and later replaced.
    m_painter->end();
    m_painter.reset();
    // The image object has to outlive the attachment, as it is consulted here. If its pixels were
    // released or took another size meanwhile, the band no longer fits and is dropped.
    if (m_pImage && m_pImage->IsValid() && m_pImage->GetImage()->Width() == m_width &&
        m_pImage->GetImage()->Height() == m_height) {
      kv::Image& pixels = *m_pImage->GetImage();
      // The whole band is written back, not just the pixels drawn on, so each distinct colour is
      // looked up once and remembered. Alpha is masked off to keep it from splitting one colour
      // into several keys.
      QHash<QRgb, uint32_t> nearest;
      for (int row = 0; row < m_bitmap.height(); ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(m_bitmap.constScanLine(row));
        for (int32_t x = 0; x < m_width; ++x) {
          const QRgb colour = in[x] & 0xFFFFFF;
          auto found = nearest.find(colour);
          if (found == nearest.end())
            found = nearest.insert(colour, kv::NearestPixelValue(pixels, ToRgb(colour)));
          pixels.SetPixel(x, m_top + row, found.value());
        }
      }
    }
  }
  m_bitmap = QImage();
  m_pImageRows = nullptr;
  m_nBytes = 0;
  m_pImage = nullptr;
  return 1;
}

int DrawLineOrDot(QPainter& painter, const int points[4], int width, const QColor& colour)
{
  painter.save();
  if (points[0] == points[2] && points[1] == points[3]) {
    const int x = points[0], y = points[1];
    // Width 5 at x 10 fills columns 8 to 12; width 4 fills 8 to 11, one more to the left of the
    // point than to the right.
    if (width >= 2)
      painter.fillRect(QRect(QPoint(x - width / 2, y - width / 2), QSize(width, width)), colour);
    else
      painter.fillRect(QRect(x, y, 1, 1), colour);
  } else {
    // A wide pen ends round, so that the segments of a brush stroke join
    // without notches; a thin line leaves its end point out.
    painter.setPen(QPen(colour, std::max(width, 1), Qt::SolidLine, width >= 2 ? Qt::RoundCap : Qt::FlatCap,
                        Qt::RoundJoin));
    painter.drawLine(points[0], points[1], points[2], points[3]);
  }
  painter.restore();
  return 1;
}

std::optional<kv::Image> QImageToGearImage(const QImage& source, kv::ImagingErrorList& errors)
{
  if (source.isNull()) {
    errors.Add(kv::imaging_error::kNoClipboardImage, "clipboard", "no image");
    return std::nullopt;
  }
  const bool mono = source.format() == QImage::Format_Mono || source.format() == QImage::Format_MonoLSB;
  const bool indexed =
      source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Grayscale8;
  const int depth = mono ? 1 : indexed ? 8 : 24;
  auto image = kv::Image::Create(source.width(), source.height(), depth, errors);
  if (!image)
    return std::nullopt;
  if (mono) {
    // Converting to Format_Mono brings both bit orders to the leftmost pixel in the high bit.
    const QImage bits = source.convertToFormat(QImage::Format_Mono);
    // The target has 0 as black, so the bits are flipped when colour 0 is the brighter one: 0x80
    // is then stored as 0x7F.
    const bool inverted = qGray(bits.color(0)) > qGray(bits.color(1));
    for (int y = 0; y < bits.height(); ++y) {
      const uchar* in = bits.constScanLine(y);
      uint8_t* out = image->Row(y);
      for (int i = 0; i < (bits.width() + 7) / 8; ++i) out[i] = inverted ? uint8_t(~in[i]) : in[i];
    }
    // Flipping also turns over the unused bits after the last pixel of a row, so they are cleared
    // again.
    image->ClearPadding();
  } else if (indexed) {
    const QImage bytes = source.convertToFormat(QImage::Format_Indexed8);
    QList<QRgb> table = bytes.colorTable();
    // Indexes are copied unchanged below, so the table must keep its order; entries past its end
    // become black.
    for (int i = 0; i < 256; ++i) image->Palette()[size_t(i)] = i < table.size() ? ToRgb(table[i]) : 0;
    for (int y = 0; y < bytes.height(); ++y)
      std::copy_n(bytes.constScanLine(y), bytes.width(), image->Row(y));
  } else {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
      const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < rgb.width(); ++x) image->SetPixel(x, y, ToRgb(in[x]));
    }
  }
  // Dots per metre become dots per inch, rounded to nearest: 3780 gives 96.012 and so 96.
  const int dpiX = int(source.dotsPerMeterX() * 0.0254 + 0.5);
  const int dpiY = int(source.dotsPerMeterY() * 0.0254 + 0.5);
  image->SetResolution(dpiX, dpiY);
  return image;
}

namespace {

QImage RegionOf(const kv::Image& image, const GearRect* rect, kv::ImagingErrorList& errors)
{
  // The crop works on a copy, so the page keeps its size. Both edges belong to rect, hence the +
  // 1: left 10 and right 19 are 10 columns. A failed crop gives a null QImage, which callers take
  // as nothing to copy.
  kv::Image part = image;
  if (rect && !kv::Crop(part, rect->left, rect->top, rect->right - rect->left + 1,
                        rect->bottom - rect->top + 1, errors))
    return {};
  return GearImageToQImage(part);
}

}  // namespace

int GearCopyToClipboard(CGearImage& image, const GearRect* rect)
{
  if (!image.IsValid())
    return -1;
  return Run([&](kv::ImagingErrorList& errors) {
    const QImage region = RegionOf(*image.GetImage(), rect, errors);
    if (!region.isNull())
      QGuiApplication::clipboard()->setImage(region);
  });
}

int GearCutToClipboard(CGearImage& image, const GearRect& rect)
{
  if (!image.IsValid())
    return -1;
  return Run([&](kv::ImagingErrorList& errors) {
    const QImage region = RegionOf(*image.GetImage(), &rect, errors);
    // Without a copy nothing is cleared, so the pixels are not lost.
    if (region.isNull())
      return;
    QGuiApplication::clipboard()->setImage(region);
    kv::Image& pixels = *image.GetImage();
    // White is matched to the page's own palette or depth once, then written to the part of rect
    // that lies on the page.
    const uint32_t white = kv::NearestPixelValue(pixels, 0xFFFFFF);
    for (int32_t y = std::max(rect.top, 0); y <= std::min(rect.bottom, pixels.Height() - 1); ++y)
      for (int32_t x = std::max(rect.left, 0); x <= std::min(rect.right, pixels.Width() - 1); ++x)
        pixels.SetPixel(x, y, white);
  });
}

int GearPasteFromClipboard(CGearImage& image)
{
  return Run([&](kv::ImagingErrorList& errors) {
    auto pasted = QImageToGearImage(QGuiApplication::clipboard()->image(), errors);
    // The image is replaced only after a successful conversion; on failure it keeps its pixels.
    if (pasted)
      image.Attach(std::move(*pasted));
  });
}

int GearIsClipboardImage(int* flag)
{
  const int has = QGuiApplication::clipboard()->image().isNull() ? 0 : 1;
  if (flag)
    *flag = has;
  return has;
}
