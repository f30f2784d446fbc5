/*
 * Checks how voices get their MIDI port and channel pairs, and how program, volume, pan, solo and
 * mute follow from those pairs. Voices are addressed by row, staff slot and voice, and voices on
 * the same pair share their settings, so a change through one shows up in the other. The fixture's
 * recording facade supplies the port count that the channel hand-out works with. Staff instrument
 * names and the assignment of channels to voices in use are covered as well.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "score/cursors.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/store_globals.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

class Instruments : public ::testing::Test {
 protected:
  // Row 0 is left on the two-staff piano and row 1 on the one-staff flute. The calls in the tests
  // take these rows, so both must be positioned first.
  void SetUp() override
  {
    b.Part("Piano", 1).Page().System().Staff().Staff();
    b.Part("Flute", 0).Page().System().Staff();
    score = b.Score();
    SeekPart(score, 0, 0);
    SeekPart(score, 1, 1);
  }
  // Declared before the builder, so it is constructed first and destroyed last. The tests never
  // pass it to the channel functions, yet its port count steers them.
  kvtest::RecordingScoreMidiFacade midi;
  kvtest::ScoreBuilder b;
  ScoreBuffer* score = nullptr;
};

TEST_F(Instruments, FreshPartVoicesAreUnassignedWithDefaults)
{
  ASSERT_EQ(InitPartVoiceSettings(score, 0), 1);
  MidiVoiceSettingView v(GetMidiVoiceSetting(score, 0, 3, 2));
  EXPECT_FALSE(v.IsAssigned());
  EXPECT_EQ(v.Byte(MidiVoiceSettingView::kVolume), 100);
  EXPECT_EQ(v.Byte(MidiVoiceSettingView::kUseProgram), 1);
  EXPECT_EQ(v.Byte(MidiVoiceSettingView::kUseTranspose), 1);
  // A piano-like part pans its two staves apart.
  CursorBlock(score, 0, kLevelPart)[0] |= 8;
  InitPartVoiceSettings(score, 0);
  // The pan is signed but read as an unsigned byte, so the cast is needed: -30 comes back from
  // Byte as 226.
  EXPECT_EQ(
      int8_t(MidiVoiceSettingView(GetMidiVoiceSetting(score, 0, 0, 1)).Byte(MidiVoiceSettingView::kPan)), 30);
  EXPECT_EQ(
      int8_t(MidiVoiceSettingView(GetMidiVoiceSetting(score, 0, 1, 1)).Byte(MidiVoiceSettingView::kPan)),
      -30);
  // A slot or row out of range gives null, so callers must check before wrapping the result in a
  // view.
  EXPECT_EQ(GetMidiVoiceSetting(score, 0, 32, 0), nullptr);
  EXPECT_EQ(GetMidiVoiceSetting(score, 4, 0, 0), nullptr);
}

TEST_F(Instruments, HandOutSkipsChannel9AndTurnsAtTheLastPort)
{
  std::vector<std::pair<int, int>> got;
  // Each call moves the hand-out on, although no voice takes the pair. Fifteen calls use up port 0
  // without channel 9; with no further port, calls 16 and 17 run back down to 14 and 13.
  for (int i = 0; i < 17; ++i) {
    int port = -1, channel = -1;
    ASSERT_EQ(GetNextFreeChannel(score, &port, &channel), 1);
    got.emplace_back(port, channel);
  }
  std::vector<std::pair<int, int>> expected = {{0, 0},  {0, 1},  {0, 2},  {0, 3},  {0, 4},  {0, 5},
                                               {0, 6},  {0, 7},  {0, 8},  {0, 10}, {0, 11}, {0, 12},
                                               {0, 13}, {0, 14}, {0, 15}, {0, 14}, {0, 13}};
  EXPECT_EQ(got, expected);

  // Clearing also restarts the hand-out at 0/0. With two ports, the 16th call therefore goes on to
  // port 1, channel 0 instead of turning back.
  ClearChannelAssignments(score, true);
  midi.ports = 2;
  int port = 0, channel = 0;
  for (int i = 0; i < 16; ++i) GetNextFreeChannel(score, &port, &channel);
  EXPECT_EQ(std::make_pair(port, channel), std::make_pair(1, 0));
}

TEST_F(Instruments, ChannelStepSkipsPercussionAndTurnsAtBothEnds)
{
  midi.ports = 2;
  struct Case {
    uint8_t port, channel;
    int direction;
    uint8_t wantPort, wantChannel;
    int wantDirection;
  } cases[] = {
      {0, 8, 1, 0, 10, 1},   {0, 10, -1, 0, 8, -1}, {0, 0, -1, 0, 1, 1},
      {1, 0, -1, 0, 15, -1}, {0, 15, 1, 1, 0, 1},   {1, 15, 1, 1, 14, -1},
  };
  for (const Case& c : cases) {
    uint8_t port = c.port, channel = c.channel;
    int direction = c.direction;
    midi.StepChannelPort(port, channel, direction);
    EXPECT_EQ(port, c.wantPort) << int(c.port) << "/" << int(c.channel);
    EXPECT_EQ(channel, c.wantChannel) << int(c.port) << "/" << int(c.channel);
    EXPECT_EQ(direction, c.wantDirection) << int(c.port) << "/" << int(c.channel);
  }
}

TEST_F(Instruments, TakenPairsAreSkippedAndAFullTableGivesNone)
{
  // Marks pair 0/0 as taken in the score's channel table, so the search has to answer 0/1.
  SetVoiceChannel(score, 0, 0, 0, 0, 0, true);
  SetVoiceActive(score, 0, 0, 0, true);
  EXPECT_EQ(ScoreView(score).Bytes()[ScoreView::kChannelTable + 0], 1);
  int port = -1, channel = -1;
  ASSERT_EQ(FindFreeChannel(score, &port, &channel), 1);
  EXPECT_EQ(std::make_pair(port, channel), std::make_pair(0, 1));
  for (int c = 0; c < 16; ++c) ScoreView(score).Bytes()[ScoreView::kChannelTable + c] = 1;
  // A failed search still writes its outputs: the channel was 1 from the search before and is now
  // 0. Only the return value tells this from a real 0/0.
  EXPECT_EQ(FindFreeChannel(score, &port, &channel), 0);
  EXPECT_EQ(std::make_pair(port, channel), std::make_pair(0, 0));
}

TEST_F(Instruments, JoiningAPairAdoptsItsSettingsAndChangesPropagate)
{
  SetVoiceChannel(score, 1, 0, 0, 0, 3, true);  // the flute
  SetVoiceProgram(score, 1, 0, 0, 73);
  SetVoiceVolume(score, 1, 0, 0, 90);
  SetVoicePan(score, 1, 0, 0, -20);
  // The joining voice takes over the settings already on the pair, so the flute must be set up
  // before this call.
  SetVoiceChannel(score, 0, 1, 2, 0, 3, true);  // a piano voice joins it
  MidiVoiceSettingView joined(GetMidiVoiceSetting(score, 0, 1, 2));
  EXPECT_EQ(joined.Byte(MidiVoiceSettingView::kProgram), 73);
  EXPECT_EQ(joined.Byte(MidiVoiceSettingView::kVolume), 90);
  EXPECT_EQ(int8_t(joined.Byte(MidiVoiceSettingView::kPan)), -20);
  // Set through the piano voice, but the flute voice on the same pair 0/3 must change with it.
  SetVoiceVolume(score, 0, 1, 2, 64);
  EXPECT_EQ(MidiVoiceSettingView(GetMidiVoiceSetting(score, 1, 0, 0)).Byte(MidiVoiceSettingView::kVolume),
            64);
  int first = -1, last = -1;
  SetVoiceChannel(score, 0, 1, 0, 0, 5, true);
  SetVoiceChannel(score, 0, 1, 1, 0, 6, true);
  uint8_t* piano = PartView(CursorBlock(score, 0, kLevelPart)).StaffTable();
  // Voice 2 of this staff still has its pair from the join above; with voices 0 and 1 now assigned
  // too, the range is 0 to 2.
  ASSERT_EQ(GetVoiceRange(piano, 1, kAllVoices, &first, &last), 1);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(0, 2));
  EXPECT_EQ(GetVoiceRange(piano, 2, 0, &first, &last), 0);  // beyond the two staves
}

TEST_F(Instruments, DefaultPansSpreadAPairOfStavesAndFollowTheirChannels)
{
  auto pan = [&](int row, int slot) {
    return int8_t(MidiVoiceSettingView(GetMidiVoiceSetting(score, row, slot, 0)).Byte(MidiVoiceSettingView::kPan));
  };
  SetVoiceChannel(score, 0, 0, 0, 0, 1, true);
  SetVoiceChannel(score, 0, 1, 0, 0, 2, true);
  SetVoiceChannel(score, 1, 0, 0, 0, 1, true);  // the flute plays on the upper staff's channel
  ASSERT_EQ(SetDefaultPans(score), 1);
  EXPECT_EQ(pan(0, 0), 64);
  EXPECT_EQ(pan(0, 1), -64);
  EXPECT_EQ(pan(1, 0), 64);  // a lone staff keeps no pan of its own, but shares its channel's
}

TEST_F(Instruments, SoloAndMute)
{
  SetVoiceChannel(score, 0, 0, 0, 0, 1, true);
  SetVoiceChannel(score, 0, 1, 0, 0, 2, true);
  SetVoiceChannel(score, 1, 0, 0, 0, 3, true);
  SetVoiceMute(score, 0, 0, 0, true);
  ASSERT_EQ(SetVoiceSolo(score, 0, 0, 0, true), 1);  // unmutes voices on the solo pair
  EXPECT_TRUE(IsVoiceSolo(score, 0, 0, 0));
  EXPECT_FALSE(IsVoiceMuted(score, 0, 0, 0));
  // Nobody muted these voices directly. They count as muted because their pairs differ from the
  // solo pair 0/1.
  EXPECT_TRUE(IsVoiceMuted(score, 0, 1, 0));
  EXPECT_TRUE(IsVoiceMuted(score, 1, 0, 0));
  VoicePlaybackSettings playback;
  ASSERT_EQ(GetVoicePlaybackSettings(score, 0, 0, 0, &playback), 1);
  EXPECT_EQ(playback.solo, 1);
  // Muting the solo voice clears the solo pair.
  SetVoiceMute(score, 0, 0, 0, true);
  // 255 in the solo port byte means that no pair is solo, which makes the flute audible again.
  EXPECT_EQ(ScoreView(score).Bytes()[ScoreView::kSoloPort], 255);
  EXPECT_FALSE(IsVoiceMuted(score, 1, 0, 0));
  // Whole-staff solo mutes every other staff.
  SetVoiceSolo(score, 0, 1, kAllVoices, true);
  EXPECT_TRUE(IsVoiceMuted(score, 1, 0, 0));
  EXPECT_FALSE(IsVoiceMuted(score, 0, 1, 0));
  EXPECT_EQ(SetVoiceSolo(score, 0, 1, 3, true), 0);  // unassigned voice
}

TEST_F(Instruments, StaffInstrumentNames)
{
  std::string name, shortName;
  ASSERT_EQ(SetStaffInstrumentIndex(score, 0, 0, 21), 1);
  ASSERT_EQ(GetStaffInstrumentNames(score, 0, 0, &name, &shortName), 1);
  EXPECT_EQ(name, "Flute");
  // Index 66 is refused and leaves the entry alone, which is why the name is still Flute further
  // down.
  EXPECT_EQ(SetStaffInstrumentIndex(score, 0, 0, 66), 0);
  // A null name or short name means keep the stored one, so either can be changed alone.
  ASSERT_EQ(SetStaffInstrument(score, 0, 0, nullptr, "Fl."), 1);
  GetStaffInstrumentNames(score, 0, 0, &name, &shortName);
  EXPECT_EQ(name, "Flute");  // the entry's name was kept
  EXPECT_EQ(shortName, "Fl.");
  SetStaffInstrument(score, 0, 0, std::string(200, 'x').c_str(), nullptr);
  GetStaffInstrumentNames(score, 0, 0, &name, &shortName);
  // Longer names are cut, not refused: 200 characters become 127.
  EXPECT_EQ(name.size(), 127u);
}

TEST_F(Instruments, AssignMidiChannelsGivesUsedVoicesTheirPairs)
{
  b.Record("stem", 28, 100);  // not read: the stem counters say which voices play
  kv::BlockId staff = b.LastStaff();
  // The last staff built is the flute's. Three stems counted for voice 1 make it the only voice in
  // use there, so voice 0 must stay unassigned.
  StaffHeadView(kv::BlockTable::Global().Data(staff)).SetVoiceStems(1, 3);
  ASSERT_EQ(AssignMidiChannels(score), 1);
  EXPECT_TRUE(MidiVoiceSettingView(GetMidiVoiceSetting(score, 1, 0, 1)).IsAssigned());
  EXPECT_FALSE(MidiVoiceSettingView(GetMidiVoiceSetting(score, 1, 0, 0)).IsAssigned());
  uint8_t used[32][4] = {};
  ASSERT_EQ(GetPartVoicesInUse(score, 0, 1, used), 1);
  EXPECT_EQ(used[0][1], 1);
  // The score has only parts 0 and 1, so asking for part 5 fails.
  EXPECT_EQ(GetPartVoicesInUse(score, 0, 5, used), 0);
}

}  // namespace
