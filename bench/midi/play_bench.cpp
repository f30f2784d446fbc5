// Timing of playback: a dense song (16 channels, four-note chords every
// thirty-second note at 120 quarters a minute: 2048 events a second) plays
// in real time through the timing library's thread to a recording port,
// while busy threads load every other core. The player refills the buffer
// from the messages the library posts, as the user interface does. Reported:
// how late each event was sent against its schedule (median, 99th
// percentile, worst, in milliseconds).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

#include "midi/midi_doc.h"
#include "midi/midi_transport.h"
#include "midi/smf_builder.h"
#include "midi/timer_binding.h"
#include "platform/midi/notify_queue.h"
#include "platform/midi/timing_library.h"

namespace {

using namespace kv::midi;

// Delta times as variable-length numbers.
void PutDelta(kvtest::SmfBytes& out, uint32_t delta)
{
  uint8_t bytes[5];
  int count = 0;
  do {
    bytes[count++] = uint8_t(delta & 0x7F);
    delta >>= 7;
  } while (delta);
  while (count--) out.push_back(uint8_t(bytes[count] | (count ? 0x80 : 0)));
}

kvtest::SmfBytes DenseSong(int seconds)
{
  // 96 ticks a quarter: a thirty-second note is 12 ticks (62.5 ms).
  const int steps = seconds * 16;
  kvtest::SmfBuilder builder;
  builder.Header(1, 17, 96);
  builder.Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  for (int channel = 0; channel < 16; ++channel) {
    kvtest::SmfBytes track;
    for (int step = 0; step < steps; ++step) {
      for (int note = 0; note < 4; ++note) {
        PutDelta(track, 0);
        track.insert(track.end(), {uint8_t(0x90 | channel), uint8_t(40 + channel + 5 * note), 90});
      }
      for (int note = 0; note < 4; ++note) {
        PutDelta(track, note == 0 ? 11 : 0);
        track.insert(track.end(), {uint8_t(0x80 | channel), uint8_t(40 + channel + 5 * note), 0});
      }
      PutDelta(track, 1);
      track.insert(track.end(), {0xFF, 0x01, 0x00});  // a text event keeps the step
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    builder.Track(track);
  }
  return builder.Bytes();
}

// Hands posted messages to the transport on this thread, as the user
// interface's event loop does: the program's queue takes them (under its
// priority-inheriting lock) and wakes the loop without a lock of its own.
class MessageLoop {
 public:
  MessageLoop()
  {
    m_queue.SetWake([this] { m_ready.release(); });
  }
  ~MessageLoop() { m_queue.SetWake(nullptr); }
  TimerNotifySink& Sink() { return m_queue; }
  void Run(MidiTransport& transport)
  {
    while (transport.IsPlaying()) {
      (void)m_ready.try_acquire_for(std::chrono::milliseconds(50));
      for (const PostedMessage& message : m_queue.TakeAll())
        transport.OnTimerMessage(message.message, message.wParam, message.lParam);
    }
  }

 private:
  TimerMessageQueue m_queue;
  std::binary_semaphore m_ready{0};
};

double Percentile(std::vector<int64_t>& values, double fraction)
{
  const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
  std::nth_element(values.begin(), values.begin() + ptrdiff_t(index), values.end());
  return double(values[index]) / 1e6;
}

// Threads that keep every core but one busy while they live.
class BusyMachine {
 public:
  BusyMachine()
  {
    for (unsigned i = 0; i + 1 < Cores(); ++i)
      m_threads.emplace_back([this, i] {
        std::vector<uint64_t> memory(1 << 18, i);
        uint64_t sum = 0;
        while (!m_stop.load(std::memory_order_relaxed))
          for (size_t j = 0; j < memory.size(); j += 8) sum += memory[j] * 2654435761u;
        benchmark::DoNotOptimize(sum);
      });
  }
  ~BusyMachine()
  {
    m_stop = true;
    for (std::thread& thread : m_threads) thread.join();
  }
  static unsigned Cores() { return std::max(2u, std::thread::hardware_concurrency()); }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

void ReportLateness(benchmark::State& state, std::vector<int64_t>& lateness)
{
  state.counters["events"] = double(lateness.size());
  state.counters["median_ms"] = Percentile(lateness, 0.5);
  state.counters["p99_ms"] = Percentile(lateness, 0.99);
  state.counters["worst_ms"] = double(*std::max_element(lateness.begin(), lateness.end())) / 1e6;
  state.counters["busy_threads"] = double(BusyMachine::Cores() - 1);
}

void BM_PlayDenseSongWhileBusy(benchmark::State& state)
{
  const int seconds = int(state.range(0));
  const kvtest::SmfBytes bytes = DenseSong(seconds);
  for (auto _ : state) {
    RecordingPort port;
    MidiDevices devices;
    devices.AddOutput("Recorder", port);
    MessageLoop loop;
    RealTimeTimingLibrary lib(devices, loop.Sink());
    ScopedTimerLibrary binding(lib, devices);
    CMidDoc doc;
    ScopedMidiDoc current(doc);
    if (doc.m_song.LoadImage(bytes) != 1) {
      state.SkipWithError("the song did not load");
      return;
    }
    doc.RebuildBarMap();
    MidiTransport& transport = doc.Transport();
    transport.SetWindow(1);

    {
      BusyMachine busy;
      transport.OnPlay(nullptr);
      loop.Run(transport);
    }

    std::vector<int64_t> lateness;
    for (const RecordingPort::Entry& entry : port.Entries()) lateness.push_back(entry.sentNs - entry.dueNs);
    if (lateness.empty()) {
      state.SkipWithError("nothing was played");
      return;
    }
    ReportLateness(state, lateness);
  }
}
BENCHMARK(BM_PlayDenseSongWhileBusy)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor the machine sets: a thread of the timing thread's priority
// that only sleeps to absolute monotonic deadlines at the dense song's
// pace (a batch every 31.25 ms) and notes how late it wakes.
void BM_PlainWakeWhileBusy(benchmark::State& state)
{
  const int seconds = int(state.range(0));
  for (auto _ : state) {
    std::vector<int64_t> lateness;
    {
      BusyMachine busy;
      std::thread sleeper([&] {
        sched_param param{};
        param.sched_priority = std::min(10, sched_get_priority_max(SCHED_FIFO));
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        auto now = [] {
          timespec time{};
          clock_gettime(CLOCK_MONOTONIC, &time);
          return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        };
        int64_t due = now() + 10'000'000;
        for (int i = 0; i < seconds * 32; ++i, due += 31'250'000) {
          const timespec deadline{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
          clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
          lateness.push_back(now() - due);
        }
      });
      sleeper.join();
    }
    ReportLateness(state, lateness);
  }
}
BENCHMARK(BM_PlainWakeWhileBusy)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
