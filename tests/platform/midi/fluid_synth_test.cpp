#include "platform/midi/fluid_synth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/test_paths.h"

namespace {

using namespace kv::midi;

bool HaveSoundFont()
{
  return std::filesystem::is_regular_file(kDefaultSoundFont);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(FluidSynthPort, RendersAShortSongToAWavFileOfTheSongsLength)
{
  if (!HaveSoundFont())
    GTEST_SKIP() << "no General MIDI sound font";
  std::string error;
  std::string status;
  auto synth = FluidSynthPort::Create({kDefaultSoundFont, false, 44100}, &error, &status);
  ASSERT_TRUE(synth) << error;
  // Four quarter notes at 120 a minute, a piano chord, then half a second
  // of release.
  std::vector<TimedMessage> song = {{0.0, 0xC0}};
  for (int beat = 0; beat < 4; ++beat) {
    song.push_back({beat * 0.5, 0x90u | uint32_t(60 + 2 * beat) << 8 | 100u << 16});
    song.push_back({beat * 0.5 + 0.45, 0x80u | uint32_t(60 + 2 * beat) << 8});
  }
  kvtest::ScratchDir scratch;
  const auto path = scratch / "song.wav";
  ASSERT_TRUE(synth->RenderToWavFile(song, 0.5, path, &error)) << error;

  const std::vector<uint8_t> wav = ReadAll(path);
  ASSERT_GT(wav.size(), 44u);
  ASSERT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  ASSERT_EQ(std::memcmp(wav.data() + 8, "WAVE", 4), 0);
  // Find the data chunk; 16-bit stereo frames.
  size_t offset = 12;
  uint32_t dataSize = 0;
  while (offset + 8 <= wav.size()) {
    const uint32_t size = Le32(&wav[offset + 4]);
    if (std::memcmp(&wav[offset], "data", 4) == 0) {
      dataSize = size;
      offset += 8;
      break;
    }
    offset += 8 + size + (size & 1);
  }
  ASSERT_GT(dataSize, 0u);
  ASSERT_LE(offset + dataSize, wav.size());
  const double seconds = double(dataSize) / 4 / 44100;
  EXPECT_NEAR(seconds, 1.95 + 0.5, 0.01);

  const auto* samples = reinterpret_cast<const int16_t*>(&wav[offset]);
  const size_t frames = dataSize / 4;
  int peak = 0;
  for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  EXPECT_GT(peak, 300) << "silent rendering";
}

TEST(FluidSynthPort, AMissingSoundFontIsAnErrorNotACrash)
{
  std::string error;
  std::string status;
  auto synth = FluidSynthPort::Create({"/nonexistent/font.sf2", false, 44100}, &error, &status);
  EXPECT_FALSE(synth);
  EXPECT_NE(error.find("font.sf2"), std::string::npos);
}

TEST(FluidSynthPort, WithoutAnAudioDeviceItPlaysSilentlyAndSaysSo)
{
  if (!HaveSoundFont())
    GTEST_SKIP() << "no General MIDI sound font";
  std::string error;
  std::string status;
  auto synth = FluidSynthPort::Create({kDefaultSoundFont, true, 44100}, &error, &status);
  ASSERT_TRUE(synth) << error;
  if (synth->HasAudio())
    GTEST_SKIP() << "this machine has an audio device";
  EXPECT_FALSE(status.empty());
  synth->Send(0x90 | 60 << 8 | 100 << 16);
  const auto samples = synth->RenderFrames(4410);
  int peak = 0;
  for (int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
  EXPECT_GT(peak, 100);
}

}  // namespace
