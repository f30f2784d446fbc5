// The one wrapper around ALSA's PCM output: plays a short sound held in
// memory without waiting for it. The output is held from Play until Stop,
// the next Play or the player's end; an output that cannot be opened (in
// use by another program, or none) makes Play fail. Nothing outside
// wave_player.cpp sees an ALSA type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

/// Mono 16-bit samples.
struct WaveSound {
  int sampleRate = 22050;  // samples per second
  std::vector<int16_t> samples;
  /// The length in milliseconds.
  int DurationMs() const { return sampleRate > 0 ? int(int64_t(samples.size()) * 1000 / sampleRate) : 0; }
};

class WavePlayer {
 public:
  /// device: an ALSA PCM name ("default", "null", "hw:0").
  explicit WavePlayer(std::string device = "default");
  ~WavePlayer();
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  /// Starts the sound and returns at once; false (and *error) when the
  /// output cannot be opened or takes no sound.
  bool Play(const WaveSound& sound, std::string* error = nullptr);
  /// Cuts the sound off and lets the output go.
  void Stop();
  /// The output is held.
  bool Holding() const { return m_pcm != nullptr; }

 private:
  std::string m_device;
  void* m_pcm = nullptr;
};

}  // namespace kv
