/*
 * Drives the synthesizer port without needing sound hardware: one test renders timed messages to a
 * WAV file and measures it, another asks for a missing sound font, and the last plays through a
 * nonexistent device and pulls the samples directly. Tests that need the default sound font are
 * skipped where it is not installed.
 */
#include "platform/midi/fluid_synth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/test_paths.h"
#include "support/wav_file.h"

namespace {

using namespace kv::midi;

bool HaveSoundFont()
{
  return std::filesystem::is_regular_file(kDefaultSoundFont);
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
  // Each message packs the status in the low byte, then key and velocity: key 60 at velocity 100
  // is 0x643C90. The last note-off falls at 1.5 + 0.45 = 1.95 seconds.
  for (int beat = 0; beat < 4; ++beat) {
    song.push_back({beat * 0.5, 0x90u | uint32_t(60 + 2 * beat) << 8 | 100u << 16});
    song.push_back({beat * 0.5 + 0.45, 0x80u | uint32_t(60 + 2 * beat) << 8});
  }
  kvtest::ScratchDir scratch;
  const auto path = scratch / "song.wav";
  ASSERT_TRUE(synth->RenderToWavFile(song, 0.5, path, &error)) << error;

  const kvtest::WavSamples wav = kvtest::ReadWav(path);
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.sampleRate, 44100);
  // The file must last until the final message plus the requested tail, 2.45 seconds, within about
  // 441 frames.
  EXPECT_NEAR(wav.Seconds(), 1.95 + 0.5, 0.01);
  EXPECT_GT(wav.Peak(0, 2), 300) << "silent rendering";
}

TEST(FluidSynthPort, AMissingSoundFontIsAnErrorNotACrash)
{
  std::string error;
  std::string status;
  auto synth = FluidSynthPort::Create({"/nonexistent/font.sf2", false, 44100}, &error, &status);
  EXPECT_FALSE(synth);
  EXPECT_NE(error.find("font.sf2"), std::string::npos);
}

// On an audio device that is not there, whatever the machine has.
TEST(FluidSynthPort, WithoutAnAudioDeviceItPlaysSilentlyAndSaysSo)
{
  if (!HaveSoundFont())
    GTEST_SKIP() << "no General MIDI sound font";
  std::string error;
  std::string status;
  auto synth = FluidSynthPort::Create({kDefaultSoundFont, true, 44100, "kv_no_such_device"}, &error, &status);
  ASSERT_TRUE(synth) << error;
  EXPECT_FALSE(synth->HasAudio());
  EXPECT_FALSE(status.empty());
  // No note-off follows, so the note is still held while the 4410 frames, a tenth of a second, are
  // rendered.
  synth->Send(0x90 | 60 << 8 | 100 << 16);
  const auto samples = synth->RenderFrames(4410);
  int peak = 0;
  for (int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
  EXPECT_GT(peak, 100);
}

}  // namespace
