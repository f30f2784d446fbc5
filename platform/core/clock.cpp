/*
 * Keeps one process-wide clock pointer, with a built-in steady clock standing in while it is null.
 */
#include "platform/core/clock.h"

#include <chrono>

namespace kv {
namespace {

class SteadyClock final : public Clock {
 public:
  int64_t Milliseconds() override
  {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

SteadyClock g_steadyClock;
Clock* g_clock = nullptr;

}  // namespace

Clock& CurrentClock()
{
  return g_clock ? *g_clock : g_steadyClock;
}

Clock* InstallClock(Clock* c)
{
  // Null means the default was in use, so passing the result back to InstallClock undoes this
  // call.
  Clock* previous = g_clock;
  g_clock = c;
  return previous;
}

}  // namespace kv
