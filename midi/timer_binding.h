// The binding to the MIDI timing library: one library per process, made at
// start-up with the machine's MIDI devices and a queue through which it
// posts its messages to the user-interface thread. Tests install a library
// of their own (a manual clock and a recording port).
#pragma once

#include <memory>

#include "platform/midi/midi_devices.h"
#include "platform/midi/notify_queue.h"
#include "platform/midi/timing_library.h"

/// Starts the timing library on devices (the machine's when null). 1 on
/// success; 0 when it cannot start, after message 1002 when showMessage.
int BindTimerLibrary(int showMessage, std::unique_ptr<kv::midi::MidiDevices> devices = nullptr);
/// Stops the library; 1 when one was bound.
int UnbindTimerLibrary();

/// The bound library, null when none is.
kv::midi::TimingLibrary* TimerLib();
/// The devices of the bound library, null when none is.
kv::midi::MidiDevices* TimerDevices();
/// The queue the bound library posts to (the user interface drains it).
kv::midi::TimerMessageQueue& TimerMessages();

/// Installs a library and its devices for a scope (tests), restoring the
/// binding before.
class ScopedTimerLibrary {
 public:
  ScopedTimerLibrary(kv::midi::TimingLibrary& library, kv::midi::MidiDevices& devices);
  ~ScopedTimerLibrary();
  ScopedTimerLibrary(const ScopedTimerLibrary&) = delete;
  ScopedTimerLibrary& operator=(const ScopedTimerLibrary&) = delete;

 private:
  kv::midi::TimingLibrary* m_library;
  kv::midi::MidiDevices* m_devices;
};
