#include "platform/qt/progress_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/core/resources.h"

namespace kv {
namespace {

QString FromView(std::string_view text)
{
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QMainWindow* MainWindowOf(QWidget* widget)
{
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* main = qobject_cast<QMainWindow*>(w))
      return main;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isVisible())
      return main;
  return nullptr;
}

bool IsUserInput(QEvent::Type type)
{
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
      return true;
    default:
      return false;
  }
}

}  // namespace

ProgressWindow::ProgressWindow(bool cancelEnabled, QWidget* owner) : QDialog(owner)
{
  setWindowTitle(QApplication::applicationName());
  setModal(false);
  m_text = new QLabel(FromView(LoadString(kStringProgressWait)), this);
  m_text->setWordWrap(true);
  m_icon = new QLabel(this);
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  m_icon->setPixmap(
      style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(side, side));
  m_bar = new QProgressBar(this);
  m_bar->setTextVisible(false);
  m_cancel = new QPushButton(QApplication::translate("ProgressDialog", "Cancel"), this);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(m_text, 1);
  row->addWidget(m_icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout(this);
  column->addLayout(row);
  column->addWidget(m_bar);
  column->addWidget(m_cancel, 0, Qt::AlignHCenter);
  // The Cancel button when the work can be cancelled, else the icon.
  m_cancel->setVisible(cancelEnabled);
  m_icon->setVisible(!cancelEnabled);
  setMinimumWidth(320);
}

void ProgressWindow::SetText(const QString& text)
{
  m_text->setText(text);
  // A longer text wraps to more lines: the box grows to hold them, as its
  // size was taken from the text it opened with.
  layout()->activate();
  const int needed = heightForWidth(width());
  if (needed > height())
    resize(width(), needed);
}

ProgressDialog::ProgressDialog() = default;

ProgressDialog::~ProgressDialog()
{
  Close();
}

bool ProgressDialog::Open(bool cancelEnabled)
{
  Close();
  m_cancelled = false;
  // Over a modal dialog that runs the work, the box is its own; otherwise the
  // main window owns it: the window active now may be a dialog that has just
  // closed and would take the box with it.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner || !owner->isVisible())
    owner = MainWindowOf(QApplication::activeWindow());
  if (!owner)
    owner = QApplication::activeWindow();
  m_dialog = new ProgressWindow(cancelEnabled, owner);
  m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  connect(m_dialog, &QDialog::rejected, this, [this] { m_cancelled = true; });
  m_dialog->show();
  m_dialog->repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_waitCursor = true;
  // The windows open now are the ones the work could be disturbed from;
  // a box the work opens later must take input.
  m_blocked.clear();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != m_dialog && w->isVisible())
      m_blocked.emplace_back(w);
  qApp->installEventFilter(this);
  return true;
}

void ProgressDialog::ShowText(std::string_view text)
{
  if (m_dialog)
    m_dialog->SetText(FromView(text));
}

void ProgressDialog::ShowBar(int low, int high, int position)
{
  if (!m_dialog)
    return;
  m_dialog->Bar()->setRange(low, std::max(low, high));
  m_dialog->Bar()->setValue(position);
}

bool ProgressDialog::Pump()
{
  if (!m_dialog)
    return false;
  QApplication::processEvents(QEventLoop::AllEvents, 20);
  return m_dialog && !m_cancelled;
}

void ProgressDialog::ShowStatus(std::string_view text)
{
  QMainWindow* main = MainWindowOf(m_dialog ? m_dialog->parentWidget() : QApplication::activeWindow());
  if (!main)
    return;
  main->statusBar()->showMessage(FromView(text));
  main->statusBar()->repaint();
}

void ProgressDialog::Close()
{
  if (qApp)
    qApp->removeEventFilter(this);
  if (m_waitCursor) {
    QApplication::restoreOverrideCursor();
    m_waitCursor = false;
  }
  delete m_dialog.data();
  m_blocked.clear();
}

bool ProgressDialog::eventFilter(QObject* watched, QEvent* event)
{
  if (!IsUserInput(event->type()))
    return false;
  // Input to the windows that were open when the work began is dropped:
  // they could start edits on the data the work is changing. The dialog and
  // every window opened since (a question the work asks) take input.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) {
    // A window handle: its widget decides.
    auto* window = qobject_cast<QWindow*>(watched);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (window && w->windowHandle() == window)
        widget = w;
    if (!widget)
      return false;
  }
  QWidget* top = widget->window();
  if (top == m_dialog)
    return false;
  for (const QPointer<QWidget>& blocked : m_blocked)
    if (blocked == top)
      return true;
  return false;
}

}  // namespace kv
