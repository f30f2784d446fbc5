// MIDI output and input ports behind one interface: the built-in
// synthesizer, ALSA sequencer ports and the recording port of the tests all
// take short messages packed as status | data1 << 8 | data2 << 16.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/midi/pi_mutex.h"

namespace kv::midi {

/// The data bytes that follow a status byte in a short message (0 for
/// system messages other than the song position and select messages).
int ShortMessageDataCount(uint8_t status);

/// One output: sends short messages at once. Sends come from the timing
/// thread; an implementation must not block for long.
class MidiOutPort {
 public:
  virtual ~MidiOutPort() = default;
  /// status | data1 << 8 | data2 << 16; a status below 0x80 is ignored.
  virtual void Send(uint32_t message) = 0;
  /// Output level 0..255 (255 = full); ports without a level ignore it.
  virtual void SetVolume(int /*level*/) {}
  /// Separate left and right levels 0..255; a port with one level takes
  /// the louder.
  virtual void SetStereoVolume(int left, int right) { SetVolume(left > right ? left : right); }
  /// Told before each send from the buffer: when it was due and what the
  /// clock reads (nanoseconds of the timing library's clock).
  virtual void SetStamps(int64_t /*dueNs*/, int64_t /*nowNs*/) {}
};

/// Keeps every message with the moment it was sent (nanoseconds of the
/// timing library's clock) and the moment it was due.
class RecordingPort : public MidiOutPort {
 public:
  struct Entry {
    uint32_t message = 0;
    int64_t sentNs = 0;
    int64_t dueNs = 0;
  };

  void Send(uint32_t message) override;
  void SetStamps(int64_t dueNs, int64_t nowNs) override
  {
    m_dueNs = dueNs;
    m_nowNs = nowNs;
  }
  void SetVolume(int level) override { m_volume = level; }
  void SetStereoVolume(int left, int right) override
  {
    m_left = left;
    m_right = right;
  }

  std::vector<Entry> Entries() const;
  /// The messages alone, in order.
  std::vector<uint32_t> Messages() const;
  void Clear();
  int Volume() const { return m_volume; }
  int LeftVolume() const { return m_left; }
  int RightVolume() const { return m_right; }

 private:
  mutable PiMutex m_mutex;
  std::vector<Entry> m_entries;
  int64_t m_dueNs = 0;
  int64_t m_nowNs = 0;
  int m_volume = 255;
  int m_left = 255;
  int m_right = 255;
};

/// Called with each incoming short message and its time stamp in seconds.
using MidiInputCallback = std::function<void(uint32_t message, double stamp)>;

/// One MIDI input device.
class MidiInputDevice {
 public:
  virtual ~MidiInputDevice() = default;
  virtual std::string Name() const = 0;
  /// Starts delivering messages to callback (on a thread of the device);
  /// false with *error set when the device cannot be opened.
  virtual bool Open(MidiInputCallback callback, std::string* error) = 0;
  /// Stops delivery; false with *error set when closing failed.
  virtual bool Close(std::string* error) = 0;
  virtual bool IsOpen() const = 0;
};

}  // namespace kv::midi
