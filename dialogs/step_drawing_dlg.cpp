#include "dialogs/step_drawing_dlg.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

QString StepDrawingTitle(int offset, uint32_t tag)
{
  QString text = QString::asprintf("%04d - ", offset);
  for (int i = 0; i < 4; ++i) {
    // Tags are ASCII; anything else shows as a dot rather than a stray byte.
    const char c = char((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('.');
  }
  return text;
}

CStepDrawingDlg::CStepDrawingDlg(int offset, uint32_t tag, QWidget* parent) : QDialog(parent)
{
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  SetObject(offset, tag);
}

void CStepDrawingDlg::SetObject(int offset, uint32_t tag)
{
  m_nOffset = offset;
  m_nTag = tag;
  setWindowTitle(StepDrawingTitle(offset, tag));
}

void CStepDrawingDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // Far right and above the owner, held on the screen: the top-right
  // corner, away from the page whose objects it names.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  move(area.right() - frame.width() + 1 + (pos().x() - frame.x()), area.top() + (pos().y() - frame.y()));
}
