/*
 * Keeps windows within the usable screen and stores their rectangles and bar layouts in the
 * settings. An event filter on the application catches each window as it is shown and passes it to
 * FitWindowToScreen, which computes a frame rectangle with MovedInside and applies it through
 * PlaceWindowFrame. The save and restore functions work separately, each pair sharing one settings
 * id.
 */
#include "app/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "platform/core/resources.h"
#include "platform/core/setting_access.h"

namespace {

// A bar layout is one binary value in the section the string names.
kv::SettingDescriptor BarStateDescriptor(uint32_t id)
{
  return {std::string(kv::LoadString(id)), "State", {}};
}

// A window manager frames a window some time after it is shown; the frame
// is known by then.
constexpr int kFramedAfterMs = 250;

class ScreenFit : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::Show || !watched->isWidgetType())
      return false;
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    // Popups, tooltips and splash screens are windows too, but their position is chosen by whoever
    // opens them, so they are left out.
    if (!widget->isWindow() || (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
      return false;
    FitWindowToScreen(widget);
    // Only a frame added since decides again. A window moved or resized
    // since (by the user or the program) stays where it was put.
    const bool framed = widget->frameGeometry() != widget->geometry();
    const QRect fitted = widget->geometry();
    // A client area fitted at y = 0 that later gets a 30 pixel title bar has its frame at y = -30,
    // and the second fit moves it down. The QPointer and the context widget cover a window deleted
    // before the timer fires.
    QTimer::singleShot(kFramedAfterMs, widget, [guard = QPointer<QWidget>(widget), framed, fitted] {
      if (guard && guard->isVisible() && !framed && guard->geometry() == fitted &&
          guard->frameGeometry() != guard->geometry())
        FitWindowToScreen(guard);
    });
    return false;
  }
};

}  // namespace

QRect MovedInside(QRect rect, const QRect& area)
{
  // Right and bottom come first so that left and top win when rect is too large: 150 wide at x =
  // 20 in an area from 0 to 99 goes to -50, then to 0.
  if (rect.right() > area.right())
    rect.moveRight(area.right());
  if (rect.bottom() > area.bottom())
    rect.moveBottom(area.bottom());
  if (rect.left() < area.left())
    rect.moveLeft(area.left());
  if (rect.top() < area.top())
    rect.moveTop(area.top());
  return rect;
}

void FitWindowToScreen(QWidget* window)
{
  if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen() ||
      window->isMinimized())
    return;
  QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
  if (!screen)
    return;
  const QRect work = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  // The size is cut before the move, since MovedInside never shrinks and could not bring a larger
  // frame wholly inside.
  const QRect fitted = MovedInside(QRect(frame.topLeft(), frame.size().boundedTo(work.size())), work);
  if (fitted != frame)
    PlaceWindowFrame(window, fitted);
}

void PlaceWindowFrame(QWidget* window, const QRect& frame)
{
  const QRect outer = window->frameGeometry();
  const QRect client = window->geometry();
  // setGeometry takes the client area without the frame, so the present frame widths are taken off
  // the target. With a 30 pixel title bar, a frame at y = 0 puts the client area at y = 30.
  const QMargins margins(client.left() - outer.left(), client.top() - outer.top(),
                         outer.right() - client.right(), outer.bottom() - client.bottom());
  window->setGeometry(frame.marginsRemoved(margins));
}

void FitWindowsToScreenWhenShown()
{
  // The application owns the filter, and the QPointer turns null with it, so repeated calls
  // install one filter per application object.
  static QPointer<ScreenFit> installed;
  if (installed || !qApp)
    return;
  installed = new ScreenFit(qApp);
  qApp->installEventFilter(installed);
}

QRect GetDesktopWorkArea()
{
  QScreen* screen = QApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 740);
}

bool RestoreWindowRect(uint32_t id, QWidget* window)
{
  kv::SettingRect stored{};
  if (!kv::GetSettingRect(id, stored))
    return false;
  // Stored right and bottom lie one past the last pixel, while QRect's corners are inclusive: 100
  // to 400 becomes 100 to 399, still 300 wide. SaveWindowRect adds the 1 back.
  QRect rect(QPoint(stored[0], stored[1]), QPoint(stored[2] - 1, stored[3] - 1));
  if (window->parentWidget())
    rect.moveTopLeft(window->parentWidget()->mapFromGlobal(rect.topLeft()));
  // A rectangle wholly off the work area would leave the window unreachable.
  const QRect placed = rect.intersected(window->parentWidget() ? window->parentWidget()->rect() : GetDesktopWorkArea());
  // The rectangle is cut to the area, not moved, so a window 300 wide with 200 inside comes back
  // 200 wide. With less than 50 left either way the caller's own placement stands.
  if (placed.isEmpty() || placed.width() < 50 || placed.height() < 50)
    return false;
  window->setGeometry(placed);
  return true;
}

bool SaveWindowRect(uint32_t id, QWidget* window)
{
  if (window->isMaximized() || window->isMinimized())
    return false;
  const QRect rect = window->geometry();
  return kv::WriteSettingRect(id, {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
}

bool LoadBarState(uint32_t id, QByteArray& state)
{
  auto bytes = kv::CurrentSettings().ReadBinary(BarStateDescriptor(id).section, "State");
  if (!bytes)
    return false;
  state = QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
  return true;
}

bool SaveBarState(uint32_t id, const QByteArray& state)
{
  return kv::WriteSettingBinary(
      BarStateDescriptor(id),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(state.constData()), size_t(state.size())));
}

bool LoadBarStateById(uint32_t id, QMainWindow* frame)
{
  QByteArray state;
  return LoadBarState(id, state) && frame->restoreState(state);
}

bool SaveBarStateById(uint32_t id, QMainWindow* frame)
{
  return SaveBarState(id, frame->saveState());
}
