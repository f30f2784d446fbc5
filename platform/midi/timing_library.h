// Our MIDI timing library: the 29 entry points the program binds, over a
// real-time thread on the monotonic clock. The program keeps a circular
// buffer of timed records filled; the thread performs each record when its
// tick comes, sends the MIDI to the output ports and posts messages back
// (WM_PERIOD, WM_TAKENEVENT, ...) through a TimerNotifySink.
//
// Time: a record's time is in song ticks. The clock runs at the tick rate
// last set (code 0x87, ticks per second) and follows the tempo records in
// the buffer (code 0x89, microseconds per quarter note, with the time base
// of code 0x88 in ticks per whole note); with an SMPTE division tempo
// records do not change the clock. Where playing starts: the time of a
// start record at the front of the buffer, else the position a pause or
// GoToTime left, else the start time passed to StartTimer.
//
// Output ports: port 0 is the mapper (output device 0), port k is output
// device k - 1. A record for a port that is not in the output mask plays on
// the lowest port of the mask, so a track set to a port the user did not
// choose is still heard.
//
// Thread safety: every entry point may be called from any thread; sends to
// the ports happen on the calling thread (immediate commands) or on the
// timing thread (records).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/midi/midi_devices.h"
#include "platform/midi/notify_queue.h"
#include "platform/midi/pi_mutex.h"
#include "platform/midi/timer_protocol.h"

namespace kv::midi {

/// The entry points, with 32-bit arguments and results.
class TimingLibrary {
 public:
  virtual ~TimingLibrary() = default;

  virtual void SetTimerData(uint32_t tickPeriod, uint32_t barPeriod, uint32_t beatPeriod, uint32_t clockPeriod,
                            int32_t startTime, uint32_t window, uint32_t buffer, uint32_t flags,
                            uint32_t outputMask) = 0;
  virtual void StartTimer(uint32_t tickPeriod, uint32_t barPeriod, uint32_t beatPeriod, uint32_t clockPeriod,
                          int32_t startTime, uint32_t window, uint32_t buffer, uint32_t flags,
                          uint32_t outputMask) = 0;
  virtual void StopTimer() = 0;
  virtual void EnableSound(uint32_t outputMask) = 0;
  virtual void DisableSound() = 0;
  virtual void StartNote(uint32_t channel, uint32_t key, uint32_t velocity, uint32_t outputMask) = 0;
  virtual void StopNote(uint32_t channel, uint32_t key, uint32_t unused) = 0;
  virtual void MidiMessage(uint32_t code, uint32_t value) = 0;
  virtual void GoToTime(int32_t time, uint32_t window, uint32_t buffer, uint32_t unused) = 0;
  virtual void StopRecord() = 0;
  /// Input events (RecordInput) are put into buffer with the current time
  /// and announced to window with WM_INPUTEVENT.
  virtual void StartRecord(uint32_t buffer, uint32_t window) = 0;
  virtual uint32_t AllocCircularBuffer(uint32_t capacity) = 0;
  virtual void FreeCircularBuffer(uint32_t buffer) = 0;
  virtual int IsBufFull(uint32_t buffer) = 0;
  virtual int IsBufEmpty(uint32_t buffer) = 0;
  virtual void PutEvent(uint32_t buffer, const TimerBufferRecord* record) = 0;
  /// Takes the record at the read end; 0 when there is none.
  virtual int GetEvent(uint32_t buffer, TimerBufferRecord* record) = 0;
  /// Time of the record at the read end, 0x7FFFFFFF when empty.
  virtual int32_t GetNextTime(uint32_t buffer) = 0;
  /// Time of the record most recently put, 0x7FFFFFFF when none.
  virtual int32_t GetLastPutTime(uint32_t buffer) = 0;
  virtual int GetLastPutEvent(uint32_t buffer, TimerBufferRecord* record) = 0;
  /// Reverses the direction in which records are performed.
  virtual void ChangeDir(uint32_t buffer) = 0;
  virtual int CBufGetDir(uint32_t buffer) = 0;
  virtual void CBufSetDir(uint32_t buffer, int direction) = 0;
  virtual int IsPending_WM_PERIOD(uint32_t buffer) = 0;
  virtual int IsPending_WM_TAKENEVENT(uint32_t buffer) = 0;
  virtual int IsPending_WM_INPUTEVENT(uint32_t buffer) = 0;
  /// Value 0 re-arms the message after the program handled one.
  virtual void SetPending_WM_PERIOD(uint32_t buffer, uint32_t value) = 0;
  virtual void SetPending_WM_TAKENEVENT(uint32_t buffer, uint32_t value) = 0;
  virtual void SetPending_WM_INPUTEVENT(uint32_t buffer, uint32_t value) = 0;
};

/// The nine timer values of SetTimerData and StartTimer.
struct TimerData {
  uint32_t tickPeriod = 0;
  uint32_t barPeriod = 0;
  uint32_t beatPeriod = 0;
  uint32_t clockPeriod = 0;
  int32_t startTime = 0;
  uint32_t window = 0;
  uint32_t buffer = 0;
  uint32_t flags = 0;
  uint32_t outputMask = 0;
};

/// Nanoseconds on a clock that never goes back.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  virtual int64_t Nanoseconds() = 0;
};

/// A clock that moves only when told to (tests).
class ManualTimerClock : public TimerClock {
 public:
  int64_t Nanoseconds() override { return m_now.load(); }
  void Set(int64_t ns) { m_now.store(ns); }

 private:
  std::atomic<int64_t> m_now{0};
};

class RealTimeTimingLibrary : public TimingLibrary {
 public:
  /// With a null clock the library runs its own thread on the monotonic
  /// clock; with a manual clock nothing runs until RunUntil is called.
  RealTimeTimingLibrary(MidiDevices& devices, TimerNotifySink& sink, ManualTimerClock* manualClock = nullptr);
  ~RealTimeTimingLibrary() override;
  RealTimeTimingLibrary(const RealTimeTimingLibrary&) = delete;
  RealTimeTimingLibrary& operator=(const RealTimeTimingLibrary&) = delete;

  void SetTimerData(uint32_t tickPeriod, uint32_t barPeriod, uint32_t beatPeriod, uint32_t clockPeriod,
                    int32_t startTime, uint32_t window, uint32_t buffer, uint32_t flags,
                    uint32_t outputMask) override;
  void StartTimer(uint32_t tickPeriod, uint32_t barPeriod, uint32_t beatPeriod, uint32_t clockPeriod,
                  int32_t startTime, uint32_t window, uint32_t buffer, uint32_t flags,
                  uint32_t outputMask) override;
  void StopTimer() override;
  void EnableSound(uint32_t outputMask) override;
  void DisableSound() override;
  void StartNote(uint32_t channel, uint32_t key, uint32_t velocity, uint32_t outputMask) override;
  void StopNote(uint32_t channel, uint32_t key, uint32_t unused) override;
  void MidiMessage(uint32_t code, uint32_t value) override;
  void GoToTime(int32_t time, uint32_t window, uint32_t buffer, uint32_t unused) override;
  void StopRecord() override;
  void StartRecord(uint32_t buffer, uint32_t window) override;
  uint32_t AllocCircularBuffer(uint32_t capacity) override;
  void FreeCircularBuffer(uint32_t buffer) override;
  int IsBufFull(uint32_t buffer) override;
  int IsBufEmpty(uint32_t buffer) override;
  void PutEvent(uint32_t buffer, const TimerBufferRecord* record) override;
  int GetEvent(uint32_t buffer, TimerBufferRecord* record) override;
  int32_t GetNextTime(uint32_t buffer) override;
  int32_t GetLastPutTime(uint32_t buffer) override;
  int GetLastPutEvent(uint32_t buffer, TimerBufferRecord* record) override;
  void ChangeDir(uint32_t buffer) override;
  int CBufGetDir(uint32_t buffer) override;
  void CBufSetDir(uint32_t buffer, int direction) override;
  int IsPending_WM_PERIOD(uint32_t buffer) override;
  int IsPending_WM_TAKENEVENT(uint32_t buffer) override;
  int IsPending_WM_INPUTEVENT(uint32_t buffer) override;
  void SetPending_WM_PERIOD(uint32_t buffer, uint32_t value) override;
  void SetPending_WM_TAKENEVENT(uint32_t buffer, uint32_t value) override;
  void SetPending_WM_INPUTEVENT(uint32_t buffer, uint32_t value) override;

  /// An incoming message for the record buffer (MIDI input).
  void RecordInput(uint32_t message);

  /// Manual clock only: performs everything due up to ns, each record at
  /// its own moment.
  void RunUntil(int64_t ns);

  bool IsRunning() const;
  /// The song tick the clock reads now (the held position when stopped).
  int32_t CurrentTick();
  /// The values of the last SetTimerData or StartTimer.
  TimerData LastTimerData() const;
  /// IsBufFull reports a buffer full while fewer records than this are
  /// free, so that a repeat's marker records and its first event always
  /// fit behind the last check.
  static constexpr size_t kBufferHeadroom = 4;
  /// The timing thread wakes this long before a record is due and waits
  /// the rest awake.
  static constexpr int64_t kSpinNs = 500'000;
  /// Minimum WM_PERIOD spacing.
  static constexpr int64_t kPeriodNs = 50'000'000;
  /// Taken event ids kept while a WM_TAKENEVENT is pending.
  static constexpr size_t kMaxTakenBacklog = 1024;

 private:
  struct Buffer {
    explicit Buffer(uint32_t capacity) : records(capacity) {}
    std::vector<TimerBufferRecord> records;
    size_t head = 0;
    size_t count = 0;
    int direction = 1;
    bool hasLastPut = false;
    TimerBufferRecord lastPut;
    bool pendingPeriod = false;
    bool pendingTaken = false;
    bool pendingInput = false;
    // Ids taken while a WM_TAKENEVENT was pending: {wParam, id}.
    std::deque<std::pair<uint32_t, int32_t>> taken;
    bool takenSincePost = false;
  };

  Buffer* Find(uint32_t handle);
  void Run();
  void ProcessDue(int64_t now);
  int64_t NextWake();
  void Perform(Buffer& buffer, const TimerBufferRecord& record, int64_t due, int64_t now);
  void PostTaken(Buffer& buffer);
  void Post(uint32_t message, uint32_t wParam, int32_t lParam);
  void Command(uint32_t code, uint32_t value, int64_t due, int64_t now);
  /// Sends now, stamped with the moment it was due and the moment it went.
  void SendShort(uint32_t port, uint32_t message, int64_t due);
  MidiOutPort* PortFor(uint32_t port);
  uint32_t RoutePort(uint32_t port) const;
  void SilenceAll(int64_t now);
  void StartClock(const TimerData& data, bool run);
  int64_t Now();
  double TickAt(int64_t ns) const;
  int64_t NsAt(double tick) const;
  void Rebase(double tick, int64_t ns);
  double NsPerTickFromTempo() const;

  MidiDevices& m_devices;
  TimerNotifySink& m_sink;
  ManualTimerClock* m_manual;

  mutable PiMutex m_mutex;
  PiCondition m_wake;
  bool m_quit = false;
  std::thread m_thread;

  std::map<uint32_t, std::unique_ptr<Buffer>> m_buffers;
  uint32_t m_nextHandle = 1;
  TimerData m_data;
  bool m_running = false;
  uint32_t m_active = 0;  // the buffer being played
  bool m_holding = false;
  double m_heldTick = 0;
  uint32_t m_recordBuffer = 0;
  uint32_t m_recordWindow = 0;

  // Clock: tick = originTick + (ns - originNs) / nsPerTick.
  double m_originTick = 0;
  int64_t m_originNs = 0;
  double m_nsPerTick = 1e9 / 192;
  uint32_t m_tickRate = 192;
  uint32_t m_timeBase = 384;
  uint32_t m_tempo = 500000;
  bool m_tempoSet = false;  // a tempo arrived since the last tick rate
  bool m_smpte = false;
  double m_speed = 1.0;  // the tempo scale of code 0x9D
  int64_t m_nextPeriodNs = 0;

  // Outputs.
  uint32_t m_outputMask = 1;
  bool m_soundEnabled = false;
  std::array<MidiOutPort*, 32> m_ports{};
  // Left and right levels of each port (codes 0x83, 0x84), percent.
  std::array<std::array<uint8_t, 2>, 32> m_stereoLevels = [] {
    std::array<std::array<uint8_t, 2>, 32> levels{};
    for (auto& level : levels) level = {100, 100};
    return levels;
  }();
  std::array<uint8_t, 512> m_channelFlags{};  // bit 7 muted
  std::array<int8_t, 512> m_transpose{};
  int8_t m_generalTranspose = 0;
  std::array<uint16_t, 512> m_keyMap{};  // code 0x9C: where a channel key now plays
  // The key each sounding note was sent as, 0xFF when silent: [port][channel][key].
  std::array<std::array<std::array<uint8_t, 128>, 16>, 32> m_sounding;
  std::array<std::array<uint8_t, 128>, 16> m_notePort{};  // StartNote: the port used
};

}  // namespace kv::midi
