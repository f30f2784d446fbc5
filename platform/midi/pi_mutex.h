// A mutex with priority inheritance: a user-interface thread that holds it
// runs at the timing thread's priority until it lets go, so the timing
// thread never waits on a thread the scheduler has set aside. PiCondition
// waits on it without a second, ordinary lock (which a waking timing thread
// could find held by a thread set aside), up to absolute deadlines on the
// monotonic clock.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <mutex>

namespace kv::midi {

class PiMutex {
 public:
  PiMutex()
  {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~PiMutex() { pthread_mutex_destroy(&m_mutex); }
  PiMutex(const PiMutex&) = delete;
  PiMutex& operator=(const PiMutex&) = delete;

  void lock() { pthread_mutex_lock(&m_mutex); }
  void unlock() { pthread_mutex_unlock(&m_mutex); }
  bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
  pthread_mutex_t* native_handle() { return &m_mutex; }

 private:
  pthread_mutex_t m_mutex;
};

class PiCondition {
 public:
  PiCondition()
  {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
  }
  ~PiCondition() { pthread_cond_destroy(&m_condition); }
  PiCondition(const PiCondition&) = delete;
  PiCondition& operator=(const PiCondition&) = delete;

  void NotifyAll() { pthread_cond_broadcast(&m_condition); }
  /// Waits for a notification; the lock must hold its mutex.
  void Wait(std::unique_lock<PiMutex>& lock) { pthread_cond_wait(&m_condition, lock.mutex()->native_handle()); }
  /// Waits for a notification or until CLOCK_MONOTONIC reads ns.
  void WaitUntil(std::unique_lock<PiMutex>& lock, int64_t ns)
  {
    const timespec deadline{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    pthread_cond_timedwait(&m_condition, lock.mutex()->native_handle(), &deadline);
  }

 private:
  pthread_cond_t m_condition;
};

}  // namespace kv::midi
