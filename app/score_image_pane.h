// The image pane: the top row of a split score window. It shows the scanned
// page images a score was recognised from, each drawn in the cell of its
// recognised page in the score pane below, so both rows show the same
// stretch of the strip and scroll together: the pane's own vertical scroll
// bar mirrors the score pane's, and moving either moves both. Pages without
// a scan show the workspace colour. At most three decoded scans are kept.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>

class CEMFDoc;
class CEMFView;
class QScrollBar;

class ScoreImagePane : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCachedScans = 3;

  /// scoreView: the score pane whose layout and scrolling the pane follows.
  ScoreImagePane(CEMFDoc& document, CEMFView* scoreView, QWidget* parent = nullptr);

  /// The scan of page index, decoded (null when the page has none).
  const QImage& Scan(int index);
  /// Drops the held scans (the pages' images changed) and repaints.
  void ForgetScans();
  /// Pages whose scans are held, for tests: -1 for a free place.
  std::array<int, kCachedScans> CachedPages() const;
  /// The pane's vertical scroll bar, at its right edge.
  QScrollBar* VerticalScrollBar() const { return m_scrollBar; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  /// A click shows its point in the Zoom Window, or zooms in Zoom mode.
  void mousePressEvent(QMouseEvent* event) override;
  /// Moves (buttons up or down) follow the score pane's hover: status bar
  /// position and the zoom window's mouse tracking.
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  struct CachedScan {
    int page = -1;
    int age = -1;
    QImage image;
  };

  /// The scroll bar takes the score pane's range, steps and position.
  void FollowScoreScrollBar();

  CEMFDoc& m_document;
  QScrollBar* m_scrollBar = nullptr;
  QPointer<CEMFView> m_scoreView;
  std::array<CachedScan, kCachedScans> m_cache;
  int m_clock = 0;
};
