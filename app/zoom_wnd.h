// CZoomWnd: the one floating "Zoom Window" of the program. It shows a
// magnified piece of the page image (source "TIFF") or of the score
// (source "VAV") around a point chosen in a score window, at one, two or
// three times that window's zoom. The window draws nothing itself: the most
// recent of its source views paints it (CEMFView::PaintZoomWindow).
//
// Flags: bits 0-7 magnification (1, 2 = twice, 4 = three times), bits 8-15
// source (0x100 page image, 0x200 score; 0x8000 skip the next refresh),
// bits 16-23 mouse mode (0x10000 track, 0x20000 click).
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "imaging/gear_image.h"

struct ZOOMWNDMODE {
  uint32_t mask;
  uint32_t bits;
  uint16_t systemCommand;
  uint16_t textId;
  uint16_t menuCommand;  // 0: none
};

class CZoomWnd : public QWidget {
  Q_OBJECT
 public:
  static constexpr uint32_t kDefaultFlags = 65796;  // Image, normal, Mouse Track
  static constexpr uint32_t kImageSource = 0x100;
  static constexpr uint32_t kScoreSource = 0x200;
  static constexpr uint32_t kSkipRefresh = 0x8000;
  static constexpr uint32_t kMouseTrack = 0x10000;
  static constexpr uint32_t kMouseClick = 0x20000;
  static constexpr int kSourceSlots = 8;
  static constexpr int kModeCount = 10;
  static const std::array<ZOOMWNDMODE, kModeCount> kModes;

  explicit CZoomWnd(QWidget* owner);
  ~CZoomWnd() override;

  int AddSourceView(QWidget* view);
  int RemoveSourceView(QWidget* view);
  int SetSourceView(QWidget* view);
  int CountSourceViews() const;
  QWidget* FirstSourceView() const;
  static int FindModeByCommand(int command);
  int SetMode(int index);
  uint32_t IsModeSet(int index) const;
  int GetZoomFactor() const;
  /// Loads page of the file when the name (ignoring case), the page or the
  /// image's validity differ; 1 when a new image was loaded. An empty name
  /// drops the image.
  int SetImageFile(const std::string& name, int page);
  /// Repaints around a new point (null: the old one); 1 when repainted.
  int Refresh(const QPoint* point, int value, bool erase);

  /// Keeps the flags and the window's rectangle for the next run.
  void SavePlacement();
  uint32_t Flags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  QPoint ZoomPoint() const { return m_point; }
  int RefreshValue() const { return m_refreshValue; }
  const CGearImage& PageImage() const { return m_image; }
  /// The page image as a picture, made once per loaded image.
  const QImage& PagePicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The keyboard goes back to the main window when this window has it, so
  // that tool letters, Space and Comma reach the score.
  void GiveFocusBack();

  std::array<QPointer<QWidget>, kSourceSlots> m_views;
  uint32_t m_flags = kDefaultFlags;
  std::string m_imageName;
  int m_imagePage = 0;
  CGearImage m_image;
  QImage m_picture;
  QPoint m_point;
  int m_refreshValue = 0;
};

/// Creates the program's zoom window once, hidden, owned by the main frame;
/// the window (null when there is no main frame).
CZoomWnd* ZoomWndCreate();
/// The zoom window when it exists.
CZoomWnd* ZoomWnd();
/// Keeps the zoom window's modes and place for the next run (at the end of
/// the program), when it exists.
void SaveZoomWndPlacement();
