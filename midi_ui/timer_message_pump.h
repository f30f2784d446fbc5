// Carries the timing library's posted messages into the Qt event loop: the
// library's queue wakes the pump from the timing thread, and the pump hands
// each message, on the user-interface thread, to the transport registered
// for its window token. The pump is the transports' router while it lives.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>

#include "midi/midi_transport.h"

class TimerMessagePump : public QObject, public MidiTransportRouter {
  Q_OBJECT
 public:
  /// Installs itself as the waker of the timing library's queue.
  explicit TimerMessagePump(QObject* parent = nullptr);
  ~TimerMessagePump() override;

  /// The pump of the program (null before one is made).
  static TimerMessagePump* Instance();

  /// A fresh window token for a document's transport.
  uint32_t Register(MidiTransport& transport) override;
  void Unregister(uint32_t window) override;

  /// Hands every waiting message to its transport.
  void Drain();

 private:
  std::map<uint32_t, MidiTransport*> m_targets;
  uint32_t m_nextWindow = 1;
  MidiTransportRouter* m_previousRouter = nullptr;
};
