/*
 * Queues a Drain on the pump's own thread whenever the timing queue wakes it; Drain then finds
 * each message's transport by window token. Transports are held as plain pointers, so each must
 * unregister before it is destroyed.
 */
#include "midi_ui/timer_message_pump.h"

#include <QMetaObject>
#include <QPointer>

#include "midi/timer_binding.h"

namespace {
TimerMessagePump* g_pump = nullptr;
}

TimerMessagePump::TimerMessagePump(QObject* parent) : QObject(parent)
{
  g_pump = this;
  m_previousRouter = MidiSetTransportRouter(this);
  QPointer<TimerMessagePump> self(this);
  // Runs on the timing thread: only schedules a drain.
  TimerMessages().SetWake([self] {
    if (self)
      QMetaObject::invokeMethod(self.data(), &TimerMessagePump::Drain, Qt::QueuedConnection);
  });
}

TimerMessagePump::~TimerMessagePump()
{
  TimerMessages().SetWake(nullptr);
  if (g_pump == this)
    g_pump = nullptr;
  // Restores the earlier router only if no other has taken over since.
  if (MidiCurrentTransportRouter() == this)
    MidiSetTransportRouter(m_previousRouter);
}

TimerMessagePump* TimerMessagePump::Instance()
{
  return g_pump;
}

uint32_t TimerMessagePump::Register(MidiTransport& transport)
{
  // Tokens count up and are not reused after Unregister, so a late message cannot reach a newer
  // document.
  const uint32_t window = m_nextWindow++;
  m_targets[window] = &transport;
  return window;
}

void TimerMessagePump::Unregister(uint32_t window)
{
  m_targets.erase(window);
}

void TimerMessagePump::Drain()
{
  for (const kv::midi::PostedMessage& posted : TimerMessages().TakeAll()) {
    // A message for a document that has closed is dropped.
    auto it = m_targets.find(posted.window);
    if (it != m_targets.end())
      it->second->OnTimerMessage(posted.message, posted.wParam, posted.lParam);
  }
}
