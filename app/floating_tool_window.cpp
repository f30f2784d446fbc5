#include "app/floating_tool_window.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QKeyEvent>
#include <QScreen>

#include "app/hot_spot_dlg.h"
#include "app/main_frame.h"
#include "app/score_app.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "midi/midi_doc.h"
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

namespace {

// The command of a main-window shortcut that the key is, run; false when
// the key is none or its command is disabled.
bool RunFrameShortcut(const QKeyEvent& event)
{
  CScoreApp* app = CScoreApp::Get();
  CMainFrame* frame = app ? app->Frame() : nullptr;
  if (!frame || event.key() == Qt::Key_unknown || event.modifiers() & Qt::KeypadModifier)
    return false;
  const QKeySequence typed(event.keyCombination());
  for (QAction* action : frame->findChildren<QAction*>()) {
    if (!action->shortcuts().contains(typed))
      continue;
    app->RunUpdatePass();
    if (!action->isEnabled())
      return false;
    action->trigger();
    return true;
  }
  return false;
}

// The MIDI document the keys play: the console's, else the active score
// window's mirror.
CMidDoc* PlayedDocument()
{
  if (CPlaybackConsoleDlg* console = PlaybackConsole())
    return &console->Document();
  CEMFView* view = ActiveScoreView();
  return view ? view->Mirror() : nullptr;
}

}  // namespace

bool TranslateAppKeys(QKeyEvent* event)
{
  if (event->type() == QEvent::KeyPress && RunFrameShortcut(*event))
    return true;
  CFloatingToolWindow& owner = CFloatingToolWindow::Get();
  if (owner.StepMode() && owner.Keypad() && IsStepEntryKey(*event)) {
    // Key presses on the keypad window play as the same keys on the score.
    if (CEMFView* view = ActiveScoreView()) {
      QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
      QApplication::sendEvent(view, &copy);
    }
    return true;
  }
  if (event->type() != QEvent::KeyPress)
    return false;
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (CMidDoc* played = PlayedDocument(); played && plain) {
    if (event->key() == Qt::Key_Comma) {
      ConsoleRewind(*played);
      return true;
    }
    if (event->key() == Qt::Key_Space) {
      played->Transport().TogglePlay(1);
      return true;
    }
  }
  // Any other key is the score window's (its tool keys); the window typed
  // in keeps Escape and the focus keys.
  const bool windowKey = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab ||
                         event->key() == Qt::Key_Backtab;
  if (CEMFView* view = ActiveScoreView(); view && !windowKey) {
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    QApplication::sendEvent(view, &copy);
    return true;
  }
  return false;
}

namespace {

// Keys typed in the playback console go through the application's key
// translation first. The console keeps the keys of its own controls: Space,
// Enter and Escape, the keys that move a slider or the focus, and typing
// into a text box.
class ConsoleKeyRouter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
      return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!qobject_cast<CPlaybackConsoleDlg*>(widget->window()))
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (qobject_cast<QLineEdit*>(widget) || ConsoleOwnKey(key->key()))
      return false;
    return TranslateAppKeys(key);
  }

 private:
  static bool ConsoleOwnKey(int key)
  {
    switch (key) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: return true;
      default: return false;
    }
  }
};

}  // namespace

void InstallConsoleKeyRouting(QObject* owner)
{
  qApp->installEventFilter(new ConsoleKeyRouter(owner));
}

bool TranslateAppCommand(int command)
{
  CFloatingToolWindow& owner = CFloatingToolWindow::Get();
  if (!owner.StepMode() || !owner.Keypad() || command < CStepKeypadDlg::kFirstCommand ||
      command > CStepKeypadDlg::kLastCommand)
    return false;
  // The arrows and Enter move the step-entry position, which the score
  // window does not have: they are taken, and never scroll the score.
  const int key = owner.Keypad()->KeyOfCommand(command);
  if (key != kVkLeft && key != kVkRight)
    CFloatingToolWindow::SendStepKey(key);
  return true;
}
