// The timing library on a manual clock over a set of output devices (the
// test adds recording ports), bound as the program binds it, with the user
// interface's event loop taking every message as it comes.
#pragma once

#include <QApplication>
#include <cstdint>

#include "midi/timer_binding.h"
#include "midi_ui/timer_message_pump.h"
#include "platform/midi/midi_devices.h"
#include "platform/midi/timing_library.h"

namespace apptest {

struct ManualPlayback {
  /// Runs the clock to ms, a millisecond at a time.
  void RunTo(int64_t ms)
  {
    for (int64_t t = now; t <= ms; ++t) {
      lib.RunUntil(t * 1'000'000);
      pump.Drain();
      QApplication::processEvents();
    }
    now = ms + 1;
  }

  kv::midi::MidiDevices devices;
  kv::midi::ManualTimerClock clock;
  kv::midi::RealTimeTimingLibrary lib{devices, TimerMessages(), &clock};
  ScopedTimerLibrary binding{lib, devices};
  TimerMessagePump pump;
  int64_t now = 0;  // the next millisecond to run
};

}  // namespace apptest
