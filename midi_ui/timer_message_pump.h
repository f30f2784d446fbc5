// Carries the timing library's posted messages into the Qt event loop: the
// library's queue wakes the pump from the timing thread, and the pump hands
// each message, on the user-interface thread, to the transport registered
// for its window token.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>

class MidiTransport;

class TimerMessagePump : public QObject {
  Q_OBJECT
 public:
  /// Installs itself as the waker of the timing library's queue.
  explicit TimerMessagePump(QObject* parent = nullptr);
  ~TimerMessagePump() override;

  /// The pump of the program (null before one is made).
  static TimerMessagePump* Instance();

  /// A fresh window token for a document's transport.
  uint32_t Register(MidiTransport& transport);
  void Unregister(uint32_t window);

  /// Hands every waiting message to its transport.
  void Drain();

 private:
  std::map<uint32_t, MidiTransport*> m_targets;
  uint32_t m_nextWindow = 1;
};
