// The one wrapper around RtMidi: ALSA sequencer output ports and MIDI input
// devices. RtMidi is only asked when the ALSA sequencer answers (its ALSA
// back end throws from its constructor without one, and its JACK back end is
// never used). Ports are chosen by their stored name, not by an index that
// moves when devices come and go; errors are captured per handle, never
// thrown past this file, and the input callback only hands each message on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_port.h"

namespace kv::midi {

/// True when the ALSA sequencer device can be opened.
bool AlsaSequencerAvailable();

/// Names of the ALSA sequencer output and input ports; empty without a
/// sequencer or when RtMidi fails.
std::vector<std::string> ListAlsaOutputs();
std::vector<std::string> ListAlsaInputs();

class RtMidiOutPort : public MidiOutPort {
 public:
  /// Opens the output port of this name; null with *error when it is gone
  /// or cannot be opened.
  static std::unique_ptr<RtMidiOutPort> Open(const std::string& name, std::string* error);
  ~RtMidiOutPort() override;
  RtMidiOutPort(const RtMidiOutPort&) = delete;
  RtMidiOutPort& operator=(const RtMidiOutPort&) = delete;

  void Send(uint32_t message) override;
  /// The last error RtMidi reported on this handle.
  const std::string& LastError() const { return m_lastError; }

 private:
  RtMidiOutPort() = default;
  struct Handle;
  std::unique_ptr<Handle> m_handle;
  std::string m_lastError;
};

/// An ALSA input device chosen by name.
class RtMidiInputDevice : public MidiInputDevice {
 public:
  explicit RtMidiInputDevice(std::string name);
  ~RtMidiInputDevice() override;

  std::string Name() const override { return m_name; }
  bool Open(MidiInputCallback callback, std::string* error) override;
  bool Close(std::string* error) override;
  bool IsOpen() const override { return m_handle != nullptr; }

 private:
  struct Handle;
  std::string m_name;
  std::unique_ptr<Handle> m_handle;
};

}  // namespace kv::midi
