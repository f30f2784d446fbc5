#include "platform/midi/notify_queue.h"

namespace kv::midi {

void TimerMessageQueue::Post(const PostedMessage& message)
{
  std::lock_guard lock(m_mutex);
  m_messages.push_back(message);
  // One wake per batch: the drain takes everything queued since. It runs
  // under the lock, so SetWake(nullptr) waits for a wake under way.
  if (m_messages.size() == 1 && m_wake)
    m_wake();
}

void TimerMessageQueue::SetWake(std::function<void()> wake)
{
  std::lock_guard lock(m_mutex);
  m_wake = std::move(wake);
}

std::vector<PostedMessage> TimerMessageQueue::TakeAll()
{
  std::lock_guard lock(m_mutex);
  std::vector<PostedMessage> out(m_messages.begin(), m_messages.end());
  m_messages.clear();
  return out;
}

size_t TimerMessageQueue::Size() const
{
  std::lock_guard lock(m_mutex);
  return m_messages.size();
}

}  // namespace kv::midi
