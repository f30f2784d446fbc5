/*
 * Shows a number on a coloured ground and keeps it readable. SetColor puts the ground and the
 * matching text colour into the palette together, and each resize fits the font to the new height.
 */
#include "midi_ui/console/color_label.h"

#include <QMouseEvent>

CColorLabel::CColorLabel(QWidget* parent) : QLabel(parent)
{
  setAlignment(Qt::AlignCenter);
  setAutoFillBackground(true);
  SetColor(m_color);
}

QColor CColorLabel::TextColorFor(const QColor& color)
{
  // Pure red sums to 255 and gets white text; pure green sums to 510 and gets black.
  return color.red() + 2 * color.green() + color.blue() <= 384 ? QColor(Qt::white) : QColor(Qt::black);
}

void CColorLabel::SetNumber(int number)
{
  setText(number < 0 ? QString() : QString::asprintf("%2d", number + 1));
}

void CColorLabel::SetColor(const QColor& color)
{
  m_color = color;
  QPalette colours = palette();
  colours.setColor(QPalette::Window, color);
  colours.setColor(QPalette::WindowText, TextColorFor(color));
  setPalette(colours);
}

void CColorLabel::resizeEvent(QResizeEvent* event)
{
  QFont face = font();
  face.setPixelSize(std::max(2 * height() / 3, 1));
  face.setWeight(QFont::Light);
  setFont(face);
  QLabel::resizeEvent(event);
}

void CColorLabel::mouseReleaseEvent(QMouseEvent* event)
{
  // Releasing the button outside the label cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(event);
}
