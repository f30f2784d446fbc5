// Window messages (message, wParam, lParam) posted to an object on the
// user-interface thread, in posting order. Posting is safe from any thread
// (the MIDI clock posts from its own); the target handles the message when
// the event loop reaches it.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

namespace kv {

class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);

  /// The event type of every window message.
  static QEvent::Type EventType();

  uint32_t Message() const { return m_message; }
  uintptr_t WParam() const { return m_wParam; }
  intptr_t LParam() const { return m_lParam; }

 private:
  uint32_t m_message;
  uintptr_t m_wParam;
  intptr_t m_lParam;
};

/// An object that takes window messages. A QObject that implements it
/// forwards WindowMessageEvent from its event() with DispatchWindowMessage.
class WindowMessageTarget {
 public:
  virtual ~WindowMessageTarget() = default;
  /// Handles one message; the result goes back to a sender.
  virtual intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

/// Queues the message for target; false when target is null.
bool PostWindowMessage(QObject* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
/// Handles the message at once on this thread; 0 when target takes none.
intptr_t SendWindowMessage(QObject* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

/// For event(): when event is a window message and object takes them,
/// handles it and returns true.
bool DispatchWindowMessage(QObject* object, QEvent* event);

}  // namespace kv
