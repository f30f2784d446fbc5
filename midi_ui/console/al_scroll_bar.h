// The consoles' slider: a background over the whole control and a thumb that
// moves along a track inside it. A press beside the thumb steps one line
// towards the pointer at once, again after 7 and then 3 ticks of 5 ms, and
// then on every tick for as long as the button is held and the thumb has
// not reached the pointer; the steps pause while the pointer is outside
// the control and go on when it comes back. A drag of the thumb reports
// its position as it goes and once more when released. The wheel is left
// to the parent, so that wheeling over a strip scrolls the strip panel.
//
// It keeps the scroll bar's value, range, signals and actions, so owners
// treat it as a scroll bar: a line step is the action SliderSingleStepAdd
// or SliderSingleStepSub.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QPixmap>
#include <QScrollBar>

class CALScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  /// Milliseconds of one repeat tick; ticks before the first repeat.
  static constexpr int kTickMs = 5;
  static constexpr int kFirstInterval = 7;

  explicit CALScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  /// Pictures of the background and the thumb (null: drawn plainly), and
  /// the track's margins inside the control.
  void SetPictures(const QPixmap& background, const QPixmap& thumb);
  void SetTrackMargins(int start, int end);
  /// The colour under the background.
  void SetBackgroundColor(const QColor& color) { m_background = color; }

  /// The track the thumb moves along and the thumb where it is now.
  QRect TrackRect() const;
  QRect ThumbRect() const;
  /// The thumb's leading coordinate for a position, and the position that
  /// a thumb starting at a coordinate stands for.
  int ThumbStartFor(int position) const;
  int PositionFor(int thumbStart) const;
  /// Whether line steps are repeating (the button is held beside the thumb).
  bool Repeating() const { return m_repeat.isActive(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int ThumbLength() const;
  int Along(const QPoint& point) const;
  /// One line step towards the pointer while the thumb has not reached it.
  void RepeatStep();
  void StopRepeat();

  QPixmap m_backgroundPicture;
  QPixmap m_thumbPicture;
  QColor m_background;
  int m_marginStart = 3;
  int m_marginEnd = 3;
  // Dragging: the pointer's distance from the thumb's leading edge.
  bool m_dragging = false;
  int m_dragOffset = 0;
  int m_dragThumbStart = 0;
  // Repeating: direction, pointer, ticks.
  QBasicTimer m_repeat;
  bool m_towardsMinimum = false;
  bool m_pointerInside = true;
  QPoint m_pointer;
  int m_ticks = 0;
  int m_interval = kFirstInterval;
};
