/*
 * Carries a message to a WindowMessageTarget by two paths: queued as an event, which the target's
 * event() hands to DispatchWindowMessage, or by a direct call in SendWindowMessage. Only the
 * direct call gives back the handler's result.
 */
#include "platform/qt/window_message.h"

#include <QCoreApplication>
#include <QObject>

namespace kv {

WindowMessageEvent::WindowMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
{
}

QEvent::Type WindowMessageEvent::EventType()
{
  // Registered once, on first use; C++ makes this initialisation thread-safe, so posting threads
  // share one type.
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

bool PostWindowMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
  if (!target)
    return false;
  // The event must come from new, since Qt's queue takes ownership and deletes it.
  QCoreApplication::postEvent(target, new WindowMessageEvent(message, wParam, lParam));
  return true;
}

intptr_t SendWindowMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
  auto* handler = dynamic_cast<WindowMessageTarget*>(target);
  return handler ? handler->OnWindowMessage(message, wParam, lParam) : 0;
}

bool DispatchWindowMessage(QObject* object, QEvent* event)
{
  if (event->type() != WindowMessageEvent::EventType())
    return false;
  auto* handler = dynamic_cast<WindowMessageTarget*>(object);
  if (!handler)
    return false;
  const auto* message = static_cast<const WindowMessageEvent*>(event);
  handler->OnWindowMessage(message->Message(), message->WParam(), message->LParam());
  return true;
}

}  // namespace kv
