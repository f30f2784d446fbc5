/*
 * Two stacked arrow buttons send their clicks through StepBy, which reads the number from the
 * buddy's text, moves it and writes it back. No number is kept here, so typed text counts at the
 * next click.
 */
#include "platform/qt/spin_buttons.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

SpinButtons::SpinButtons(QLineEdit* buddy, QWidget* parent) : QWidget(parent), m_buddy(buddy)
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const int half = std::max(8, buddy ? buddy->sizeHint().height() / 2 : 10);
  for (QToolButton** button : {&m_up, &m_down}) {
    *button = new QToolButton(this);
    (*button)->setArrowType(button == &m_up ? Qt::UpArrow : Qt::DownArrow);
    (*button)->setAutoRepeat(true);
    (*button)->setFocusPolicy(Qt::NoFocus);
    (*button)->setFixedSize(16, half);
    layout->addWidget(*button);
  }
  connect(m_up, &QToolButton::clicked, this, [this] { StepBy(1); });
  connect(m_down, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void SpinButtons::SetRange(int min, int max)
{
  m_min = min;
  m_max = std::max(min, max);
}

void SpinButtons::StepBy(int steps)
{
  if (!m_buddy)
    return;
  bool ok = false;
  const long long typed = m_buddy->text().trimmed().toLongLong(&ok);
  // Clamping before the step matters for typed text out of range: with 0..10, a 50 stepped down
  // gives 9, not 10. Unreadable text becomes the minimum, with no step added.
  const long long from = ok ? std::clamp<long long>(typed, m_min, m_max) : m_min;
  const long long to = ok ? std::clamp<long long>(from + steps, m_min, m_max) : from;
  m_buddy->setText(QString::number(to));
  m_buddy->selectAll();
}

}  // namespace kv
