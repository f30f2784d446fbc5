// Reads the 16-bit samples of a WAV file for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kvtest {

// Filled by ReadWav; the interleaved samples count every channel, so Seconds divides by both
// channels and rate, and gives 0 while either is still unset.
struct WavSamples {
  int channels = 0;
  int sampleRate = 0;
  std::vector<int16_t> samples;  // interleaved
  double Seconds() const { return channels && sampleRate ? double(samples.size()) / channels / sampleRate : 0; }
  // The largest magnitude between two moments.
  int Peak(double from, double to) const
  {
    int peak = 0;
    // Each time is cut to a whole frame before the channel count is applied, so the range starts
    // on a first channel: 0.5 s of 44100 Hz stereo gives 22050 * 2 = 44100.
    const size_t first = size_t(std::max(0.0, from) * sampleRate) * size_t(channels);
    const size_t last = std::min(samples.size(), size_t(to * sampleRate) * size_t(channels));
    for (size_t i = first; i < last; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
  }
};

// Empty samples when the file is not a 16-bit PCM WAV file.
inline WavSamples ReadWav(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  WavSamples wav;
  auto le = [&](size_t at, int size) {
    uint32_t value = 0;
    // Lowest byte first: 0x44, 0xAC gives 0xAC44, or 44100. The caller checks the bounds.
    for (int i = 0; i < size; ++i) value |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    return value;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
    return wav;
  int bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le(at + 4, 4);
    const size_t body = at + 8;
    if (body + size > bytes.size())
      break;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      wav.channels = int(le(body + 2, 2));
      wav.sampleRate = int(le(body + 4, 4));
      // Stays 0 until a format chunk is met, so a data chunk ahead of it is passed over.
      bits = int(le(body + 14, 2));
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && bits == 16) {
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), &bytes[body], wav.samples.size() * 2);
    }
    // Chunks are padded to an even length: a body of 5 bytes is followed by one pad byte.
    at = body + size + (size & 1);
  }
  return wav;
}

}  // namespace kvtest
