// CEMFView: the window of a score document. It shows every page of every
// part one under another (parts in order, pages in order) at one of the
// twelve zoom levels shared with the image view, painted through an
// off-screen image, with scroll bars over the whole strip.
//
// Scroll bars hold at most 32767 positions: a strip larger than that is
// scrolled in units of several pixels, while the view keeps its origin to
// the pixel so that both ends are reached exactly.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <cstdint>
#include <iterator>
#include <vector>

#include "notation/page_painting.h"
#include "notation/ratio.h"
#include "platform/qt/document.h"

class CEMFDoc;

/// One scroll axis: the zoomed strip length against the window's, in
/// pixels, and the scroll bar positions that stand for it.
struct ScrollAxis {
  static constexpr int64_t kMaxPositions = 32767;

  int64_t extent = 0;  // zoomed strip length
  int64_t client = 0;  // window length
  int64_t origin = 0;  // first strip pixel shown
  int64_t unit = 1;    // pixels per scroll bar position

  /// New lengths; the origin is kept within the new range.
  void SetSize(int64_t newExtent, int64_t newClient);
  /// The largest origin (0 when the strip fits).
  int64_t Range() const { return extent > client ? extent - client : 0; }
  /// The scroll bar's maximum position.
  int MaxPosition() const;
  int Position() const;
  /// The origin for a scroll bar position.
  void SetPosition(int64_t position);
  /// Moves the origin by delta pixels, clamped; the pixels moved.
  int64_t ScrollBy(int64_t delta);
};

class CEMFView : public QAbstractScrollArea, public kv::View {
  Q_OBJECT
 public:
  static constexpr int kZoomPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
  static constexpr int kZoomCount = int(std::size(kZoomPercents));
  static constexpr int kFirstZoomCommand = 270;  // 270..281: the zoom table
  static constexpr int kZoomInCommand = 33600;
  static constexpr int kZoomOutCommand = 33601;
  static constexpr int kPageGap = 200;   // page units between pages
  static constexpr int kFrameWidth = 3;  // pixels of frame and shadow

  explicit CEMFView(CEMFDoc& document, QWidget* parent = nullptr);
  ~CEMFView() override;

  int ViewKind() const override { return 1; }
  void OnUpdate(kv::View* sender, int hint, void* object) override;

  CEMFDoc& Document() const { return m_document; }

  int ZoomIndex() const { return m_nZoomIndex; }
  int ZoomPercent() const { return kZoomPercents[m_nZoomIndex]; }
  /// Sets the zoom (clamped to the table) and stores it as the last zoom.
  void SetZoomIndex(int index);

  /// The zoomed strip size in pixels.
  QSize DocumentExtent() const { return {int(m_x.extent), int(m_y.extent)}; }
  /// The strip pixel shown at the window's top-left.
  QPoint ScrollOrigin() const { return {int(m_x.origin), int(m_y.origin)}; }
  /// Scrolls by pixels, clamped at both ends.
  void ScrollByPixels(int dx, int dy);
  /// Scrolls so that a strip pixel shows at the window's top-left.
  void ScrollToDocPoint(int x, int y);
  /// The index (all parts' pages in order) of the page whose cell holds a
  /// window point; -1 past the last page. The cell of a page includes half
  /// the gap on either side.
  int PageAtPoint(QPoint windowPoint) const;
  /// Where page index is drawn in the strip (zoomed pixels).
  QRect PageRect(int index) const;
  /// Scrolls page index to the top of the window.
  void ScrollToPage(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct PageCell {
    PageRef ref;
    int64_t top = 0;     // cell start in the strip
    int64_t height = 0;  // cell length: zoomed page height and gap
    QRect page;          // the page as drawn in the strip
  };

  void RegisterCommands();
  /// Lays the strip out again at the zoom; keeps the window's middle
  /// strip point (as a fraction) in the middle.
  void Relayout();
  void UpdateScrollBars();
  void PaintPage(QImage& target, const PageCell& cell);

  CEMFDoc& m_document;
  int m_nZoomIndex = 6;
  CRatio m_zoom{25, 100};
  std::vector<PageCell> m_cells;
  ScrollAxis m_x;
  ScrollAxis m_y;
  bool m_syncingScrollBars = false;
  QImage m_offscreen;
};
