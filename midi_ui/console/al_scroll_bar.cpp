/*
 * Draws and drives a scroll bar by its own geometry while the base class keeps value, range and
 * signals. TrackRect and ThumbLength give the travel, ThumbStartFor and PositionFor convert
 * between positions and pixels along it, and painting and hit-testing share ThumbRect. A left
 * press starts either a drag, which sets the slider position from the pointer, or a timed repeat
 * of line steps; release, disabling or loss of the active window ends both.
 */
#include "midi_ui/console/al_scroll_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

CALScrollBar::CALScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
  // Qt then does not erase the background first, so paintEvent has to fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  // No scroll-here menu: the parent's menu, if any.
  setContextMenuPolicy(Qt::NoContextMenu);
}

void CALScrollBar::SetPictures(const QPixmap& background, const QPixmap& thumb)
{
  m_backgroundPicture = background;
  m_thumbPicture = thumb;
  update();
}

void CALScrollBar::SetTrackMargins(int start, int end)
{
  m_marginStart = std::max(start, 0);
  m_marginEnd = std::max(end, 0);
  update();
}

QSize CALScrollBar::sizeHint() const
{
  return orientation() == Qt::Horizontal ? QSize(80, 14) : QSize(14, 80);
}

QRect CALScrollBar::TrackRect() const
{
  // A control smaller than its two margins gets a track of length 0, not a negative one.
  if (orientation() == Qt::Horizontal)
    return QRect(m_marginStart, 0, std::max(width() - m_marginStart - m_marginEnd, 0), height());
  return QRect(0, m_marginStart, width(), std::max(height() - m_marginStart - m_marginEnd, 0));
}

int CALScrollBar::ThumbLength() const
{
  // The length comes from the picture, or else from the control's thickness with a minimum of 6.
  // Capping it at the track keeps the travel from going below 0.
  const bool horizontal = orientation() == Qt::Horizontal;
  const QRect track = TrackRect();
  const int trackLength = horizontal ? track.width() : track.height();
  int length = 0;
  if (!m_thumbPicture.isNull())
    length = horizontal ? m_thumbPicture.width() : m_thumbPicture.height();
  else
    length = std::max(horizontal ? height() : width(), 6);
  return std::min(length, trackLength);
}

int CALScrollBar::ThumbStartFor(int position) const
{
  // Scales the position onto the travel and rounds to the nearest pixel. With a track of 100
  // starting at 3, a thumb of 20 and a range of 0 to 127, the travel is 80 and position 64 gives 3
  // + 40 = 43.
  const bool horizontal = orientation() == Qt::Horizontal;
  const QRect track = TrackRect();
  const int start = horizontal ? track.left() : track.top();
  const int travel = (horizontal ? track.width() : track.height()) - ThumbLength();
  // An empty range keeps the thumb in the middle of its travel.
  int thumb = start + travel / 2;
  if (maximum() > minimum())
    thumb = start + int(std::floor(double(travel) * double(position - minimum()) / double(maximum() - minimum()) + 0.5));
  return std::clamp(thumb, start, start + std::max(travel, 0));
}

int CALScrollBar::PositionFor(int thumbStart) const
{
  // The inverse of ThumbStartFor: in its example, a thumb at 43 gives 40 * 127 / 80 + 0.5 = 64.
  // When the range has more positions than the travel has pixels, several positions share a pixel
  // and the round trip need not return the same one.
  const bool horizontal = orientation() == Qt::Horizontal;
  const QRect track = TrackRect();
  const int start = horizontal ? track.left() : track.top();
  const int travel = (horizontal ? track.width() : track.height()) - ThumbLength();
  // Without a range or any travel the division has no meaning, so the minimum stands.
  if (maximum() <= minimum() || travel <= 0)
    return minimum();
  const int position = minimum() + int(std::floor(double(thumbStart - start) * double(maximum() - minimum()) /
                                                      double(travel) +
                                                  0.5));
  return std::clamp(position, minimum(), maximum());
}

QRect CALScrollBar::ThumbRect() const
{
  // During a drag the thumb follows the pointer's pixel rather than the rounded position, so a
  // short range does not make it jump from stop to stop.
  const int start = m_dragging ? m_dragThumbStart : ThumbStartFor(sliderPosition());
  if (orientation() == Qt::Horizontal)
    return QRect(start, 0, ThumbLength(), height());
  return QRect(0, start, width(), ThumbLength());
}

int CALScrollBar::Along(const QPoint& point) const
{
  return orientation() == Qt::Horizontal ? point.x() : point.y();
}

void CALScrollBar::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  const QRect whole = rect();
  painter.fillRect(whole, m_background.isValid() ? m_background : palette().color(QPalette::Button));
  const bool horizontal = orientation() == Qt::Horizontal;
  const QRect track = TrackRect();
  if (!m_backgroundPicture.isNull()) {
    // The picture is stretched to the control, margins included; the margins limit only the thumb.
    painter.drawPixmap(whole, m_backgroundPicture);
  } else {
    // A sunken groove along the middle of the track.
    const int thickness = 4;
    const QRect groove = horizontal ? QRect(track.left(), (height() - thickness) / 2, track.width(), thickness)
                                    : QRect((width() - thickness) / 2, track.top(), thickness, track.height());
    painter.fillRect(groove, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Dark));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(groove.bottomLeft(), groove.bottomRight());
  }
  const QRect thumb = ThumbRect();
  if (!m_thumbPicture.isNull()) {
    painter.drawPixmap(thumb, m_thumbPicture);
    return;
  }
  // A raised knob, greyed when disabled.
  const QRect knob = thumb.adjusted(0, 1, -1, -2);
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  // A lighter() factor below 100 darkens, so the knob dims slightly while it is held.
  painter.fillRect(knob, palette().color(group, QPalette::Button).lighter(isSliderDown() ? 95 : 110));
  painter.setPen(palette().color(group, QPalette::Light));
  painter.drawLine(knob.topLeft(), knob.topRight());
  painter.drawLine(knob.topLeft(), knob.bottomLeft());
  painter.setPen(palette().color(group, QPalette::Shadow));
  painter.drawLine(knob.bottomLeft(), knob.bottomRight());
  painter.drawLine(knob.topRight(), knob.bottomRight());
  // A mark across the knob's middle.
  painter.setPen(palette().color(group, QPalette::Dark));
  if (horizontal)
    painter.drawLine(knob.center().x(), knob.top() + 2, knob.center().x(), knob.bottom() - 2);
  else
    painter.drawLine(knob.left() + 2, knob.center().y(), knob.right() - 2, knob.center().y());
}

void CALScrollBar::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    event->ignore();
    return;
  }
  event->accept();
  const QPoint point = event->position().toPoint();
  const QRect thumb = ThumbRect();
  const int thumbStart = orientation() == Qt::Horizontal ? thumb.left() : thumb.top();
  if (thumb.contains(point)) {
    m_dragging = true;
    // Remembering where the thumb was gripped keeps it from jumping under the pointer: gripped at
    // 50 with its start at 43, it stays 7 behind.
    m_dragOffset = Along(point) - thumbStart;
    m_dragThumbStart = thumbStart;
    setSliderDown(true);
    update();
    return;
  }
  // Beside the thumb: one line step now, more while the button is held.
  m_pointer = point;
  m_pointerInside = true;
  m_ticks = 0;
  m_interval = kFirstInterval;
  // The direction is fixed at the press; moving the pointer across the thumb later does not
  // reverse the steps.
  m_towardsMinimum = Along(point) < thumbStart;
  m_repeat.start(kTickMs, this);
  triggerAction(m_towardsMinimum ? SliderSingleStepSub : SliderSingleStepAdd);
}

void CALScrollBar::mouseDoubleClickEvent(QMouseEvent* event)
{
  // Fast clicks all count.
  mousePressEvent(event);
}

void CALScrollBar::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if (m_repeat.isActive()) {
    m_pointer = point;
    m_pointerInside = rect().contains(point);
  }
  if (!m_dragging)
    return;
  const QRect track = TrackRect();
  const bool horizontal = orientation() == Qt::Horizontal;
  const int start = horizontal ? track.left() : track.top();
  const int travel = std::max((horizontal ? track.width() : track.height()) - ThumbLength(), 0);
  // The thumb stops at the track's ends even when the pointer goes beyond them.
  const int thumbStart = std::clamp(Along(point) - m_dragOffset, start, start + travel);
  if (thumbStart != m_dragThumbStart) {
    m_dragThumbStart = thumbStart;
    update();
  }
  const int position = PositionFor(thumbStart);
  // Several pixels can stand for one position, so owners hear only of real changes.
  if (position != sliderPosition())
    setSliderPosition(position);
}

void CALScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton)
    return;
  StopRepeat();
  if (!m_dragging)
    return;
  // This last move needs m_dragging still set, or it would return early. Clearing the flag
  // afterwards lets the thumb settle on the pixel of its rounded position.
  mouseMoveEvent(event);
  m_dragging = false;
  setSliderDown(false);
  update();
}

bool CALScrollBar::event(QEvent* event)
{
  // The scroll bar takes wheel turns before any handler: leave them to the
  // parent.
  if (event->type() == QEvent::Wheel) {
    event->ignore();
    return false;
  }
  return QScrollBar::event(event);
}

void CALScrollBar::timerEvent(QTimerEvent* event)
{
  // While repeating every tick counts, whichever timer sent it.
  if (!m_repeat.isActive()) {
    // The base class has timers of its own, which still need handling when no repeat runs.
    QScrollBar::timerEvent(event);
    return;
  }
  RepeatStep();
}

void CALScrollBar::RepeatStep()
{
  // The tick count freezes as well, so a wait goes on where it stopped when the pointer returns.
  if (!m_pointerInside)
    return;
  if (++m_ticks < m_interval)
    return;
  m_ticks = 0;
  // The wait shrinks from 7 to 3 (7 - 4), then to 1 (3 - 2), and the lower bound holds it there:
  // 35 ms, 15 ms, then 5 ms between steps.
  m_interval = std::max(m_interval - (m_interval + 1) / 2, 1);
  // Measured afresh because each step moves the thumb. Reaching the pointer does not stop the
  // timer, so steps resume if the pointer moves further the same way.
  const QRect thumb = ThumbRect();
  const bool horizontal = orientation() == Qt::Horizontal;
  const int along = Along(m_pointer);
  if (m_towardsMinimum) {
    if (along < (horizontal ? thumb.left() : thumb.top()))
      triggerAction(SliderSingleStepSub);
  } else if (along > (horizontal ? thumb.left() : thumb.bottom())) {
    triggerAction(SliderSingleStepAdd);
  }
}

void CALScrollBar::StopRepeat()
{
  m_repeat.stop();
}

void CALScrollBar::changeEvent(QEvent* event)
{
  // Disabling or leaving the window ends a repeat and a drag.
  if (event->type() == QEvent::EnabledChange || (event->type() == QEvent::ActivationChange && !isActiveWindow())) {
    // The button's release may not reach the control after this, so the state is cleared here.
    StopRepeat();
    if (m_dragging) {
      m_dragging = false;
      setSliderDown(false);
    }
    if (QWidget::mouseGrabber() == this)
      releaseMouse();
  }
  QScrollBar::changeEvent(event);
}
