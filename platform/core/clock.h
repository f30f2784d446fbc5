// The program clock: milliseconds on a monotonic clock. Tests install a
// manual clock to control time.
#pragma once

#include <cstdint>

namespace kv {

class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds since an arbitrary fixed point; never goes back.
  virtual int64_t Milliseconds() = 0;
};

/// A clock that moves only when told to.
class ManualClock : public Clock {
 public:
  int64_t Milliseconds() override { return m_now; }
  void Advance(int64_t ms) { m_now += ms; }

 private:
  int64_t m_now = 0;
};

/// The installed clock (the steady system clock when none is installed).
Clock& CurrentClock();
/// Installs c (not owned; nullptr restores the default) and returns the
/// previous one.
Clock* InstallClock(Clock* c);

}  // namespace kv
