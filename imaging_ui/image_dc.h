// Drawing into a page image with QPainter: CGearImageDC copies a band of
// full-width image rows into a paintable QImage, lets ordinary drawing change
// it in image coordinates, and copies it back on Detach (or destruction).
// Also the clipboard operations of page images and DrawLineOrDot.
//
// Type mapping: m_bitmap is the paintable band (a 32-bit QImage; a one-bit
// band goes back by luminance, 4 and 8 bits to the nearest palette colour);
// m_pImageRows points at the band's first stored row (its bottom row) in
// the image's pixel memory; m_nBytes is the band's byte count there.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <memory>
#include <optional>

#include "imaging/gear_image.h"

class CGearImageDC {
 public:
  CGearImageDC() = default;
  ~CGearImageDC() { Detach(); }
  CGearImageDC(const CGearImageDC&) = delete;
  CGearImageDC& operator=(const CGearImageDC&) = delete;

  /// 1 when the painter is ready for the rows of rect (normalised and
  /// clipped to the image; null = the whole image); 0 when there is no
  /// image or nothing of rect lies on it.
  int Attach(CGearImage* image, const GearRect* rect);
  /// Copies the band back into the image (while it still has the size it
  /// had) and ends the painter; always 1.
  int Detach();
  /// The painter, in image coordinates; null when not attached.
  QPainter* Painter() { return m_painter.get(); }

  /// Bytes of n stored rows of image (n = 0: all rows).
  static size_t RowBytes(const kv::Image& image, int n);

  QImage m_bitmap;
  const uint8_t* m_pImageRows = nullptr;
  size_t m_nBytes = 0;
  CGearImage* m_pImage = nullptr;

 private:
  std::unique_ptr<QPainter> m_painter;
  int32_t m_top = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

/// Draws a line of width and colour between points {x1, y1, x2, y2}; equal
/// points fill the square {x - width/2, y - width/2, x + width - width/2,
/// y + width - width/2} for width 2 or more, else set the one pixel.
/// Returns 1.
int DrawLineOrDot(QPainter& painter, const int points[4], int width, const QColor& colour);

/// A QImage as a kv::Image: one-bit formats stay one bit (0 = black),
/// grey and indexed images become 8 bits, everything else 24 bits.
std::optional<kv::Image> QImageToGearImage(const QImage& source, kv::ImagingErrorList& errors);

/// Copies the inclusive rectangle (null = whole image) to the clipboard.
int GearCopyToClipboard(CGearImage& image, const GearRect* rect);
/// Copies the rectangle and clears it to white in the image.
int GearCutToClipboard(CGearImage& image, const GearRect& rect);
/// Replaces image with the clipboard's image; an error when it holds none.
int GearPasteFromClipboard(CGearImage& image);
/// Non-zero when the clipboard holds an image.
int GearIsClipboardImage(int* flag);
