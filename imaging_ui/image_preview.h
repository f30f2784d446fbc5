// CImagePreviewStatic: a control that owns one page image and paints it
// fitted into itself, centred, on the button face. Used by the image dialogs
// and the Begin Recognition dialog.
//
// key, level and flag are the render mode of the display: key 2 reduces a
// one-bit page smoothly to grey below level percent (every caller passes 2,
// 50, 0).
#pragma once

#include <QImage>
#include <QWidget>

#include "imaging/gear_image.h"

class CImagePreviewStatic : public QWidget {
  Q_OBJECT
 public:
  explicit CImagePreviewStatic(QWidget* parent = nullptr);

  /// Releases the image held; with a path, loads that page of the file (a
  /// failure has been reported and leaves the control empty) and returns 1;
  /// 0 without a path.
  int SetImage(const char* path, int page, int key, int level, int flag);
  /// Shows a copy of image; 0 (the control empty) when it holds none.
  int SetImageScaled(const CGearImage& image, int key, int level, int flag);
  /// The same for a bare image, which stays the caller's.
  int SetImageFromHandle(const kv::Image* image, int key, int level, int flag);

  const CGearImage& Image() const { return m_image; }
  /// Where the image is drawn in the control (empty without an image).
  QRect ImageRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PrepareDisplay(int key, int level);

  CGearImage m_image;
  QImage m_shown;     // the image as drawn, before scaling
  QImage m_scaled;    // m_shown at the control's size
  bool m_smooth = false;
};
