// The MIDI devices of the machine, in system order: output device 0 is the
// built-in synthesizer, then the ALSA sequencer outputs; the inputs are the
// ALSA sequencer inputs. Output port 0 (the mapper) plays on output device
// 0. Tests build a set of their own ports instead.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_port.h"
#include "platform/midi/pi_mutex.h"

namespace kv::midi {

inline constexpr const char* kBuiltInSynthName = "Built-in Synthesizer";

class MidiDevices {
 public:
  /// Opens an output port; null with *error on failure. *status may carry a
  /// note for the user (no audio device) also on success.
  using Opener = std::function<std::unique_ptr<MidiOutPort>(std::string* error, std::string* status)>;

  MidiDevices() = default;
  MidiDevices(const MidiDevices&) = delete;
  MidiDevices& operator=(const MidiDevices&) = delete;
  virtual ~MidiDevices() = default;

  /// The machine's devices: the built-in synthesizer (FluidSynth with the
  /// General MIDI sound font) and whatever the ALSA sequencer lists.
  static std::unique_ptr<MidiDevices> System();

  void AddOutput(std::string name, Opener opener);
  /// A port the caller keeps alive for as long as this set.
  void AddOutput(std::string name, MidiOutPort& port);
  void AddInput(std::unique_ptr<MidiInputDevice> device);

  int OutputCount() const;
  int InputCount() const;
  std::string OutputName(int device) const;
  std::string InputName(int device) const;

  /// The open port of an output device, opened on first use and kept until
  /// Release; null when it cannot be opened (the error is kept in Status).
  MidiOutPort* Output(int device);
  /// Closes every opened output.
  void Release();
  MidiInputDevice* Input(int device);

  /// The last note for the user about the outputs ("" when none).
  std::string Status() const;

 private:
  struct OutputEntry {
    std::string name;
    Opener opener;
    std::unique_ptr<MidiOutPort> owned;
    MidiOutPort* open = nullptr;
    bool failed = false;
  };
  mutable PiMutex m_mutex;
  std::vector<OutputEntry> m_outputs;
  std::vector<std::unique_ptr<MidiInputDevice>> m_inputs;
  std::string m_status;
};

}  // namespace kv::midi
