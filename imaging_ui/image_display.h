// The display half of a page image: zoom, scrolling, fit to window, the
// colours of one-bit pages, smooth reduction at low zoom, mapping between
// window (device) and image coordinates, drawing with QPainter and printing
// through QPrinter. One GearImageDisplay per window showing an image; it
// reads the image of its CGearImage and never changes it.
//
// Coordinates: device points are window client pixels; image points are
// pixels of the image, x from the left and y from the top. The scroll
// position is in zoomed pixels (0 .. zoomed size - device size).
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include "imaging/gear_image.h"

class QPrinter;

/// Scroll ranges and positions: horizontal minimum, maximum, position, one
/// value not used, then the same vertically.
struct GearScrollInfo {
  int32_t hMin = 0, hMax = 0, hPos = 0, hUnused = 0;
  int32_t vMin = 0, vMax = 0, vPos = 0, vUnused = 0;
};

/// Scroll codes of a window's scroll message.
enum GearScrollCode {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollThumbPosition = 4,
  kScrollThumbTrack = 5,
  kScrollTop = 6,
  kScrollBottom = 7,
};

/// Display flags: the default centres an image smaller than the window on a
/// grey background; kGearDisplayOverlay (a page behind a score, a floating
/// selection) draws at the top-left corner and leaves the background alone.
constexpr uint32_t kGearDisplayDefault = 0x8080;
constexpr uint32_t kGearDisplayOverlay = 0x202;

/// Render mode keys: 1 for page views, 2 for previews; with either, one-bit
/// pages shown below `level` percent are reduced smoothly to grey.
constexpr int kGearRenderView = 1;
constexpr int kGearRenderPreview = 2;

/// A one-bit or deeper kv::Image as a QImage (one-bit pages with the given
/// colours for 0 and 1 bits).
QImage GearImageToQImage(const kv::Image& image, QRgb ink = qRgb(0, 0, 0), QRgb paper = qRgb(255, 255, 255));

class GearImageDisplay {
 public:
  explicit GearImageDisplay(const CGearImage& image) : m_image(image) {}

  /// Call when the image's pixels or size changed.
  void ImageChanged();

  /// Zoom in percent of the image's pixels (100 = one image pixel per device
  /// pixel); ends fit-to-window. -1 when percent is not positive.
  int SetDisplayZoom(double percent);
  double Zoom() const { return m_zoom; }
  void SetDefaultDisplayFlags() { m_flags = kGearDisplayDefault; }
  void SetDisplayFlags(uint32_t flags) { m_flags = flags; }
  /// Fit to window: value != 0 makes the zoom follow the device rectangle.
  int SetDisplayValue8(int value);
  bool FitToWindow() const { return m_fit; }
  /// The device rectangle (inclusive); -1 and no change unless it has a
  /// positive width and height.
  int SetDisplayDeviceRect(const GearRect& rect);
  int GetDisplayDeviceRect(GearRect* out) const;
  /// The part of the image being displayed (inclusive image coordinates).
  int GetDisplayImageRect(GearRect* out) const;
  /// Follows a change of the window size (fit and scroll limits).
  int UpdateWindowLayout();

  int GetDisplayScrollInfo(GearScrollInfo* info) const;
  int DisplayScrollTo(int32_t x, int32_t y);
  /// bar 0 horizontal, 1 vertical; code and position of a scroll message.
  int DisplayScroll(int bar, int code, int position);
  /// Zooms and scrolls so that rect (image coordinates, right and bottom
  /// exclusive) fills the window.
  int ShowRect(const GearRect& rect);

  /// Window point to image point, in place.
  int PointToImage(QPoint& point) const;
  /// Window rectangle to image rectangle (both points), in place.
  int RectToImage(GearRect& rect) const;
  int RectToWindow(GearRect& rect) const;

  /// Colours of a one-bit page: on with a colour shows 0 bits in it.
  int SetDisplayColorsRGB(int on, int32_t modeRgb, int32_t setRgb, int value);
  /// Smooth reduction: key 1 or 2 turn it on below level percent.
  int SetRenderMode(int key, int level, bool flag);
  /// Transparent (SRCAND: white lets the background through) or opaque.
  void SetTransparent(bool transparent) { m_transparent = transparent; }

  /// Paints the visible part of the image into the device rectangle.
  int Draw(QPainter& painter) const;
  /// Prints the image on the printer's current page at the image's
  /// resolution (300 dpi when it states none), shrunk to fit the page.
  int Print(QPrinter& printer) const;
  /// The same into a painter already open on a page of deviceDpi.
  int Print(QPainter& painter, int deviceDpi) const;

 private:
  QPoint Origin() const;  // device position of image pixel (0, 0)
  QSize ZoomedSize() const;
  void ClampScroll();
  const QImage& Source() const;

  const CGearImage& m_image;
  double m_zoom = 1.0;
  bool m_fit = false;
  uint32_t m_flags = kGearDisplayDefault;
  QRect m_device;
  QPoint m_scroll;
  QRgb m_ink = qRgb(0, 0, 0);
  QRgb m_paper = qRgb(255, 255, 255);
  int m_renderKey = 0;
  int m_renderLevel = 0;
  bool m_transparent = false;
  mutable QImage m_cache;
  mutable QImage m_scaledCache;
  mutable double m_scaledZoom = 0;
};

/// Render mode of a display: key 1 (page views, level 90) or 2 (previews,
/// level 50) turns on smooth reduction below level percent; other keys turn
/// it off. flag is not used.
inline int GearSetRenderMode(GearImageDisplay& display, int key, int level, bool flag)
{
  return display.SetRenderMode(key, level, flag);
}

/// Raster operation of a display: transparent (AND, white lets the
/// background through) for transparent selections, else opaque.
inline void GearSetDisplayRop(GearImageDisplay& display, bool transparent)
{
  display.SetTransparent(transparent);
}
