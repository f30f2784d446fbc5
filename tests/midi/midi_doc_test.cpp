/*
 * Drives whole documents through opening, playing setup, editing and saving. The fixture replaces
 * the output and the device source with recorders, so a test can read back what a document sent.
 * Many tests write a small built file to a scratch folder, open it, clear the recorded messages,
 * act, and compare what came out. The output port mask, the port table, the settings and the
 * installed sinks are shared by the whole process, so tests that change them set them back. A
 * channel key, used throughout, holds the channel in its low four bits and the port above them.
 */
#include "midi/midi_doc.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <vector>

#include "midi/console_control.h"
#include "midi/midi_in_monitor.h"
#include "midi/note_events.h"
#include "platform/core/settings.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"
#include "tests/midi/smf_builder.h"
#include "tests/midi/song_dump.h"

namespace {

using kvtest::SmfBuilder;
using kvtest::SmfBytes;

// A pair of numbers that serves for device messages, view posts and console notices alike; the
// defaulted comparison lets whole vectors be compared at once.
struct Sent {
  uint32_t code, value;
  bool operator==(const Sent&) const = default;
};

// Records what a document sends. A post keeps its message and last parameter; the window and the
// middle parameter are dropped.
class RecordingOutput : public MidiDocOutput {
 public:
  void SendMessage(uint32_t code, uint32_t value) override { sent.push_back({code, value}); }
  void PrimePlayer(CMidDoc&) override { ++primed; }
  void PostToView(void*, uint32_t message, uint32_t, int32_t lParam) override
  {
    posted.push_back({message, uint32_t(lParam)});
  }
  std::vector<Sent> sent;
  std::vector<Sent> posted;
  int primed = 0;
};

class FakeDevices : public MidiDeviceSource {
 public:
  int InputCount() const override { return inputs; }
  int OutputCount() const override { return outputs; }
  MidiInCaps InputCaps(int) const override { return {}; }
  MidiOutCaps OutputCaps(int device) const override
  {
    MidiOutCaps caps;
    // The voice count carries the device number, so a test can tell which device filled a given
    // port entry.
    caps.voices = uint16_t(device);
    return caps;
  }
  int inputs = 0;
  int outputs = 0;
};

void WriteBytes(const std::filesystem::path& path, const SmfBytes& bytes)
{
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a test opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A conductor track and a track on channel 1 with program 5, volume 90 at 0
// and volume 70 at 96.
SmfBytes TwoTrackFile()
{
  // The note ends by running status: 0x60 0x3C 0x00 is a note-on of velocity 0, 96 ticks on. The
  // second volume, 0x46 = 70, falls on that same tick.
  return SmfBuilder()
      .Header(1, 2, 96)
      .Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00})
      .Track({0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x5A, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xB0,
              0x07, 0x46, 0x00, 0xFF, 0x2F, 0x00})
      .Bytes();
}

class MidiDocTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Installed before the test body builds a document, and put back in TearDown, after the body's
    // own documents are gone but while the recorders still exist.
    previousOutput = MidiSetDocOutput(&output);
    previousDevices = MidiSetDeviceSource(&devices);
  }
  void TearDown() override
  {
    MidiSetDocOutput(previousOutput);
    MidiSetDeviceSource(previousDevices);
  }
  // Messages that are channel messages, as (port << 24 | message).
  std::vector<uint32_t> ChannelMessages() const
  {
    std::vector<uint32_t> messages;
    // The low byte has to be a channel status, 0x80 to 0xEF, and the top byte a port below 0x80.
    // The second test keeps out control codes such as the tempo's 0x89 ones, whose low byte is
    // data and could look like a status.
    for (const Sent& s : output.sent)
      if ((s.code & 0xF0) >= 0x80 && (s.code & 0xF0) < 0xF0 && (s.code >> 24) < 0x80)
        messages.push_back(s.code);
    return messages;
  }

  kvtest::QuestionsRecorder questions;
  RecordingOutput output;
  FakeDevices devices;
  kvtest::ScratchDir dir;
  MidiDocOutput* previousOutput = nullptr;
  MidiDeviceSource* previousDevices = nullptr;
};

TEST_F(MidiDocTest, AFreshDocumentHasTheDefaultState)
{
  CMidDoc doc;
  // Building a document makes it the current one.
  EXPECT_EQ(&MidiCurrentDoc(), &doc);
  EXPECT_EQ(doc.m_nPosition, INT_MAX);
  EXPECT_EQ(doc.m_nLoopStart, INT_MAX);
  EXPECT_EQ(doc.m_nLoopEnd, INT_MAX);
  EXPECT_EQ(doc.m_wTimeBase, 384);
  EXPECT_EQ(doc.m_wTempo, 192);
  EXPECT_EQ(doc.m_nNumerator, 4);
  EXPECT_EQ(doc.m_nDenomPower, 2);
  EXPECT_EQ(doc.m_nSnapGrid, 24);
  // 4095 means that no channel is solo, the same value FindSoloChannel gives after ClearSolo.
  EXPECT_EQ(doc.m_wSoloKey, 4095);
  const ChannelState fresh{0, 255, 100, 64, 0, 0, 0};
  for (const ChannelState& state : doc.m_aChannelState) EXPECT_EQ(state, fresh);
  EXPECT_EQ(doc.GetChannelMode(), 3);
  EXPECT_EQ(doc.GetChannelCount(), 16);
}

TEST_F(MidiDocTest, DeviceTablesAreClippedToThirtyTwoPortsWithTheMapperFirst)
{
  // Port 0 is the mapper, so device n sits at port n + 1 and 31 of the 40 devices fit.
  devices.outputs = 40;
  devices.inputs = 50;
  {
    // The tables are filled when a document is built, so each change of the device counts needs a
    // new document to show.
    CMidDoc doc;
    EXPECT_EQ(MidiOutputPortCount(), 32);
    EXPECT_EQ(MidiInputDeviceCount(), 32);
    EXPECT_EQ(g_MidiPortInfo[5].caps.voices, 4);  // device 4
  }
  devices.outputs = 0;
  devices.inputs = 0;
  CMidDoc doc;
  // With no devices at all the mapper remains as the one port.
  EXPECT_EQ(MidiOutputPortCount(), 1);
  EXPECT_STREQ(g_MidiPortInfo[0].caps.name, "MIDI Mapper");
  EXPECT_EQ(g_MidiPortInfo[0].caps.technology, 5);
  // The stored selection is read; 1 when none is stored.
  EXPECT_EQ(OutputPortMaskByte, 1);
  // 0x105 selects ports 0, 2 and 8. The stored mask is taken as it stands, though just the mapper
  // exists at this point.
  kv::CurrentSettings().WriteInt("Midi Devs", "OutDevs", 0x105);
  CMidDoc second;
  EXPECT_EQ(OutputPortMaskByte, 0x105u);  // port 8 stays chosen
  // Later documents read the same settings and expect the default of 1.
  kv::CurrentSettings().Remove("Midi Devs", "OutDevs");
}

TEST_F(MidiDocTest, OpenSaveAndCloseKeepTheFormTheFileWasReadIn)
{
  const auto plain = dir / "song.mid";
  WriteBytes(plain, TwoTrackFile());
  const auto rmid = dir / "song.rmi";
  WriteBytes(rmid, SmfBuilder().Header(0, 1, 96).Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}).Rmid());

  CMidDoc doc;
  ASSERT_EQ(doc.OpenMidiFile(plain, false), 1);
  EXPECT_EQ(doc.GetTitle(), "song.mid");
  // The save mode follows the file: format 1 here, and below a format 0 song in a RIFF wrapper
  // keeps both its format and its wrapper.
  EXPECT_EQ(doc.GetSaveMode(), kSaveFormat1);
  EXPECT_GT(doc.m_barMap.GetCount(), 0);
  EXPECT_EQ(output.primed, 1);
  const auto dump = kvtest::DumpSong(doc.m_song);
  const auto copy = dir / "copy.mid";
  ASSERT_EQ(doc.SaveDocument(copy), 1);
  EXPECT_EQ(doc.GetPathName(), copy);

  CMidDoc other;
  ASSERT_EQ(other.OpenMidiFile(rmid, false), 1);
  EXPECT_EQ(other.GetSaveMode(), kSaveFormat0Rmid);
  ASSERT_EQ(other.SaveDocument(dir / "copy.rmi"), 1);
  CMidDoc again;
  ASSERT_EQ(again.OpenMidiFile(dir / "copy.rmi", false), 1);
  EXPECT_TRUE(again.m_song.m_header.m_bRiff);
  // The same document opens a second file, so nothing of the first song may be left over in the
  // dump.
  ASSERT_EQ(again.OpenMidiFile(copy, false), 1);
  EXPECT_EQ(kvtest::DumpSong(again.m_song), dump);

  // Closing empties the song; a missing file is reported and not opened.
  again.DeleteContents();
  EXPECT_EQ(again.m_song.CountTracks(), 0);
  EXPECT_EQ(again.OpenMidiFile(dir / "none.mid", false), 0);
  // The missing file gives the one message; all the opens and saves before it gave none.
  ASSERT_EQ(questions.shown.size(), 1u);
  // An empty path name is not taken.
  doc.SetPathName("");
  EXPECT_EQ(doc.GetPathName(), copy);
}

TEST_F(MidiDocTest, ANewDocumentHasTheNewSong)
{
  CMidDoc doc;
  ASSERT_EQ(doc.InitNewDocument(false), 1);
  EXPECT_EQ(doc.m_song.CountTracks(), 2);
  EXPECT_GT(doc.m_barMap.GetCount(), 0);
  EXPECT_EQ(doc.m_bMiniConsoleShown, 1);
  EXPECT_EQ(doc.m_bConsoleShown, 0);
}

// A track added to a song plays on an output port in use: its channels are
// moved to the lowest selected port.
TEST_F(MidiDocTest, ANewTrackTakesTheLowestSelectedOutputPort)
{
  CMidDoc doc;
  ScopedMidiDoc scope(doc);
  ASSERT_EQ(doc.InitNewDocument(false), 1);
  // Bits 2 and 3 are set, and the lowest of them, 2, is the port each of the sixteen entries must
  // name.
  doc.m_Player.m_dwOutputMask = 0b1100;  // ports 2 and 3
  const int slot = doc.m_song.InsertTrack(true, CMidiSong::kNoTrack, false, false);
  const CMidiTrack* track = doc.m_song.GetTrack(slot);
  ASSERT_NE(track, nullptr);
  for (int entry = 0; entry < 16; ++entry) EXPECT_EQ((track->GetChannelKey(entry) >> 4) & 0x7F, 2) << entry;
}

TEST_F(MidiDocTest, TrackSetupSendsWhatDiffersAndForceResendsAll)
{
  const auto path = dir / "song.mid";
  WriteBytes(path, TwoTrackFile());
  CMidDoc doc;
  ASSERT_EQ(doc.OpenMidiFile(path, false), 1);
  // Channel 1 of port 0: program 5, volume 90 (70 from tick 96), pan 64.
  EXPECT_EQ(doc.Channel(0x000).byProgram, 5);
  EXPECT_EQ(doc.Channel(0x000).byVolume, 90);
  output.sent.clear();
  doc.SendTrackSetup(0, false, false);
  EXPECT_TRUE(output.sent.empty());
  doc.SendTrackSetup(100, false, false);
  // Packed with the status in the lowest byte: 0xB0, controller 7, value 0x46 = 70. Program and
  // pan are the same at tick 100 as at 0, so the volume goes alone.
  EXPECT_EQ(ChannelMessages(), (std::vector<uint32_t>{0x0046'07B0}));
  EXPECT_EQ(doc.Channel(0x000).byVolume, 70);
  output.sent.clear();
  doc.SendTrackSetup(100, true, false);
  // Forced, the order is all notes off (controller 123), program 5, volume 70, then pan 64 on
  // controller 10.
  EXPECT_EQ(ChannelMessages(), (std::vector<uint32_t>{0x00'007B'B0, 0x0000'05C0, 0x0046'07B0, 0x0040'0AB0}));

  // A locked volume is not sent.
  doc.Channel(0x000).byFlags |= ChannelState::kVolumeLocked;
  output.sent.clear();
  doc.SendTrackSetup(0, true, false);
  EXPECT_EQ(ChannelMessages().size(), 3u);

  // An entry of 255 names no channel, whatever the events say.
  doc.m_song.GetTrack(1)->SetChannelKey(0, 255);
  output.sent.clear();
  doc.SendTrackSetup(0, true, false);
  EXPECT_TRUE(ChannelMessages().empty());
}

TEST_F(MidiDocTest, AChannelSetUpInATrackWithoutNotesHoldsFromAnyPointOfTheSong)
{
  // Track 0: program 40 and volume 50 on channel 1, no notes; track 1: the
  // notes of channel 1 up to tick 960.
  const auto path = dir / "setup.mid";
  WriteBytes(path, SmfBuilder()
                       .Header(1, 2, 96)
                       .Track({0x00, 0xC0, 0x28, 0x00, 0xB0, 0x07, 0x32, 0x00, 0xFF, 0x2F, 0x00})
                       .Track({0x00, 0x90, 0x3C, 0x40, 0x87, 0x40, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})
                       .Bytes());
  CMidDoc doc;
  ASSERT_EQ(doc.OpenMidiFile(path, false), 1);
  // The last tick lies inside the note. Track 0 has no events after tick 0, so its values must be
  // found by looking back from any point.
  for (int32_t tick : {0, 480, 900}) {
    doc.SendTrackSetup(tick, true, false);
    EXPECT_EQ(doc.Channel(0x000).byProgram, 40) << tick;
    EXPECT_EQ(doc.Channel(0x000).byVolume, 50) << tick;
  }
  // The notes keep the set-up track's key.
  EXPECT_EQ(doc.m_song.GetTrack(1)->GetChannelKey(0), 0x000);
}

// One note on a channel with a program at tick 0.
// A note on the channel, after a program change unless the program is -1.
std::vector<uint8_t> ProgramAndNote(int channel, int program)
{
  const auto c = uint8_t(channel);
  std::vector<uint8_t> events = {0x00, uint8_t(0x90 | c), 0x3C, 0x40, 0x60, uint8_t(0x80 | c),
                                 0x3C, 0x40,              0x00, 0xFF, 0x2F, 0x00};
  // The program goes in front, at tick 0, so it takes effect before the note.
  if (program >= 0)
    events.insert(events.begin(), {0x00, uint8_t(0xC0 | c), uint8_t(program)});
  return events;
}

TEST_F(MidiDocTest, TracksSettingProgramsOnOneChannelGetKeysOfTheirOwn)
{
  // A program of -1 stands for a track without one. Track 1 moves to the next free key when both
  // tracks set a program: 0x000 becomes 0x001, and from channel 8 it skips the drum channel 9 to
  // reach 0x00A. On the drum channel itself, or when one of the tracks sets no program, both share
  // the key.
  const struct {
    const char* name;
    int channel, program0, program1;
    uint16_t key1;  // track 1's key; track 0 keeps its channel
  } cases[] = {
      {"piano and strings on channel 1: strings go to channel 2", 0, 0, 48, 0x001},
      {"the same program: each track is mixed on a channel of its own", 0, 48, 48, 0x001},
      {"a drum split stays on channel 10", 9, 0, 16, 0x009},
      {"no move onto the drum channel", 8, 0, 48, 0x00A},
      {"a track without a program plays the channel's strings", 0, -1, 48, 0x000},
      {"and so it does when it comes second", 0, 48, -1, 0x000},
  };
  for (const auto& c : cases) {
    const auto path = dir / "two.mid";
    const SmfBytes bytes = SmfBuilder()
                               .Header(1, 2, 96)
                               .Track(ProgramAndNote(c.channel, c.program0))
                               .Track(ProgramAndNote(c.channel, c.program1))
                               .Bytes();
    WriteBytes(path, bytes);
    CMidDoc doc;
    ASSERT_EQ(doc.OpenMidiFile(path, false), 1) << c.name;
    EXPECT_EQ(doc.m_song.GetTrack(0)->GetChannelKey(c.channel), uint16_t(c.channel)) << c.name;
    EXPECT_EQ(doc.m_song.GetTrack(1)->GetChannelKey(c.channel), c.key1) << c.name;

    // Each key plays its track's program.
    output.sent.clear();
    doc.SendTrackSetup(0, true, false);
    const std::vector<uint32_t> sent = ChannelMessages();
    // Finds the last program change sent to a key, since that is the one left sounding; -1 if
    // there was none.
    auto programOf = [&](uint16_t key) {
      int program = -1;
      for (uint32_t m : sent)
        if ((m & 0xFF) == (0xC0u | key))
          program = int(m >> 8 & 0x7F);
      return program;
    };
    // With -1 for a track without a program, the larger value is the one program that such a pair
    // hears.
    const int heard = std::max(c.program0, c.program1);
    // Two tracks that share a key but differ in program leave just one of them on the channel.
    // Track 0's program is therefore checked when the keys differ or the programs agree; in the
    // drum case the key ends on track 1's 16.
    if (c.key1 != c.channel || c.program0 == c.program1)
      EXPECT_EQ(programOf(uint16_t(c.channel)), c.program0 < 0 ? heard : c.program0) << c.name;
    EXPECT_EQ(programOf(c.key1), c.program1 < 0 ? heard : c.program1) << c.name;

    // The file keeps its channels.
    const auto copy = dir / "copy.mid";
    ASSERT_EQ(doc.SaveDocument(copy), 1) << c.name;
    std::ifstream in(copy, std::ios::binary);
    const std::vector<uint8_t> saved(std::istreambuf_iterator<char>(in), {});
    // The key given on opening exists in the document alone: the saved file is byte for byte the
    // one that was opened.
    EXPECT_EQ(saved, std::vector<uint8_t>(bytes.begin(), bytes.end())) << c.name;
  }
}

TEST_F(MidiDocTest, OpeningAndLocatingSetTheMeterThatTheConsoleCounts)
{
  // 6/8 from tick 0, 3/4 from tick 288 (one 6/8 bar at 96 a quarter).
  const auto path = dir / "meter.mid";
  // The delta 0x82 0x20 is 2 * 128 + 32 = 288 ticks, which is six eighths of 48. The note runs to
  // tick 960, so both positions located below lie inside the song.
  WriteBytes(path, SmfBuilder()
                       .Header(1, 2, 96)
                       .Track({0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x82, 0x20, 0xFF, 0x58, 0x04, 0x03,
                               0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00})
                       .Track({0x00, 0x90, 0x3C, 0x40, 0x87, 0x40, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})
                       .Bytes());
  CMidDoc doc;
  ASSERT_EQ(doc.OpenMidiFile(path, false), 1);
  // The denominator is a power of two: 3 stands for eighths and 2 for quarters.
  EXPECT_EQ(doc.m_nCurNumerator, 6);
  EXPECT_EQ(doc.m_nCurDenomPower, 3);
  // 400 lies past the change at 288 and takes 3/4; going back to 100 must bring 6/8 again, not
  // keep the last meter met.
  doc.Transport().Locate(400);
  EXPECT_EQ(doc.m_nCurNumerator, 3);
  EXPECT_EQ(doc.m_nCurDenomPower, 2);
  doc.Transport().Locate(100);
  EXPECT_EQ(doc.m_nCurNumerator, 6);
  // The song's starting meter is kept as where it was located at tick 0.
  EXPECT_EQ(doc.m_nNumerator, 6);
  EXPECT_EQ(doc.m_nDenomPower, 3);
}

TEST_F(MidiDocTest, SoloMutesEveryOtherChannelOfTheSelectedPorts)
{
  CMidDoc doc;
  // Ports 0 and 1, hence the 32 keys checked below. 0x012 is channel 2 of port 1, so the solo also
  // has to mute the channels of the other port.
  OutputPortMaskByte = 0x03;
  doc.SetSoloChannel(0x012);
  for (uint16_t key = 0; key < 32; ++key)
    EXPECT_EQ((doc.Channel(key).byFlags & ChannelState::kMuted) != 0, key != 0x012) << key;
  EXPECT_EQ(doc.FindSoloChannel(), 0x012);
  doc.ClearSolo();
  EXPECT_EQ(doc.FindSoloChannel(), 4095);
  // The mask is global, and other tests expect port 0 alone.
  OutputPortMaskByte = 1;
}

TEST_F(MidiDocTest, TrackPortsOutsideTheSelectedOutputPortsMoveToTheLowestOne)
{
  CMidDoc doc;
  ASSERT_EQ(doc.InitNewDocument(false), 1);
  CMidiTrack& track = *doc.m_song.GetTrack(1);
  // The ports are 0, 1, 2, 3, 4 and 31. Those on 1 and 3 stay; the rest move to port 1 and keep
  // their channel, so 0x025 becomes 0x015 and 0x1F9 becomes 0x019.
  const uint16_t keys[] = {0x003, 0x012, 0x025, 0x031, 0x047, 0x1F9};
  for (int entry = 0; entry < 6; ++entry) track.SetChannelKey(entry, keys[entry]);
  doc.ApplyDeviceSelection(1, 0x0A);  // ports 1 and 3
  const uint16_t moved[] = {0x013, 0x012, 0x015, 0x031, 0x017, 0x019};
  for (int entry = 0; entry < 6; ++entry) EXPECT_EQ(track.GetChannelKey(entry), moved[entry]) << entry;
  // The new mask goes to the output as the last message, after the tracks have been moved.
  EXPECT_EQ(output.sent.back(), (Sent{0x99000000, 0x0A}));
  EXPECT_EQ(OutputPortMaskByte, 0x0A);
  // Selecting port 0 again puts the global mask back to 1.
  doc.ApplyDeviceSelection(1, 1);
}

TEST_F(MidiDocTest, NameSetsComeFromTheBankOfTheChannelsPort)
{
  devices.outputs = 2;
  CMidDoc doc;
  ASSERT_EQ(doc.InitNewDocument(false), 1);
  // Making bank 3 sizes port 2's table to end there, which is why bank 4 below counts as beyond
  // it.
  g_MidiPortInfo[2].MakeBank(3)->instrumentSet = 1;
  // One bit for each channel: bit 0 makes channel 0 the drum channel of this bank, in place of
  // channel 9.
  g_MidiPortInfo[2].MakeBank(3)->drumChannels = 0x0001;
  doc.Channel(0x020).wBank = 3;
  EXPECT_EQ(doc.GetKeyBank(0x020).instrumentSet, 1);
  doc.Channel(0x020).wBank = 4;
  EXPECT_EQ(doc.GetKeyBank(0x020).instrumentSet, 0);  // beyond the table: bank 0
  doc.Channel(0x090).wBank = 3;
  EXPECT_EQ(doc.GetKeyBank(0x090).instrumentSet, 0);  // no such port: port 0
  doc.Channel(0x020).wBank = 0;

  CMidiTrack& track = *doc.m_song.GetTrack(1);
  track.SetChannelKey(0, 0x020);
  track.SetChannelKey(9, 0x029);
  // Set 7 is what a drum channel gets here. Under bank 3 the two channels swap roles: channel 0
  // gets 7, and channel 9 gets the bank's instrument set, 1.
  EXPECT_EQ(track.GetNameSet(0), 0);  // bank 0 of port 2: channel 10 drums
  EXPECT_EQ(track.GetNameSet(9), 7);
  doc.Channel(0x020).wBank = 3;
  doc.Channel(0x029).wBank = 3;
  EXPECT_EQ(track.GetNameSet(0), 7);  // bank 3 plays drums on channel 1
  EXPECT_EQ(track.GetNameSet(9), 1);
  // The port table is global and would carry bank 3 into later tests.
  g_MidiPortInfo[2] = MIDIPORTINFO();
}

TEST_F(MidiDocTest, HighlightPostingStopsAtFortyPendingAndResumesAtTwenty)
{
  CMidDoc doc;
  int score = 0;
  int window = 0;
  doc.m_pScore = &score;
  doc.m_hHighlightWnd = &window;
  doc.m_nHighlightId = 77;
  // Calls 1 to 39 allow posting. The fortieth refuses and posts one catch-up, and the next refuses
  // without posting again.
  for (int i = 1; i < 40; ++i) ASSERT_EQ(doc.IncPendingUpdates(), 1) << i;
  EXPECT_EQ(doc.IncPendingUpdates(), 0);
  EXPECT_EQ(doc.IncPendingUpdates(), 0);
  EXPECT_EQ(output.posted, (std::vector<Sent>{{0x605, 77}}));
  // The catch-up counts as pending: the view acknowledges it too.
  EXPECT_EQ(doc.m_nPendingUpdates, 42);
  while (doc.m_nPendingUpdates > 21) EXPECT_EQ(doc.DecPendingUpdates(), 0);
  // Resuming waits for 20, well below the stop at 40, so posting does not flicker on and off
  // around one limit.
  EXPECT_EQ(doc.DecPendingUpdates(), 1);  // 20 pending
  // The document is declared before the int it points to and so outlives it; the pointer is
  // cleared first.
  doc.m_pScore = nullptr;
}

TEST_F(MidiDocTest, AMirrorsPlayToggleGoesToItsScoreView)
{
  CMidDoc doc;
  int score = 0;
  int window = 0;
  doc.m_pScore = &score;
  doc.m_hHighlightWnd = &window;
  doc.Transport().OnPlayToggle();
  // The toggle is posted to the view and the document's own transport stays still.
  EXPECT_EQ(output.posted, (std::vector<Sent>{{0x111, 0}}));
  EXPECT_FALSE(doc.Transport().IsActivelyPlaying());
  doc.m_pScore = nullptr;
  EXPECT_FALSE(doc.PostPlayToggleToScore());  // a song of its own plays itself
}

TEST_F(MidiDocTest, TheTransportIsRoutedWhileTheDocumentLivesAndTheThruPathFollowsItsDevices)
{
  // Hands out 9 as the window number and keeps what it was given, so both ends of the registration
  // can be seen.
  struct Router : MidiTransportRouter {
    uint32_t Register(MidiTransport& transport) override
    {
      registered = &transport;
      return 9;
    }
    void Unregister(uint32_t window) override { unregistered = window; }
    MidiTransport* registered = nullptr;
    uint32_t unregistered = 0;
  } router;
  MidiTransportRouter* previous = MidiSetTransportRouter(&router);
  {
    // The inner scope ends the document while the router is still installed, so that its
    // unregistering can be checked afterwards.
    CMidDoc doc;
    EXPECT_EQ(router.registered, &doc.Transport());
    EXPECT_EQ(doc.m_Player.m_window, 9u);
    EXPECT_EQ(doc.m_Recorder.m_window, 9u);
    doc.m_nDirectChannel = 3;
    doc.ApplyDeviceSelection(1, 0x0A);
    // One call has to bring the player's mask and the input state's mask into step.
    EXPECT_EQ(doc.m_Player.m_dwOutputMask, 0x0Au);
    EXPECT_EQ(MidiInState().documentOutputMask, 0x0Au);
    // The document holds 3, yet the input state reads -1 once ports 1 and 3 are the chosen ones.
    EXPECT_EQ(MidiInState().directChannel, -1);
    doc.ApplyDeviceSelection(1, 1);
    EXPECT_EQ(router.unregistered, 0u);
  }
  EXPECT_EQ(router.unregistered, 9u);
  // The router is a local, so it is taken out before the test returns.
  MidiSetTransportRouter(previous);
}

TEST_F(MidiDocTest, MirrorTrackIndicesCountTheTracksOfLowerSlots)
{
  CMidDoc doc;
  // Indices run on from slot to slot: sub 2 of slot 0 is 3, slot 1 follows with 4 and slot 2 with
  // 5. A sub of -1 gives the slot number negated.
  EXPECT_EQ(doc.GetMirrorTrackIndex(0, 2), 3);
  EXPECT_EQ(doc.GetMirrorTrackIndex(1, 0), 4);
  EXPECT_EQ(doc.GetMirrorTrackIndex(2, 0), 5);
  EXPECT_EQ(doc.GetMirrorTrackIndex(3, -1), -3);
  EXPECT_EQ(doc.GetMirrorTrackIndex(-1, -1), 0);
  // The way back is not an exact inverse: -3 gives slot 3 with sub 0 rather than -1, and 0 gives
  // slot 0 although slot -1 maps to it.
  struct {
    int index, slot, sub;
  } cases[] = {{5, 2, 0}, {0, 0, 0}, {-3, 3, 0}, {2, 0, 1}, {4, 1, 0}};
  for (auto c : cases) {
    // Started at -1, so a result of 0 shows that the call wrote it.
    int slot = -1, sub = -1;
    doc.GetMirrorTrackSlot(c.index, slot, sub);
    EXPECT_EQ(slot, c.slot) << c.index;
    EXPECT_EQ(sub, c.sub) << c.index;
  }
}

}  // namespace

namespace {

// Keeps the three notices that add or remove strips and ignores everything else, so that unrelated
// updates do not disturb the comparisons.
class RecordingConsoles : public MidiConsoleSink {
 public:
  void Show(CMidDoc&, bool, bool) override {}
  // The strip notices only.
  void Update(CMidDoc&, int code, int value) override
  {
    if (code == kConsoleEntryUsed || code == kConsoleEntryFreed || code == 24)
      updates.push_back({uint32_t(code), uint32_t(value)});
  }
  void NotifyStrips(CMidDoc&, uint16_t, int, int) override {}
  void Forget(CMidDoc&) override {}
  std::vector<Sent> updates;
};

}  // namespace

// The consoles hear when a track's channel gets its first note (to add its
// strip), when its last note goes and when the track goes (to take strips
// away).
TEST_F(MidiDocTest, AChannelsFirstAndLastNoteAndADeletedTrackTellTheConsoles)
{
  const auto path = dir / "song.mid";
  WriteBytes(path, TwoTrackFile());
  CMidDoc doc;
  ASSERT_EQ(doc.OpenMidiFile(path, false), 1);
  RecordingConsoles consoles;
  // Installed after the file is open, so the notices recorded come from the edits below.
  MidiConsoleSink* previous = MidiSetConsoleSink(&consoles);
  CMidiTrack* track = doc.m_song.GetTrack(1);
  ASSERT_NE(track, nullptr);
  CMidiNoteEvent note = CMidiNoteEvent::Init(true);
  note.SetChannel(2);
  MidiPlacement placement;
  placement.track = track;
  // Each note is as long as the distance between them, so they touch at tick 96 without
  // overlapping.
  placement.length = 96;
  note.m_nTime = 0;
  const uint16_t first = note.AddToTrack(placement);
  note.m_nTime = 96;
  const uint16_t second = note.AddToTrack(placement);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  // The value packs the slot above the channel: slot 1, channel 2. The second note adds no notice,
  // since the channel is already in use.
  const std::vector<Sent> added = {{kConsoleEntryUsed, 1 << 16 | 2}};
  EXPECT_EQ(consoles.updates, added);
  track->GetEvent(first)->RemoveFromTrack(track, true, nullptr);
  // One note is still on the channel, so nothing is reported yet; removing the second one frees
  // it.
  EXPECT_EQ(consoles.updates, added);
  track->GetEvent(second)->RemoveFromTrack(track, true, nullptr);
  const std::vector<Sent> removed = {{kConsoleEntryUsed, 1 << 16 | 2}, {kConsoleEntryFreed, 1 << 16 | 2}};
  EXPECT_EQ(consoles.updates, removed);
  // A deleted track's strips go: the notice names its slot.
  consoles.updates.clear();
  ASSERT_EQ(doc.m_song.DeleteTrack(1, true, true), 1);
  ASSERT_FALSE(consoles.updates.empty());
  // Checked as the first notice, since deleting the track may send others after it.
  EXPECT_EQ(consoles.updates.front(), (Sent{24, 1}));
  MidiSetConsoleSink(previous);
}

// An instrument or pan a console locked while the song played is saved with
// the song at its start; the volume it left alone stays as the file had it.
TEST_F(MidiDocTest, SavingWritesTheConsolesLockedChannelValuesAtTheStart)
{
  const auto path = dir / "song.mid";
  WriteBytes(path, TwoTrackFile());
  CMidDoc doc;
  ASSERT_EQ(doc.OpenMidiFile(path, false), 1);
  const uint16_t key = doc.m_song.GetTrack(1)->GetChannelKey(0);
  ChannelState& state = doc.Channel(key);
  state.byProgram = 40;
  state.byPan = 20;
  // Changed but not locked, so this 30 must not reach the file.
  state.byVolume = 30;
  state.byFlags |= ChannelState::kProgramLocked | ChannelState::kPanLocked;
  const auto copy = dir / "copy.mid";
  ASSERT_EQ(doc.SaveDocument(copy), 1);
  // The song itself is as it was.
  EXPECT_EQ(doc.m_song.GetTrack(1)->FindProgramEvent(0, 0), 5);
  EXPECT_EQ(doc.m_song.GetTrack(1)->GetControllerAt(10, 0, 0), 0);
  EXPECT_TRUE(doc.m_song.m_undo.IsEmpty());

  CMidDoc again;
  ASSERT_EQ(again.OpenMidiFile(copy, false), 1);
  const CMidiTrack* saved = again.m_song.GetTrack(1);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->FindProgramEvent(0, 0), 40);
  EXPECT_EQ(saved->GetControllerAt(10, 0, 0), 20);
  // Both of the file's own volumes survive, the 90 at the start and the 70 at tick 96.
  EXPECT_EQ(saved->GetControllerAt(7, 0, 0), 90);
  EXPECT_EQ(saved->GetControllerAt(7, 0, 96), 70);
}
