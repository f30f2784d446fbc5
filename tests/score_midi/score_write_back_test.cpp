// A mirror's track and channel settings written back into its score's
// voice settings, and the instrument look-ups of the channel set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_doc.h"
#include "score_midi/score_write_back.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score/part_view.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"
#include "tests/midi/smf_builder.h"

namespace {

struct StripNotice {
  uint16_t key;
  int first, last;
  bool operator==(const StripNotice&) const = default;
};

// Keeps the strip notices in the order they arrive and drops sent messages, so a test can compare
// the whole list and catch a missing or surplus notice.
class StripRecorder : public MidiDocOutput {
 public:
  void SendMessage(uint32_t, uint32_t) override {}
  void NotifyTrackStrips(uint16_t key, int first, int last) override { notices.push_back({key, first, last}); }
  std::vector<StripNotice> notices;
};

class ScoreWriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    b.Part("Piano", 1).Page().System().Staff().Staff();
    b.Part("Flute", 0).Page().System().Staff();
    score = b.Score();
    doc.m_pScore = score;
    doc.m_pScoreKey = b.Header();
    // The result 0 proves that row 3 starts off unplaced. The first test later finds that row on
    // part 1, so ApplyTrackToScore must have moved it there itself.
    ASSERT_EQ(SetVoiceChannel(score, 3, 0, kAllVoices, 0, 0, true), 0);  // row 3 is not on a part yet
    SeekPart(score, 0, 1);
    // Every voice of the flute's slot starts on port 1, channel 4. The tests compare against these
    // two numbers to tell a written value from one left alone.
    for (int voice = 0; voice < kVoicesPerSlot; ++voice)
      ASSERT_EQ(SetVoiceChannel(score, 0, 0, voice, 1, 4, true), 1);
  }
  // The voice settings of the second part's first staff slot.
  VoicePlaybackSettings FluteVoice(int voice)
  {
    VoicePlaybackSettings settings;
    // The seek starts from a reset cursor, so the result does not depend on where an earlier call
    // left row 0. Afterwards row 0 stays on the second part.
    ResetCursor(score, 0);
    SeekPart(score, 0, 1);
    EXPECT_EQ(GetVoicePlaybackSettings(score, 0, 0, voice, &settings), 1);
    return settings;
  }
  TrackScoreValues FluteValues()
  {
    // Only the place is filled in here. Fields a test leaves at their defaults count as not given,
    // and with no voice named the values go to all voices of the slot.
    TrackScoreValues values;
    values.instrument = 0;
    values.partSlot = 1;
    values.staffSlot = 0;
    return values;
  }

  kvtest::RecordingScoreMidiFacade midi;
  kvtest::ScoreBuilder b;
  ScoreBuffer* score = nullptr;
  ScoreWriteBack side;
  // Declared after side, so it is destroyed first and never outlives the object it refers to.
  ScopedScoreWriteBack sideScope{side};
  StripRecorder strips;
  // The initialiser installs the recorder, which therefore has to be declared above it. The
  // earlier output is kept so that TearDown can put it back while strips still exists.
  MidiDocOutput* previousOutput = MidiSetDocOutput(&strips);
  CMidDoc doc;

  void TearDown() override
  {
    doc.m_pScore = nullptr;
    MidiSetDocOutput(previousOutput);
  }
};

TEST_F(ScoreWriteBackTest, ChangedValuesReachEveryVoiceOfTheSlotAndUnchangedOnesStay)
{
  // Voice 2 stands for all voices here: its transposition is the expected value for each of them,
  // which holds because the fixture gives them no differing transpositions.
  const VoicePlaybackSettings before = FluteVoice(2);
  TrackScoreValues values = FluteValues();
  values.program = 40;
  values.volume = 90;
  values.pan = -20;
  values.mute = 1;
  doc.ApplyTrackToScore(values);
  for (int voice = 0; voice < kVoicesPerSlot; ++voice) {
    const VoicePlaybackSettings after = FluteVoice(voice);
    EXPECT_EQ(after.program, 40) << voice;
    EXPECT_EQ(after.volume, 90) << voice;
    EXPECT_EQ(after.pan, -20) << voice;
    EXPECT_EQ(after.muted, 1) << voice;
    EXPECT_EQ(after.transpose, before.transpose) << voice;
    EXPECT_EQ(after.port, 1) << voice;
    EXPECT_EQ(after.channel, 4) << voice;
  }
  // The channel stayed: the consoles are not told.
  EXPECT_TRUE(strips.notices.empty());
  EXPECT_EQ(GetPartIndex(score, 3), 1);  // row 3 was placed on the part
}

TEST_F(ScoreWriteBackTest, AMovedChannelIsWrittenAndTheConsolesAreTold)
{
  TrackScoreValues values = FluteValues();
  values.voice = 1;
  values.channel = 7;  // the port is left as it is
  doc.ApplyTrackToScore(values);
  EXPECT_EQ(FluteVoice(1).channel, 7);
  EXPECT_EQ(FluteVoice(1).port, 1);
  EXPECT_EQ(FluteVoice(0).channel, 4);  // only the voice named
  // Comparing whole vectors also proves that the move caused exactly one notice, although only one
  // voice changed.
  EXPECT_EQ(strips.notices, (std::vector<StripNotice>{{kNoChannelKey, 2, 14}}));
}

TEST_F(ScoreWriteBackTest, NothingIsWrittenWithoutAScoreOrWithANoneSlot)
{
  const VoicePlaybackSettings before = FluteVoice(0);
  struct Case {
    const char* name;
    int instrument, partSlot, staffSlot;
    bool linked;
  } cases[] = {{"no instrument", -1, 1, 0, true}, {"part 255", 0, 255, 0, true},  {"staff -1", 0, 1, -1, true},
               {"staff 255", 0, 1, 255, true},    {"no score", 0, 1, 0, false},   {"part beyond", 0, 7, 0, true}};
  // Each case spoils one thing and keeps the rest valid, so a write that slips through points to
  // one missing check. Part 7 lies beyond the two parts the fixture builds.
  for (const Case& c : cases) {
    TrackScoreValues values;
    values.instrument = c.instrument;
    values.partSlot = c.partSlot;
    values.staffSlot = c.staffSlot;
    values.program = 99;
    values.channel = 9;
    // The link is cut only for the call under test. FluteVoice reads through the fixture's own
    // pointer, so the check afterwards still sees the real score.
    doc.m_pScore = c.linked ? score : nullptr;
    doc.ApplyTrackToScore(values);
    doc.m_pScore = score;
    EXPECT_EQ(FluteVoice(0).program, before.program) << c.name;
    EXPECT_EQ(FluteVoice(0).channel, 4) << c.name;
  }
}

TEST_F(ScoreWriteBackTest, TranspositionIsZeroOutOfRange)
{
  InstrumentTable table(ScoreView(score).Instruments());
  table.SetCount(3);
  for (int i = 0; i < 3; ++i)
    kv::StoreLE<int16_t>(table.Entry(i) + InstrumentTable::kTranspose, int16_t(-2 * i));
  // The entries hold 0, -2 and -4, so index 2 is the last valid one and index 3 the first beyond
  // the count.
  EXPECT_EQ(doc.GetInstrumentTranspose(2), -4);
  EXPECT_EQ(doc.GetInstrumentTranspose(3), 0);
  EXPECT_EQ(doc.GetInstrumentTranspose(-1), 0);
  // Entry 1 holds -2, so a 0 here can only come from the missing score.
  doc.m_pScore = nullptr;
  EXPECT_EQ(doc.GetInstrumentTranspose(1), 0);
  doc.m_pScore = score;
}

TEST_F(ScoreWriteBackTest, AColourGoesToTheNamedInstrumentOnlyAndNoneIsReadBeyondTheTable)
{
  InstrumentTable table(ScoreView(score).Instruments());
  table.SetCount(3);
  // Gives the three entries the colours 0, 0x111111 and 0x222222, all different, so a write to the
  // wrong entry shows up.
  for (int i = 0; i < 3; ++i) kv::StoreLE<uint32_t>(table.Entry(i) + InstrumentTable::kColour, 0x111111u * uint32_t(i));
  TrackScoreValues values = FluteValues();
  values.instrument = 1;
  values.program = 12;  // no colour given: the colours stay
  doc.ApplyTrackToScore(values);
  EXPECT_EQ(doc.GetInstrumentColour(1), 0x111111u);
  values.colour = 0x00336699;
  doc.ApplyTrackToScore(values);
  EXPECT_EQ(doc.GetInstrumentColour(0), 0u);
  EXPECT_EQ(doc.GetInstrumentColour(1), 0x336699u);
  EXPECT_EQ(doc.GetInstrumentColour(2), 0x222222u);

  // An instrument the table does not hold takes no colour and has none.
  const uint32_t beyond = kv::LoadLE<uint32_t>(table.Entry(3) + InstrumentTable::kColour);
  // With a count of 3, index 3 is the first entry outside the table. The colour is still set in
  // values, so only the range check can stop the write.
  values.instrument = 3;
  doc.ApplyTrackToScore(values);
  // Reads the raw bytes, because GetInstrumentColour gives no value for this index and could not
  // reveal a stray write.
  EXPECT_EQ(kv::LoadLE<uint32_t>(table.Entry(3) + InstrumentTable::kColour), beyond);
  // The empty result differs from colour 0, which is a real colour here: entry 0 holds it.
  EXPECT_EQ(doc.GetInstrumentColour(3), std::nullopt);
  EXPECT_EQ(doc.GetInstrumentColour(-1), std::nullopt);
  doc.m_pScore = nullptr;
  EXPECT_EQ(doc.GetInstrumentColour(1), std::nullopt);
}

TEST_F(ScoreWriteBackTest, ChannelSetUpAtTheStartTakesTheScoreInstrumentsTranspositionWhenAsked)
{
  // Mirror tracks: 0 the song's first, 1 the first part's, 2 the flute's
  // with a note on entry 0, whose voice 0 plays instrument 2.
  ASSERT_EQ(doc.m_song.LoadImage(kvtest::SmfBuilder()
                                     .Header(1, 3, 96)
                                     .Track({0x00, 0xFF, 0x2F, 0x00})
                                     .Track({0x00, 0xFF, 0x2F, 0x00})
                                     .Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                                     .Bytes()),
            1);
  // One track for each of the two slots. After the song's own first track, that makes track 1 the
  // piano's and track 2 the flute's.
  doc.m_abSlotTracks[0] = 1;
  doc.m_abSlotTracks[1] = 1;
  const uint16_t key = 0x013;
  doc.m_song.GetTrack(2)->SetChannelKey(0, key);
  InstrumentTable table(ScoreView(score).Instruments());
  kv::StoreLE<int16_t>(table.Entry(2) + InstrumentTable::kTranspose, int16_t(-3));
  ResetCursor(score, 0);
  SeekPart(score, 0, 1);
  StaffListEntry entry = StaffList(PartView(CursorBlock(score, 0, kLevelPart)).StaffTable()).Entry(0);
  // Links the flute's voice 0 to instrument 2, whose transposition was set to -3 above. Without
  // this link the set-up would have no path to that value.
  entry.SetVoiceInstrument(0, 2);

  const VoicePlaybackSettings before = FluteVoice(0);
  // The call without the last flag comes first: the 0 it leaves shows that the -3 after the second
  // call comes from the flag and not from an earlier state.
  doc.SendTrackSetup(0, true, false);
  EXPECT_EQ(doc.Channel(key).chTranspose, 0);
  doc.SendTrackSetup(0, true, true);
  EXPECT_EQ(doc.Channel(key).chTranspose, -3);
  // The score itself is left as it was.
  const VoicePlaybackSettings after = FluteVoice(0);
  EXPECT_EQ(after.program, before.program);
  EXPECT_EQ(after.channel, before.channel);
  EXPECT_EQ(after.volume, before.volume);
}

}  // namespace
