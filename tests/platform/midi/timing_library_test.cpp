#include "platform/midi/timing_library.h"

#include "platform/midi/rtmidi_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace kv::midi;

constexpr int64_t kMs = 1'000'000;

uint32_t NoteOn(int key, int velocity = 100, int channel = 0, int port = 0)
{
  return uint32_t(port) << 24 | 0x90u | uint32_t(channel) | uint32_t(key) << 8 | uint32_t(velocity) << 16;
}

uint32_t NoteOff(int key, int channel = 0, int port = 0)
{
  return uint32_t(port) << 24 | 0x80u | uint32_t(channel) | uint32_t(key) << 8;
}

TimerBufferRecord Record(int32_t time, uint32_t message, int32_t id = -1)
{
  TimerBufferRecord record;
  record.time = time;
  record.messageForward = record.messageBackward = message;
  record.idForward = record.idBackward = id;
  return record;
}

// A library on a manual clock sending to a recording port (the mapper).
class TimingLibraryTest : public ::testing::Test {
 protected:
  TimingLibraryTest() { devices.AddOutput("Recorder", port); }

  uint32_t StartBuffer(std::initializer_list<TimerBufferRecord> records, int32_t startTime = 0)
  {
    const uint32_t buffer = lib.AllocCircularBuffer(kPlayBufferRecords);
    for (const TimerBufferRecord& record : records) lib.PutEvent(buffer, &record);
    lib.MidiMessage(kCodeTimeBase << 24 | 384 << 8, 0);
    lib.MidiMessage(kCodeTickRate << 24 | 192 << 8, 0);
    lib.EnableSound(1);
    lib.StartTimer(5, 2000, 500, 20, startTime, 7, buffer, 0, 1);
    return buffer;
  }
  // Messages of one kind posted so far.
  std::vector<PostedMessage> Posted(uint32_t message)
  {
    for (const PostedMessage& posted : queue.TakeAll()) log.push_back(posted);
    std::vector<PostedMessage> out;
    for (const PostedMessage& posted : log)
      if (posted.message == message)
        out.push_back(posted);
    return out;
  }

  RecordingPort port;
  RecordingPort second;  // added as a device by the tests that use it
  MidiDevices devices;
  TimerMessageQueue queue;
  ManualTimerClock clock;
  RealTimeTimingLibrary lib{devices, queue, &clock};
  std::vector<PostedMessage> log;
};

TEST_F(TimingLibraryTest, RecordsPlayAtTheirTicksAndTempoRecordsChangeTheClock)
{
  // 192 ticks a second: tick 96 is 500 ms in. At tick 96 the tempo doubles
  // (250000 microseconds per quarter at 384 ticks per whole note), so the
  // next 96 ticks take 250 ms.
  StartBuffer({Record(0, kNopMessage), Record(0, NoteOn(60)), Record(96, NoteOff(60)),
               Record(96, kCodeTempo << 24 | 250000), Record(96, NoteOn(62)), Record(192, NoteOff(62))});
  lib.RunUntil(2000 * kMs);
  const auto entries = port.Entries();
  ASSERT_EQ(entries.size(), 4u);
  const int64_t expected[] = {0, 500 * kMs, 500 * kMs, 750 * kMs};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].sentNs, expected[i]) << i;
    EXPECT_EQ(entries[i].dueNs, expected[i]) << i;
  }
  EXPECT_EQ(entries[3].message, NoteOff(62));
  const auto tempo = Posted(kMsgTempoPlayed);
  ASSERT_EQ(tempo.size(), 1u);
  EXPECT_EQ(tempo[0].wParam, kTempoPlayed);
  EXPECT_EQ(tempo[0].lParam, 250000);
  EXPECT_EQ(tempo[0].window, 7u);
}

TEST_F(TimingLibraryTest, TakenEventsAreReportedOnePerHandshakeAndNoneIsLost)
{
  const uint32_t buffer =
      StartBuffer({Record(0, NoteOn(60), 0x01000001), Record(0, NoteOn(64), 0x01000002),
                   Record(10, NoteOff(60), 0x01000003)});
  lib.RunUntil(100 * kMs);
  auto taken = Posted(WM_TAKENEVENT);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].lParam, 0x01000001);
  EXPECT_TRUE(lib.IsPending_WM_TAKENEVENT(buffer));
  lib.SetPending_WM_TAKENEVENT(buffer, 0);
  lib.SetPending_WM_TAKENEVENT(buffer, 0);
  taken = Posted(WM_TAKENEVENT);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[1].lParam, 0x01000002);
  EXPECT_EQ(taken[2].lParam, 0x01000003);
  // The period message waits for its own handshake too.
  EXPECT_EQ(Posted(WM_PERIOD).size(), 1u);
  lib.RunUntil(300 * kMs);
  EXPECT_EQ(Posted(WM_PERIOD).size(), 1u);
  lib.SetPending_WM_PERIOD(buffer, 0);
  lib.RunUntil(400 * kMs);
  const auto period = Posted(WM_PERIOD);
  ASSERT_EQ(period.size(), 2u);
  EXPECT_EQ(period[1].lParam, 57);  // 300 ms at 192 ticks a second
}

TEST_F(TimingLibraryTest, AStartRecordNamesWherePlayingBeginsAndAPauseHoldsThePosition)
{
  // Start time 384 (the bar), start record at 400: the note at 400 sounds
  // at once, the one at 496 after 96 ticks (500 ms).
  const uint32_t buffer = StartBuffer(
      {Record(400, kNopMessage), Record(400, NoteOn(60)), Record(496, NoteOff(60)), Record(592, NoteOn(62))}, 384);
  lib.RunUntil(100 * kMs);
  ASSERT_EQ(port.Entries().size(), 1u);
  EXPECT_EQ(port.Entries()[0].sentNs, 0);
  EXPECT_EQ(lib.CurrentTick(), 419);  // 400 + 19.2
  lib.StopTimer();
  clock.Set(5000 * kMs);
  EXPECT_EQ(lib.CurrentTick(), 419);
  // The pause silenced the sounding note; its own note-off is not sent twice.
  EXPECT_EQ(port.Messages(), (std::vector<uint32_t>{NoteOn(60), NoteOff(60)}));
  lib.StartTimer(5, 2000, 500, 20, 384, 7, buffer, 0, 1);
  lib.RunUntil(6000 * kMs);
  const auto entries = port.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].message, NoteOn(62));
  EXPECT_EQ(entries[2].sentNs, 5900 * kMs);  // 172.8 ticks after 419.2
}

TEST_F(TimingLibraryTest, ResumingAfterStopTimerContinuesFromTheHeldTick)
{
  const uint32_t buffer = StartBuffer({Record(0, kNopMessage), Record(192, NoteOn(60))});
  lib.RunUntil(500 * kMs);  // tick 96
  lib.StopTimer();
  clock.Set(10'000 * kMs);
  lib.StartTimer(5, 2000, 500, 20, 0, 7, buffer, 0, 1);
  lib.RunUntil(10'499 * kMs);
  EXPECT_TRUE(port.Entries().empty());
  lib.RunUntil(10'500 * kMs);
  ASSERT_EQ(port.Entries().size(), 1u);
  EXPECT_EQ(port.Entries()[0].sentNs, 10'500 * kMs);
}

TEST_F(TimingLibraryTest, AJumpRecordSilencesSoundingNotesAndMovesTheClockBack)
{
  // A repeat: at tick 192 play resumes at tick 0.
  StartBuffer({Record(0, kNopMessage), Record(96, NoteOn(60)), Record(192, kCodeJump << 24 | 0),
               Record(0, kCodeTempo << 24 | 1), Record(0, kCodeTempo << 24 | 500000), Record(96, NoteOn(62))});
  lib.RunUntil(3000 * kMs);
  const auto entries = port.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].message, NoteOff(60));
  EXPECT_EQ(entries[1].sentNs, 1000 * kMs);
  EXPECT_EQ(entries[2].message, NoteOn(62));
  EXPECT_EQ(entries[2].sentNs, 1500 * kMs);
  const auto position = Posted(kMsgPosition);
  ASSERT_EQ(position.size(), 1u);
  EXPECT_EQ(position[0].lParam, 0);
}

TEST_F(TimingLibraryTest, ChannelCommandsMuteTransposeAndReportWhatPlays)
{
  lib.MidiMessage(kCodeMute << 24 | 0x001 << 12 | 0x80, 0);        // port 0 channel 1 muted
  lib.MidiMessage(kCodeTranspose << 24 | 0x000 << 12 | 0x02, 0);  // channel 0 up 2
  lib.MidiMessage(kCodeTranspose << 24 | 0xFFF << 12 | 0xFF, 0);  // everything down 1
  StartBuffer({Record(0, NoteOn(60, 100, 1)), Record(0, NoteOn(60)), Record(0, 0x0000C0u | 5 << 8),
               Record(0, 0x0000B0u | 7 << 8 | 90 << 16), Record(0, 0x0000B0u | 10 << 8 | 30 << 16),
               Record(10, NoteOff(60)),
               // Port 5 is not chosen: it plays on the mapper.
               Record(20, NoteOn(70, 100, 2, 5))});
  lib.RunUntil(1000 * kMs);
  const std::vector<uint32_t> expected = {NoteOn(61), 0xC0u | 5 << 8, 0xB0u | 7 << 8 | 90 << 16,
                                          0xB0u | 10 << 8 | 30 << 16, NoteOff(61), NoteOn(69, 100, 2)};
  EXPECT_EQ(port.Messages(), expected);
  const auto program = Posted(kMsgProgramPlayed);
  ASSERT_EQ(program.size(), 1u);
  EXPECT_EQ(program[0].wParam, 0x000u << 8 | 5);
  EXPECT_EQ(Posted(kMsgVolumePlayed).at(0).wParam, 90u);
  EXPECT_EQ(Posted(kMsgPanPlayed).at(0).wParam, 30u);
}

TEST_F(TimingLibraryTest, ImmediateCommandsReachThePortsAtOnce)
{
  devices.AddOutput("Second", second);
  // A note to audition on the lowest port of the mask, and its end.
  lib.StartNote(9, 36, 85, 0b100);
  lib.StopNote(9, 36, 0);
  EXPECT_EQ(second.Messages(), (std::vector<uint32_t>{NoteOn(36, 85, 9), NoteOff(36, 9)}));
  // A short message for port 2, which is not chosen (the mask holds the
  // mapper alone): it plays on the mapper. A direct message goes to the
  // devices of its own mask.
  lib.MidiMessage(0x02000000u | 0xC3 | 7 << 8, 0);
  lib.MidiMessage(kCodeDirect << 24 | 0xF8, 0b101);
  lib.MidiMessage(kCodeVolume << 24 | 0 << 12 | 50, 0);
  EXPECT_EQ(port.Messages(), (std::vector<uint32_t>{0xC3 | 7 << 8, 0xF8}));
  EXPECT_EQ(port.Volume(), 128);  // 50 % of the port's 0..255 level
  EXPECT_EQ(second.Messages().back(), 0xF8u);
  port.Clear();

  // A channel moved to another key plays there; a reset ends what sounds.
  lib.MidiMessage(kCodeKeyMoved << 24 | 0x003 << 12 | 0x001, 0);
  StartBuffer({Record(0, NoteOn(60, 100, 1)), Record(0, NoteOn(64))});
  lib.RunUntil(10 * kMs);
  port.Clear();
  lib.MidiMessage(kResetMessage, 0);
  const auto reset = port.Messages();
  ASSERT_GE(reset.size(), 2u);
  EXPECT_EQ(reset[0], NoteOff(64));
  EXPECT_EQ(reset[1], NoteOff(60, 3));
  // Devices changed to port 2 alone: what follows plays there.
  lib.MidiMessage(kCodeDevicesChanged << 24, 0b100);
  second.Clear();
  lib.MidiMessage(0x00000000u | 0x90 | 70 << 8 | 1 << 16, 0);
  EXPECT_EQ(second.Messages(), (std::vector<uint32_t>{NoteOn(70, 1)}));
}

TEST_F(TimingLibraryTest, TheTempoScaleSpeedsTheClock)
{
  // 150 / 100: the 96 ticks before the note take 500 / 1.5 ms.
  lib.MidiMessage(kCodeTempoScale << 24 | 150 << 12 | 100, 0xFFFFFFFF);
  StartBuffer({Record(0, kNopMessage), Record(96, NoteOn(60))});
  lib.RunUntil(1000 * kMs);
  ASSERT_EQ(port.Entries().size(), 1u);
  EXPECT_EQ(port.Entries()[0].sentNs, 333'333'333);
}

TEST_F(TimingLibraryTest, BufferBookkeeping)
{
  const uint32_t buffer = lib.AllocCircularBuffer(8);
  ASSERT_NE(buffer, 0u);
  EXPECT_TRUE(lib.IsBufEmpty(buffer));
  EXPECT_EQ(lib.CBufGetDir(buffer), 1);
  EXPECT_EQ(lib.GetLastPutTime(buffer), INT32_MAX);
  TimerBufferRecord last;
  EXPECT_EQ(lib.GetLastPutEvent(buffer, &last), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(lib.IsBufFull(buffer)) << i;
    const TimerBufferRecord record = Record(i * 10, NoteOn(60 + i), i);
    lib.PutEvent(buffer, &record);
  }
  // Full while fewer than the headroom's records are free; puts still fit.
  EXPECT_TRUE(lib.IsBufFull(buffer));
  for (int i = 5; i < 10; ++i) {
    const TimerBufferRecord record = Record(i * 10, NoteOn(60 + i), i);
    lib.PutEvent(buffer, &record);
  }
  ASSERT_EQ(lib.GetLastPutEvent(buffer, &last), 1);
  EXPECT_EQ(last.time, 70);  // the ninth and tenth did not fit
  EXPECT_EQ(lib.GetNextTime(buffer), 0);
  TimerBufferRecord taken;
  ASSERT_EQ(lib.GetEvent(buffer, &taken), 1);
  EXPECT_EQ(taken.idForward, 0);
  EXPECT_EQ(lib.GetNextTime(buffer), 10);
  lib.ChangeDir(buffer);
  EXPECT_EQ(lib.CBufGetDir(buffer), -1);
  lib.FreeCircularBuffer(buffer);
  EXPECT_TRUE(lib.IsBufEmpty(buffer));
  EXPECT_EQ(lib.AllocCircularBuffer(0), 0u);
}

TEST_F(TimingLibraryTest, InputIsRecordedAtTheClocksTickAndAnnouncedOncePerHandshake)
{
  const uint32_t record = lib.AllocCircularBuffer(kAuditionBufferRecords);
  lib.StartRecord(record, 9);
  StartBuffer({Record(0, kNopMessage)});
  lib.RunUntil(500 * kMs);  // tick 96
  lib.RecordInput(NoteOn(60));
  lib.RecordInput(NoteOff(60));
  const auto input = Posted(WM_INPUTEVENT);
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(input[0].window, 9u);
  EXPECT_EQ(input[0].wParam, NoteOn(60));
  EXPECT_TRUE(lib.IsPending_WM_INPUTEVENT(record));
  TimerBufferRecord taken;
  ASSERT_EQ(lib.GetEvent(record, &taken), 1);
  EXPECT_EQ(taken.time, 96);
  EXPECT_EQ(taken.messageForward, NoteOn(60));
  ASSERT_EQ(lib.GetEvent(record, &taken), 1);
  EXPECT_EQ(taken.messageForward, NoteOff(60));
  lib.StopRecord();
  lib.RecordInput(NoteOn(62));
  EXPECT_TRUE(lib.IsBufEmpty(record));
}

TEST(AlsaPorts, WithoutTheSequencerThereAreNoPortsAndOpeningFailsWithAReason)
{
  if (AlsaSequencerAvailable())
    GTEST_SKIP() << "this machine has an ALSA sequencer";
  EXPECT_TRUE(ListAlsaOutputs().empty());
  EXPECT_TRUE(ListAlsaInputs().empty());
  std::string error;
  EXPECT_FALSE(RtMidiOutPort::Open("Any", &error));
  EXPECT_FALSE(error.empty());
  RtMidiInputDevice input("Any");
  error.clear();
  EXPECT_FALSE(input.Open([](uint32_t, double) {}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(input.IsOpen());
  // The machine's devices: the built-in synthesizer alone.
  auto devices = MidiDevices::System();
  EXPECT_EQ(devices->OutputCount(), 1);
  EXPECT_EQ(devices->OutputName(0), kBuiltInSynthName);
  EXPECT_EQ(devices->InputCount(), 0);
}

TEST(RealTimeTimingLibrary, TheTimingThreadPlaysAndPostsOnItsOwn)
{
  RecordingPort port;
  MidiDevices devices;
  devices.AddOutput("Recorder", port);
  TimerMessageQueue queue;
  RealTimeTimingLibrary lib(devices, queue);
  const uint32_t buffer = lib.AllocCircularBuffer(16);
  const TimerBufferRecord records[] = {Record(0, kNopMessage), Record(2, NoteOn(60), 0x01000001),
                                       Record(4, NoteOff(60), 0x01000002)};
  for (const auto& record : records) lib.PutEvent(buffer, &record);
  lib.MidiMessage(kCodeTickRate << 24 | 1000 << 8, 0);
  lib.StartTimer(1, 1000, 250, 10, 0, 1, buffer, 0, 1);
  for (int wait = 0; wait < 400 && port.Entries().size() < 2; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(port.Messages(), (std::vector<uint32_t>{NoteOn(60), NoteOff(60)}));
  const auto entries = port.Entries();
  // Each is sent at or after its moment, two milliseconds apart on the
  // schedule (how late is the benchmark's business).
  EXPECT_EQ(entries[1].dueNs - entries[0].dueNs, 2'000'000);
  for (const auto& entry : entries) EXPECT_GE(entry.sentNs, entry.dueNs);
  lib.StopTimer();
  bool taken = false;
  for (const PostedMessage& posted : queue.TakeAll()) taken |= posted.message == WM_TAKENEVENT;
  EXPECT_TRUE(taken);
}

}  // namespace
