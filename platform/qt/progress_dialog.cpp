#include "platform/qt/progress_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <algorithm>

namespace kv {

ProgressDialog::ProgressDialog() = default;

ProgressDialog::~ProgressDialog()
{
  OnHide();
}

void ProgressDialog::OnShow(std::string_view text, int total)
{
  OnHide();
  m_dialog = new QProgressDialog(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                 QApplication::translate("ProgressDialog", "Cancel"), 0, std::max(total, 0),
                                 QApplication::activeWindow());
  m_dialog->setWindowModality(Qt::NonModal);
  m_dialog->setAutoClose(false);
  m_dialog->setAutoReset(false);
  m_dialog->setMinimumDuration(0);
  m_dialog->setValue(0);
  m_dialog->show();
  qApp->installEventFilter(this);
  Pump();
}

void ProgressDialog::OnStep(int position)
{
  if (!m_dialog)
    return;
  m_dialog->setValue(std::clamp(position, 0, m_dialog->maximum()));
  Pump();
}

bool ProgressDialog::OnPollCancel()
{
  if (!m_dialog)
    return false;
  Pump();
  return m_dialog && m_dialog->wasCanceled();
}

void ProgressDialog::OnHide()
{
  if (qApp)
    qApp->removeEventFilter(this);
  delete m_dialog.data();
}

void ProgressDialog::Pump()
{
  QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool ProgressDialog::eventFilter(QObject* watched, QEvent* event)
{
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride: {
      auto* widget = qobject_cast<QWidget*>(watched);
      bool inDialog = false;
      for (QWidget* w = widget; w; w = w->parentWidget())
        if (w == m_dialog)
          inDialog = true;
      return !inDialog;
    }
    default:
      return false;
  }
}

}  // namespace kv
