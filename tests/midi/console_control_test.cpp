// The console's actions on a MIDI document: tempo conversions that survive
// zero and huge values from files, the scroll steps of the strips, and the
// messages each strip change sends to the timing library.
#include "midi/console_control.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "midi/midi_track.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"
#include "tests/midi/smf_builder.h"

namespace {

using kvtest::SmfBuilder;

TEST(ConsoleTempo, ConversionsRefuseZeroDivisorsAndDoNotOverflow)
{
  using console::MicrosFromTimeBase;
  // The result is time base × 250000 / tempo value, here 384 × 250000 / 192 = 500000 microseconds
  // per quarter.
  EXPECT_EQ(MicrosFromTimeBase(384, 192), std::optional<uint32_t>(500000));
  EXPECT_EQ(MicrosFromTimeBase(384, 0), std::nullopt);  // a zero tempo value from a file
  EXPECT_EQ(MicrosFromTimeBase(0, 192), std::nullopt);  // a zero time base
  // 65535 × 250000 needs more than 32 bits.
  EXPECT_EQ(MicrosFromTimeBase(65535, 65535), std::optional<uint32_t>(250000));
  // Here the quotient itself, 16,383,750,000, does not fit in the 32-bit result, so the call gives
  // no value instead of a truncated one.
  EXPECT_EQ(MicrosFromTimeBase(65535, 1), std::nullopt);

  // 60,000,000 / 500,000 = 120. Both directions divide that constant by their argument, so zero
  // gives no value in either.
  EXPECT_EQ(console::QuartersPerMinute(500000), std::optional<uint32_t>(120));
  EXPECT_EQ(console::QuartersPerMinute(0), std::nullopt);
  EXPECT_EQ(console::MicrosPerQuarter(120), std::optional<uint32_t>(500000));
  EXPECT_EQ(console::MicrosPerQuarter(0), std::nullopt);

  struct Case {
    uint32_t beats;
    int power;
    uint32_t quarters;
  };
  // A beat is 1/2^power of a whole note, so quarters = beats × 4 / 2^power: 60 half notes give 60
  // × 4 / 2 = 120. Three beats of power 5 are 0.375 quarters and still come out as 1, because a
  // nonzero tempo must not fall to zero; zero beats stay zero.
  for (const Case& c : {Case{120, 2, 120}, Case{60, 1, 120}, Case{120, 3, 60}, Case{1, 3, 1}, Case{3, 5, 1},
                        Case{0, 2, 0}})
    EXPECT_EQ(console::QuartersFromBeats(c.beats, c.power), c.quarters) << c.beats << "/" << c.power;
  // The way back is quarters × 2^power / 4, kept as a double: 120 × 2 / 4 = 60 and 120 × 8 / 4 =
  // 240.
  EXPECT_DOUBLE_EQ(console::BeatsFromQuarters(120, 1), 60.0);
  EXPECT_DOUBLE_EQ(console::BeatsFromQuarters(120, 3), 240.0);

  // The first conversion solved for the tempo value: 384 × 250000 / 500000 = 192. The last check
  // solves it for the time base.
  EXPECT_EQ(console::TempoValueForMicros(500000, 384), std::optional<uint16_t>(192));
  EXPECT_EQ(console::TempoValueForMicros(0, 384), std::nullopt);
  EXPECT_EQ(console::TimeBaseForMicros(500000, 192), std::optional<uint16_t>(384));
}

TEST(ConsoleMessages, MiniConsoleTempoScaleSpringsAroundTheMiddle)
{
  // The code holds a ratio, one term from bit 12 up and the other in the low bits. Above 50 the
  // upper term is 100 + 4 × (position − 50), so 60 gives 140:100 and 100 gives 300:100. Position 0
  // turns that round to 100:300.
  EXPECT_EQ(console::TempoScaleMessage(100), 0x9D000000u | 300u << 12 | 100u);
  EXPECT_EQ(console::TempoScaleMessage(0), 0x9D000000u | 100u << 12 | 300u);
  EXPECT_EQ(console::TempoScaleMessage(50), 0x9D000000u | 100u << 12 | 100u);
  EXPECT_EQ(console::TempoScaleMessage(60), 0x9D000000u | 140u << 12 | 100u);
}

class RecordingOutput : public MidiDocOutput {
 public:
  // The second argument is dropped, so the tests can check codes and their order but not what came
  // with them.
  void SendMessage(uint32_t code, uint32_t) override { sent.push_back(code); }
  std::vector<uint32_t> sent;
};

// Track 1 plays entry 0 on channel 1 (program 5, volume 90) and track 2
// entry 2 on channel 3.
class ConsoleStripActions : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The output is set before the document is opened, and the old one is kept so that TearDown
    // can put it back before this fixture's output is destroyed.
    previous = MidiSetDocOutput(&output);
    const auto bytes = SmfBuilder()
                           .Header(1, 3, 96)
                           .Track({0x00, 0xFF, 0x2F, 0x00})
                           .Track({0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x5A, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C,
                                   0x00, 0x00, 0xFF, 0x2F, 0x00})
                           .Track({0x00, 0x92, 0x40, 0x40, 0x60, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00})
                           .Bytes();
    const auto path = dir / "song.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_EQ(doc.OpenMidiFile(path, false), 1);
    // Whatever opening the file sent is dropped, so each test sees the messages of its own
    // actions.
    output.sent.clear();
  }
  void TearDown() override { MidiSetDocOutput(previous); }

  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir dir;
  RecordingOutput output;
  MidiDocOutput* previous = nullptr;
  CMidDoc doc;
  const console::StripRef first{1, 0};
  const console::StripRef second{2, 2};  // a file's entries are its channels
};

TEST_F(ConsoleStripActions, EachChangeSendsItsMessagesInOrder)
{
  ASSERT_EQ(console::StripKey(doc, first), 0x000);
  ASSERT_EQ(console::StripProgram(doc, 0x000), 5);
  ASSERT_EQ(console::StripVolume(doc, 0x000), 90);

  EXPECT_TRUE(console::SetStripProgram(doc, first, 40));
  // A short message has its status in the low byte and the data bytes above it: 0x7B on 0xB0 is
  // all notes off for channel 1, and 0x28 on 0xC0 is program 40. The flags message comes last and
  // shows that choosing a program also locks it.
  EXPECT_EQ(output.sent, (std::vector<uint32_t>{0x00007BB0, 0x000028C0, 0x81000000 | ChannelState::kProgramLocked}));
  // Setting the value the strip already has reports no change.
  EXPECT_FALSE(console::SetStripProgram(doc, first, 40));
  // The song plays the new program from its start.
  EXPECT_EQ(doc.m_song.GetTrack(1)->FindProgramEvent(0, 0), 40);

  output.sent.clear();
  EXPECT_TRUE(console::SetStripController(doc, first, console::kControllerVolume, 64));
  EXPECT_EQ(output.sent.front(), 0x004007B0u);
  EXPECT_EQ(output.sent.back() & 0xFF000000, 0x81000000u);
  output.sent.clear();
  EXPECT_TRUE(console::SetStripController(doc, first, console::kControllerPan, 0));
  EXPECT_EQ(output.sent.front(), 0x00000AB0u);

  output.sent.clear();
  EXPECT_TRUE(console::SetStripMute(doc, first, true));
  ASSERT_EQ(output.sent.size(), 2u);
  EXPECT_EQ(output.sent[0], 0x00007BB0u);  // all notes off first
  // The mask keeps the message type and bit 7, so the other flag bits may have any value.
  EXPECT_EQ(output.sent[1] & 0xFF000080, 0x81000080u);
  EXPECT_NE(doc.Channel(0x000).byFlags & ChannelState::kMuted, 0);

  output.sent.clear();
  EXPECT_TRUE(console::SetStripTranspose(doc, second, -3));
  // The key sits from bit 12 up, 0x002 << 12 = 0x2000, and the transposition is a two's complement
  // byte, −3 = 0xFD.
  EXPECT_EQ(output.sent, (std::vector<uint32_t>{0x00007BB2, 0x82002000u | 0xFD}));
  EXPECT_EQ(doc.Channel(0x002).chTranspose, -3);
}

TEST_F(ConsoleStripActions, SoloMutesTheOthersAndMovingTheSoloKeyEndsIt)
{
  OutputPortMaskByte = 1;
  EXPECT_TRUE(console::SetStripSolo(doc, second, true));
  EXPECT_EQ(doc.m_wSoloKey, 0x002);
  EXPECT_NE(doc.Channel(0x000).byFlags & ChannelState::kMuted, 0);
  EXPECT_EQ(doc.Channel(0x002).byFlags & ChannelState::kMuted, 0);

  // The solo belongs to a key, not to a strip. Once the strip leaves 0x002 the solo has no owner,
  // so it is cleared and the mutes it set are lifted.
  EXPECT_TRUE(console::SetStripChannel(doc, second, 7));
  EXPECT_EQ(doc.m_wSoloKey, kNoChannelKey);
  EXPECT_EQ(doc.Channel(0x000).byFlags & ChannelState::kMuted, 0);
}

TEST_F(ConsoleStripActions, AChosenPortAboveSevenIsSoloedAndMutedLikeTheOthers)
{
  const uint32_t saved = OutputPortMaskByte;
  // Bit n of the mask stands for port n, and a key is port × 16 + channel. Bit 9 therefore goes
  // with keys 0x090 to 0x09F and needs more than eight bits of mask.
  OutputPortMaskByte = 1u | 1u << 9;
  doc.m_song.GetTrack(2)->SetChannelKey(2, 0x092);
  EXPECT_TRUE(console::SetStripSolo(doc, second, true));
  EXPECT_EQ(doc.m_wSoloKey, 0x092);
  // No track uses 0x093; the solo mutes it because its port is in the mask.
  EXPECT_NE(doc.Channel(0x093).byFlags & ChannelState::kMuted, 0);
  EXPECT_NE(doc.Channel(0x000).byFlags & ChannelState::kMuted, 0);
  EXPECT_EQ(doc.Channel(0x092).byFlags & ChannelState::kMuted, 0);
  OutputPortMaskByte = saved;
}

TEST_F(ConsoleStripActions, AMoveToAFreeKeyTakesTheStripsSoundAndAMoveToAUsedKeyOnlyMoves)
{
  EXPECT_TRUE(console::SetStripChannel(doc, first, 5));
  EXPECT_EQ(doc.m_song.GetTrack(1)->GetChannelKey(0), 0x005);
  // A copy, because the list is cleared before the second move.
  const std::vector<uint32_t> free = output.sent;
  ASSERT_GE(free.size(), 5u);
  EXPECT_EQ(free[0], 0x000005C5u);  // program 5 on channel 6
  EXPECT_EQ(free[1], 0x005A07B5u);  // volume 90
  // The file sets no pan, so the middle value 64 is sent.
  EXPECT_EQ(free[2], 0x00400AB5u);  // pan 64
  EXPECT_EQ(free[3] & 0xFF000000, 0x81000000u);
  // The move message names the new key from bit 12 up and the old key in the low bits.
  EXPECT_EQ(free[4], 0x9C000000u | 0x005u << 12 | 0x000u);

  // Channel 3 is track 2's: nothing of its state changes or is sent.
  output.sent.clear();
  const ChannelState before = doc.Channel(0x002);
  EXPECT_TRUE(console::SetStripChannel(doc, first, 2));
  // The old key is 0x005 now, left by the first move.
  EXPECT_EQ(output.sent, (std::vector<uint32_t>{0x9C000000u | 0x002u << 12 | 0x005u}));
  EXPECT_EQ(doc.Channel(0x002), before);
}

TEST_F(ConsoleStripActions, AZeroTempoSendsNothing)
{
  EXPECT_FALSE(console::SetConsoleTempo(doc, 0, 2));
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(console::SetConsoleTempo(doc, 60, 1));  // 60 half notes: 120 quarters
  ASSERT_EQ(output.sent.size(), 1u);
  // The tempo travels as microseconds per quarter in the low bits: 60,000,000 / 120 = 500,000.
  EXPECT_EQ(output.sent[0], 0x89000000u | 500000u);
  EXPECT_EQ(doc.m_song.GetTempoAt(0), 500000u);
}

}  // namespace
