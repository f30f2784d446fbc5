// How the timing library reaches the program: it posts (window, message,
// wParam, lParam) to a sink. The program's sink is a thread-safe queue that
// the user-interface thread drains; tests drain it directly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/midi/pi_mutex.h"

namespace kv::midi {

struct PostedMessage {
  uint32_t window = 0;
  uint32_t message = 0;
  uint32_t wParam = 0;
  int32_t lParam = 0;
};

/// Receives posted messages; Post may be called from any thread and must
/// not block for long.
class TimerNotifySink {
 public:
  virtual ~TimerNotifySink() = default;
  virtual void Post(const PostedMessage& message) = 0;
};

/// A first-in first-out queue of posted messages. The wake function (set by
/// the user interface) runs after a post into an empty queue, on the posting
/// thread and under the queue's lock, so it may only schedule a drain.
class TimerMessageQueue : public TimerNotifySink {
 public:
  void Post(const PostedMessage& message) override;
  void SetWake(std::function<void()> wake);
  /// Takes every waiting message, oldest first.
  std::vector<PostedMessage> TakeAll();
  size_t Size() const;

 private:
  mutable PiMutex m_mutex;
  std::deque<PostedMessage> m_messages;
  std::function<void()> m_wake;
};

}  // namespace kv::midi
