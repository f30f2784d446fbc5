#include "midi_ui/console/bitmap_buttons.h"

#include <QPainter>

CBitmapPushButton::CBitmapPushButton(QWidget* parent) : QAbstractButton(parent)
{
  setFocusPolicy(Qt::NoFocus);
}

void CBitmapPushButton::SetPictures(int state, const QPixmap& normal, const QPixmap& pressed)
{
  if (state < 0)
    return;
  if (size_t(state) >= m_pictures.size())
    m_pictures.resize(size_t(state) + 1);
  m_pictures[size_t(state)] = {normal, pressed};
  update();
}

void CBitmapPushButton::SetState(int state)
{
  if (state == m_state)
    return;
  m_state = state;
  update();
}

void CBitmapPushButton::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  const bool pressed = ShownPressed();
  if (size_t(m_state) < m_pictures.size()) {
    const Pictures& set = m_pictures[size_t(m_state)];
    const QPixmap& picture = pressed ? set.pressed : set.normal;
    if (!picture.isNull()) {
      painter.drawPixmap(rect(), picture);
      return;
    }
  }
  // A lamp: sunken frame, lit in the lamp colour when pressed.
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF lamp = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  QColor fill = pressed ? m_lamp : m_lamp.darker(350);
  if (!isEnabled())
    fill = fill.lighter(150);
  painter.setPen(QPen(palette().color(QPalette::Dark), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(lamp, 2, 2);
  if (pressed) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawEllipse(QRectF(lamp.left() + 2, lamp.top() + 2, lamp.width() / 3, lamp.height() / 3));
  }
}

CBitmapToggleButton::CBitmapToggleButton(QWidget* parent) : CBitmapPushButton(parent)
{
  setCheckable(true);
}
