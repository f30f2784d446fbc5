/*
 * Paints buttons from picture sets indexed by state and falls back to a drawn lamp when no picture
 * fits. PictureToDraw makes that choice for paintEvent from the state, the enabled flag and
 * ShownPressed, which the toggle button overrides to count its checked state. A separate function
 * renders transport symbols into pixmaps that can serve as such pictures.
 */
#include "midi_ui/console/bitmap_buttons.h"

#include <QPainter>
#include <algorithm>

CBitmapPushButton::CBitmapPushButton(QWidget* parent) : QAbstractButton(parent)
{
  setFocusPolicy(Qt::NoFocus);
}

void CBitmapPushButton::SetPictures(int state, const QPixmap& normal, const QPixmap& pressed)
{
  if (state < 0)
    return;
  // Growing the list leaves skipped states with null pictures: setting state 2 first creates 0 and
  // 1 empty, and these draw as lamps.
  if (size_t(state) >= m_pictures.size())
    m_pictures.resize(size_t(state) + 1);
  m_pictures[size_t(state)].normal = normal;
  m_pictures[size_t(state)].pressed = pressed;
  update();
}

void CBitmapPushButton::SetDisabledPicture(int state, const QPixmap& picture)
{
  if (state < 0)
    return;
  if (size_t(state) >= m_pictures.size())
    m_pictures.resize(size_t(state) + 1);
  m_pictures[size_t(state)].disabled = picture;
  update();
}

const QPixmap* CBitmapPushButton::PictureToDraw() const
{
  const auto at = [this](int state) -> const Pictures* {
    return size_t(state) < m_pictures.size() ? &m_pictures[size_t(state)] : nullptr;
  };
  const Pictures* set = at(m_state);
  // A toggle button shows whether it is toggled, enabled or not.
  if (!isEnabled() && !isCheckable()) {
    // A disabled push button tries its own state's disabled picture, then that of state 0, and at
    // last the ordinary pictures below.
    if (set && !set->disabled.isNull())
      return &set->disabled;
    if (const Pictures* first = at(0); first && !first->disabled.isNull())
      return &first->disabled;
  }
  if (!set)
    return nullptr;
  const QPixmap& picture = ShownPressed() ? set->pressed : set->normal;
  // A missing pressed picture does not fall back to the normal one; null makes paintEvent draw the
  // lamp.
  return picture.isNull() ? nullptr : &picture;
}

void CBitmapPushButton::SetState(int state)
{
  if (state == m_state || state < 0 || state > kLastState)
    return;
  m_state = state;
  update();
}

void CBitmapPushButton::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  const bool pressed = ShownPressed();
  if (const QPixmap* picture = PictureToDraw()) {
    // The picture is stretched to the button's size.
    painter.drawPixmap(rect(), *picture);
    return;
  }
  // A lamp: sunken frame, lit in the lamp colour when pressed.
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF lamp = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  // The unlit lamp is the same colour at 1/3.5 of its brightness.
  QColor fill = pressed ? m_lamp : m_lamp.darker(350);
  if (!isEnabled())
    fill = fill.lighter(150);
  painter.setPen(QPen(palette().color(QPalette::Dark), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(lamp, 2, 2);
  if (pressed) {
    painter.setPen(Qt::NoPen);
    // A translucent white spot in the upper left makes the lit lamp shine.
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawEllipse(QRectF(lamp.left() + 2, lamp.top() + 2, lamp.width() / 3, lamp.height() / 3));
  }
}

CBitmapToggleButton::CBitmapToggleButton(QWidget* parent) : CBitmapPushButton(parent)
{
  // Being checkable also makes PictureToDraw skip the disabled pictures.
  setCheckable(true);
}

QPixmap TransportPicture(TransportSymbol symbol, QSize size, const QColor& lit, bool pressed)
{
  QPixmap picture(size);
  // A new pixmap's content is undefined, and the rounded corners must stay clear.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // A raised key, sunken while pressed.
  const QRectF key = QRectF(picture.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor face(200, 200, 196);
  painter.setPen(QPen(pressed ? QColor(90, 90, 90) : QColor(250, 250, 250), 1));
  painter.setBrush(pressed ? face.darker(112) : face);
  painter.drawRoundedRect(key, 2, 2);
  // The bottom edge takes the opposite shade to the outline, which turns the raised look into a
  // sunken one.
  painter.setPen(QPen(pressed ? QColor(250, 250, 250) : QColor(90, 90, 90), 1));
  painter.drawLine(key.bottomLeft() + QPointF(2, 0), key.bottomRight() - QPointF(2, 0));

  // An invalid colour selects the plain dark symbol without an outline; a valid one gets a darker
  // rim.
  const QColor ink = lit.isValid() ? lit : QColor(60, 60, 60);
  painter.setPen(lit.isValid() ? QPen(ink.darker(160), 1) : Qt::NoPen);
  painter.setBrush(ink);
  // The symbol's square follows the shorter side: 24 by 20 gives 20 * 0.45 = 9.
  const qreal side = std::min(size.width(), size.height()) * 0.45;
  // The symbol shifts by one pixel with the pressed key.
  const QPointF centre = key.center() + (pressed ? QPointF(1, 1) : QPointF(0, 0));
  const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
  switch (symbol) {
    case TransportSymbol::Rewind: {
      // The bar takes a fifth of the box, and the arrow's tip touches its right edge.
      painter.drawRect(QRectF(box.left(), box.top(), side / 5, side));
      const QPointF arrow[] = {{box.right(), box.top()}, {box.right(), box.bottom()}, {box.left() + side / 5, centre.y()}};
      painter.drawPolygon(arrow, 3);
      break;
    }
    case TransportSymbol::Stop:
      painter.drawRect(box.adjusted(side / 10, side / 10, -side / 10, -side / 10));
      break;
    case TransportSymbol::Play: {
      const QPointF arrow[] = {{box.left() + side / 8, box.top()}, {box.left() + side / 8, box.bottom()}, {box.right(), centre.y()}};
      painter.drawPolygon(arrow, 3);
      break;
    }
    case TransportSymbol::Pause:
      // Bars and gap are each a quarter of the side: for a side of 8 the bars cover 1 to 3 and 5
      // to 7.
      painter.drawRect(QRectF(box.left() + side / 8, box.top(), side / 4, side));
      painter.drawRect(QRectF(box.right() - side / 8 - side / 4, box.top(), side / 4, side));
      break;
  }
  return picture;
}
