/*
 * Keeps one process-wide timing library, its devices and its message queue in a function-local
 * static, and hands out raw pointers to the pair in use. Binding fills the owning pointers first
 * and then publishes them as current; unbinding withdraws them before it destroys anything. A
 * scoped object swaps only the current pair, so an owned library lives on underneath it.
 */
#include "midi/timer_binding.h"

#include <system_error>

#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStringLoadError = 1002;
constexpr const char* kLibraryName = "MIDI timing library";

// The library the program bound, and the one in use (a test's may stand in).
struct TimerBinding {
  std::unique_ptr<kv::midi::MidiDevices> devices;
  std::unique_ptr<kv::midi::RealTimeTimingLibrary> library;
  kv::midi::TimingLibrary* current = nullptr;
  kv::midi::MidiDevices* currentDevices = nullptr;
  kv::midi::TimerMessageQueue queue;
};

TimerBinding& Binding()
{
  static TimerBinding binding;
  return binding;
}

}  // namespace

int BindTimerLibrary(int showMessage, std::unique_ptr<kv::midi::MidiDevices> devices)
{
  TimerBinding& binding = Binding();
  // A repeated bind succeeds without a change, and the devices passed with it are destroyed
  // unused.
  if (binding.library)
    return 1;
  try {
    binding.devices = devices ? std::move(devices) : kv::midi::MidiDevices::System();
    // The library is constructed on the stored devices, so they must be in place first; both
    // tear-down paths reset the library before them.
    binding.library = std::make_unique<kv::midi::RealTimeTimingLibrary>(*binding.devices, binding.queue);
  } catch (const std::system_error&) {
    // The timing thread could not be started.
    binding.library.reset();
    binding.devices.reset();
    if (showMessage)
      kv::ShowMessage(kv::FormatString(kStringLoadError, {kLibraryName}), {}, kv::MessageIcon::Error);
    return 0;
  }
  binding.current = binding.library.get();
  binding.currentDevices = binding.devices.get();
  return 1;
}

int UnbindTimerLibrary()
{
  TimerBinding& binding = Binding();
  if (!binding.library)
    return 0;
  // With a scoped library installed the current pair is not ours, so it stays.
  if (binding.current == binding.library.get()) {
    binding.current = nullptr;
    binding.currentDevices = nullptr;
  }
  binding.library.reset();
  binding.devices.reset();
  return 1;
}

kv::midi::TimingLibrary* TimerLib()
{
  return Binding().current;
}

kv::midi::MidiDevices* TimerDevices()
{
  return Binding().currentDevices;
}

kv::midi::TimerMessageQueue& TimerMessages()
{
  return Binding().queue;
}

ScopedTimerLibrary::ScopedTimerLibrary(kv::midi::TimingLibrary& library, kv::midi::MidiDevices& devices)
    : m_library(Binding().current), m_devices(Binding().currentDevices)
{
  // The initialisers have already saved the previous pair. Nested scopes must therefore end in
  // reverse order.
  Binding().current = &library;
  Binding().currentDevices = &devices;
}

ScopedTimerLibrary::~ScopedTimerLibrary()
{
  Binding().current = m_library;
  Binding().currentDevices = m_devices;
}
