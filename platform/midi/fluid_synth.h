// The one wrapper around FluidSynth: the built-in General MIDI synthesizer.
// It owns the settings, the synthesizer with its sound font and, when the
// machine has one, an audio driver; without an audio device it still takes
// every message and plays silently. Tests render into memory or a WAV file
// instead. Nothing outside fluid_synth.cpp sees a FluidSynth type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/midi_port.h"

namespace kv::midi {

/// Where Debian's timgm6mb-soundfont package puts its General MIDI font.
inline constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

/// A short message due at a moment of a rendering, in seconds from its start.
struct TimedMessage {
  double seconds = 0;
  uint32_t message = 0;
};

class FluidSynthPort : public MidiOutPort {
 public:
  struct Options {
    std::filesystem::path soundFont = kDefaultSoundFont;
    /// Start the system's default audio driver (false: render only).
    bool audio = true;
    int sampleRate = 44100;
    /// The ALSA device to play on; empty: the system's default driver and
    /// device.
    std::string alsaDevice;
  };

  /// Null when the synthesizer or its sound font cannot be loaded; *error
  /// says why. A missing audio device is not an error: the port plays
  /// silently and *status says so.
  static std::unique_ptr<FluidSynthPort> Create(const Options& options, std::string* error,
                                                std::string* status);
  ~FluidSynthPort() override;
  FluidSynthPort(const FluidSynthPort&) = delete;
  FluidSynthPort& operator=(const FluidSynthPort&) = delete;

  void Send(uint32_t message) override;
  void SetVolume(int level) override;

  bool HasAudio() const;
  int SampleRate() const { return m_sampleRate; }

  /// Renders interleaved stereo samples (frames x 2) of what sounds now,
  /// moving the synthesizer's time on. Only for a port without audio.
  std::vector<int16_t> RenderFrames(int frames);

  /// Plays messages at their moments into a 16-bit stereo WAV file through
  /// FluidSynth's file renderer, then tailSeconds of release. Uses a
  /// synthesizer of its own with this port's sound font. False with *error.
  bool RenderToWavFile(std::span<const TimedMessage> messages, double tailSeconds,
                       const std::filesystem::path& path, std::string* error) const;

 private:
  FluidSynthPort() = default;
  struct Parts;
  static bool Build(Parts& parts, const Options& options, bool audio, std::string* error);

  std::unique_ptr<Parts> m_parts;
  Options m_options;
  int m_sampleRate = 44100;
};

}  // namespace kv::midi
