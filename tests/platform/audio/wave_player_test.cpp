// The PCM output wrapper on ALSA's null device (which takes every sound)
// and on a device that is not there.
#include <gtest/gtest.h>

#include <string>

#include "platform/audio/wave_player.h"

namespace {

kv::WaveSound Beep(int ms)
{
  kv::WaveSound sound;
  sound.sampleRate = 22050;
  sound.samples.assign(size_t(sound.sampleRate * ms / 1000), 0);
  for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t((i / 25) % 2 ? 8000 : -8000);
  return sound;
}

TEST(WavePlayer, PlaysWithoutWaitingAndHoldsTheOutputUntilStopped)
{
  kv::WavePlayer player("null");
  std::string error;
  ASSERT_TRUE(player.Play(Beep(600), &error)) << error;
  EXPECT_TRUE(player.Holding());
  EXPECT_TRUE(player.Play(Beep(100), &error)) << error;  // the first is cut off
  player.Stop();
  EXPECT_FALSE(player.Holding());
}

TEST(WavePlayer, AMissingOutputOrAnEmptySoundFailsWithTheReason)
{
  kv::WavePlayer missing("hw:97");
  std::string error;
  EXPECT_FALSE(missing.Play(Beep(100), &error));
  EXPECT_NE(error.find("hw:97"), std::string::npos) << error;
  EXPECT_FALSE(missing.Holding());
  kv::WavePlayer player("null");
  EXPECT_FALSE(player.Play(kv::WaveSound{}, &error));
  EXPECT_EQ(kv::WaveSound{}.DurationMs(), 0);
  EXPECT_EQ(Beep(600).DurationMs(), 600);
}

}  // namespace
