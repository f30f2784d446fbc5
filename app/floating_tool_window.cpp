#include "app/floating_tool_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include "app/hot_spot_dlg.h"
#include "app/main_frame.h"
#include "app/score_app.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "midi_ui/console/playback_console.h"

namespace {

// Virtual-key codes of the step-entry keys.
constexpr int kVkEnter = 13, kVkLeft = 37, kVkRight = 39, kVkDelete = 46;
constexpr int kVkKeypad0 = 96, kVkKeypadLast = 111;

bool IsStepEntryKey(const QKeyEvent& event)
{
  if (event.modifiers() & Qt::KeypadModifier)
    return true;
  switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Enter:
    case Qt::Key_Return: return true;
    default: return false;
  }
}

/// The key event of a virtual-key code; Qt::Key_unknown when none.
std::pair<int, Qt::KeyboardModifiers> QtKey(int vk)
{
  if (vk >= kVkKeypad0 && vk <= kVkKeypad0 + 9)
    return {Qt::Key_0 + (vk - kVkKeypad0), Qt::KeypadModifier};
  switch (vk) {
    case 106: return {Qt::Key_Asterisk, Qt::KeypadModifier};
    case 107: return {Qt::Key_Plus, Qt::KeypadModifier};
    case 109: return {Qt::Key_Minus, Qt::KeypadModifier};
    case 110: return {Qt::Key_Period, Qt::KeypadModifier};
    case kVkKeypadLast: return {Qt::Key_Slash, Qt::KeypadModifier};
    case kVkEnter: return {Qt::Key_Enter, Qt::KeypadModifier};
    case kVkLeft: return {Qt::Key_Left, Qt::NoModifier};
    case kVkRight: return {Qt::Key_Right, Qt::NoModifier};
    case kVkDelete: return {Qt::Key_Delete, Qt::NoModifier};
    default: return {Qt::Key_unknown, Qt::NoModifier};
  }
}

CEMFView* ActiveScoreView()
{
  CScoreApp* app = CScoreApp::Get();
  return app ? dynamic_cast<CEMFView*>(app->GetActiveView()) : nullptr;
}

}  // namespace

CFloatingToolWindow& CFloatingToolWindow::Get()
{
  static CFloatingToolWindow window;
  return window;
}

void CFloatingToolWindow::Show()
{
  delete m_keypad.data();
  if (!app::AppSettings().Flag(app::app_flags::kShowFloatingToolWindow))
    return;
  CScoreApp* app = CScoreApp::Get();
  CMainFrame* frame = app ? app->Frame() : nullptr;
  m_keypad = new CStepKeypadDlg(frame);
  QObject::connect(m_keypad.data(), &QObject::destroyed, [this] { m_stepMode = false; });
  m_keypad->setWindowFlag(Qt::Tool);
  m_keypad->adjustSize();
  const QSize size = m_keypad->frameGeometry().size();
  QPoint at;
  if (CPlaybackConsoleDlg* console = PlaybackConsole(); console && console->isVisible()) {
    // Right-aligned with the console, above it when there is room.
    const QRect c = console->frameGeometry();
    at = {c.right() + 1 - size.width(), size.height() < c.top() ? c.top() - size.height() : c.bottom() + 1};
  } else if (frame) {
    const QRect client = frame->centralWidget() ? frame->centralWidget()->rect() : frame->rect();
    at = (frame->centralWidget() ? frame->centralWidget() : static_cast<QWidget*>(frame))
             ->mapToGlobal(client.bottomRight() + QPoint(1, 1)) -
         QPoint(size.width(), size.height());
  }
  // Kept inside the work area; the later shifts win.
  const QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect work = screen->availableGeometry();
    at.setY(std::max(at.y(), work.top()));
    at.setX(std::max(at.x(), work.left()));
    if (at.x() + size.width() > work.right() + 1)
      at.setX(work.right() + 1 - size.width());
    if (at.y() + size.height() > work.bottom() + 1)
      at.setY(work.bottom() + 1 - size.height());
  }
  m_keypad->move(at);
  m_keypad->show();
}

void CFloatingToolWindow::Hide()
{
  if (!m_keypad)
    return;
  if (m_keypad->DontShowBox()->isChecked())
    app::AppSettings().SetFlag(app::app_flags::kShowFloatingToolWindow, false);
  delete m_keypad.data();
}

void CFloatingToolWindow::SetStepKeypadVisible(bool visible)
{
  if (visible == m_stepMode)
    return;
  if (visible)
    Show();
  else
    Hide();
  m_stepMode = visible && m_keypad;
}

void CFloatingToolWindow::SendStepKey(int virtualKey)
{
  const auto [key, modifiers] = QtKey(virtualKey);
  CEMFView* view = ActiveScoreView();
  if (!view || key == Qt::Key_unknown)
    return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(view, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(view, &release);
}

bool TranslateAppKeys(QKeyEvent* event)
{
  CFloatingToolWindow& owner = CFloatingToolWindow::Get();
  if (!owner.StepMode() || !owner.Keypad() || !IsStepEntryKey(*event))
    return false;
  // Key presses on the keypad window play as the same keys on the score.
  if (CEMFView* view = ActiveScoreView()) {
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    QApplication::sendEvent(view, &copy);
  }
  return true;
}

bool TranslateAppCommand(int command)
{
  CFloatingToolWindow& owner = CFloatingToolWindow::Get();
  if (!owner.StepMode() || !owner.Keypad() || command < CStepKeypadDlg::kFirstCommand ||
      command > CStepKeypadDlg::kLastCommand)
    return false;
  CFloatingToolWindow::SendStepKey(owner.Keypad()->KeyOfCommand(command));
  return true;
}
