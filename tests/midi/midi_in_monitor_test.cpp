/*
 * Exercises opening MIDI inputs by bit mask, forwarding what they deliver to an output while thru
 * is on, and translating between mask ordinals and port numbers. The fixture registers one
 * recording output and three fake inputs, and the tests then drive free functions that work on
 * shared monitor state. That state outlives a single test, so the fixture resets it on teardown.
 */
#include "midi/midi_in_monitor.h"

#include <gtest/gtest.h>

#include "midi/device_masks.h"
#include "midi/timer_binding.h"
#include "platform/core/memory_settings.h"
#include "platform/midi/timing_library.h"
#include "support/recording_questions.h"

namespace {

using namespace kv::midi;

// An input device that counts its opens and can refuse them; Deliver plays
// the part of the device's thread.
class FakeInput : public MidiInputDevice {
 public:
  FakeInput(std::string name, bool fails) : m_name(std::move(name)), m_fails(fails) {}
  std::string Name() const override { return m_name; }
  bool Open(MidiInputCallback callback, std::string* error) override
  {
    // Counted before the refusal, so a failed attempt shows up as an open too.
    ++opens;
    if (m_fails) {
      *error = m_name + " is busy.";
      return false;
    }
    m_callback = std::move(callback);
    return true;
  }
  bool Close(std::string*) override
  {
    // An empty callback is what IsOpen reads as closed; Deliver after this would call an empty
    // std::function, which throws.
    m_callback = nullptr;
    return true;
  }
  bool IsOpen() const override { return m_callback != nullptr; }
  void Deliver(uint32_t message) { m_callback(message, 0.0); }

  int opens = 0;

 private:
  std::string m_name;
  bool m_fails;
  MidiInputCallback m_callback;
};

class MidiInMonitorTest : public ::testing::Test {
 protected:
  MidiInMonitorTest()
  {
    devices.AddOutput("Recorder", port);
    for (int i = 0; i < 3; ++i) {
      auto input = std::make_unique<FakeInput>("In " + std::to_string(i), i == 2);
      // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
      inputs.push_back(input.get());
      devices.AddInput(std::move(input));
    }
  }
  // Runs before the members are destroyed, so the reset happens while the devices still exist.
  ~MidiInMonitorTest() override { MidiInState().Reset(); }

  // Declaration order matters: the later members hold references to the earlier ones and are
  // destroyed first.
  kv::MemorySettings settings;
  kv::ScopedSettings settingsScope{settings};
  kvtest::QuestionsRecorder questions;
  RecordingPort port;
  MidiDevices devices;
  std::vector<FakeInput*> inputs;
  TimerMessageQueue queue;
  ManualTimerClock clock;
  RealTimeTimingLibrary lib{devices, queue, &clock};
  ScopedTimerLibrary binding{lib, devices};
};

TEST_F(MidiInMonitorTest, OpensTheDevicesOfTheMaskAndReportsOneThatFails)
{
  // Bits 0 and 2 ask for In 0 and In 2; In 2 refuses, so only bit 0 stays in openMask.
  MidiInOpenDevices(0b101);
  EXPECT_EQ(MidiInState().openMask, 1u);
  EXPECT_EQ(inputs[0]->opens, 1);
  EXPECT_EQ(inputs[1]->opens, 0);
  EXPECT_EQ(inputs[2]->opens, 1);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
  EXPECT_NE(questions.shown[0].text.find("In 2 is busy"), std::string::npos);
  // The same mask again opens nothing.
  MidiInOpenDevices(1);
  EXPECT_EQ(inputs[0]->opens, 1);
  MidiInCloseDevices();
  EXPECT_EQ(MidiInState().openMask, 0u);
  EXPECT_FALSE(inputs[0]->IsOpen());
}

TEST_F(MidiInMonitorTest, ThruForwardsOnTheDirectChannelAndDropsActiveSensing)
{
  MidiInOpenDevices(1);
  const uint32_t noteOn = 0x91 | 60 << 8 | 100 << 16;
  inputs[0]->Deliver(noteOn);
  EXPECT_TRUE(port.Messages().empty()) << "thru is off";
  EXPECT_EQ(SetMidiThru(1) & MidiInMonitorState::kThruBit, MidiInMonitorState::kThruBit);
  inputs[0]->Deliver(noteOn);
  inputs[0]->Deliver(0xFE);
  // Channel 4 replaces the low nibble of the status, turning 0x91 into 0x94; the note sent before
  // this passed unchanged.
  MidiInState().directChannel = 4;
  inputs[0]->Deliver(noteOn);
  inputs[0]->Deliver(0xF8);  // a system message keeps its own status
  const std::vector<uint32_t> expected = {noteOn, 0x94 | 60 << 8 | 100 << 16, 0xF8};
  EXPECT_EQ(port.Messages(), expected);
  EXPECT_EQ(SetMidiThru(0) & MidiInMonitorState::kThruBit, 0u);
  EXPECT_EQ(IsMidiThruOn(), 0);
}

TEST_F(MidiInMonitorTest, DeviceMasksMapOrdinalsToPorts)
{
  // Output ports: the mapper and nine devices.
  for (int i = 0; i < 8; ++i) devices.AddOutput("Out " + std::to_string(i), port);
  // Bits 1 and 2 are set, so ordinals 0 and 1 give ports 1 and 2, and ordinal 5 falls back to the
  // last enabled port.
  OutputPortMaskByte = 0x06;
  EXPECT_EQ(MaskOrdinalToDevice(0, 0), 1);
  EXPECT_EQ(MaskOrdinalToDevice(1, 0), 2);
  EXPECT_EQ(MaskOrdinalToDevice(5, 0), 2);
  EXPECT_EQ(MaskDeviceToOrdinal(2, 0), 1);
  EXPECT_EQ(MaskDeviceToOrdinal(0, 0), 0);
  // Bits 1, 2 and 4 are set: port 4 is ordinal 2, while the disabled port 3 takes the ordinal of
  // port 2.
  OutputPortMaskByte = 0x16;
  EXPECT_EQ(MaskDeviceToOrdinal(3, 0), 1);  // the nearest enabled port below
  EXPECT_EQ(MaskDeviceToOrdinal(4, 0), 2);
  OutputPortMaskByte = 0;
  EXPECT_EQ(MaskOrdinalToDevice(0, 0), 0);
  InputDeviceMaskByte = 0b100;
  EXPECT_EQ(MaskOrdinalToDevice(0, 1), 2);
  // Both masks are globals, so they are left at 1 for the tests that follow.
  OutputPortMaskByte = InputDeviceMaskByte = 1;
}

}  // namespace
