/*
 * Checks the conversions between ticks or velocities and their texts, plus grid snapping, the song
 * end and the error box. The time tests depend on the test document, current while it lives, which
 * by default has 100 bars of 1536 ticks in 4 beats of 384.
 */
#include "midi/midi_texts.h"

#include <gtest/gtest.h>

#include "midi/midi_doc_context.h"
#include "midi_test_doc.h"
#include "support/recording_questions.h"

namespace {

TEST(MidiTexts, TimeTextsFormatAndParse)
{
  miditest::TestDoc doc;
  // Tick 3500 is 428 past the start of bar 3 at 3072, so it lies in beat 2 with 44 ticks over.
  // Counting from zero lowers bar and beat, not the ticks.
  EXPECT_EQ(MidiFormatTimeText(3500, 2, false), "3:2:044");
  EXPECT_EQ(MidiFormatTimeText(3500, 2, true), "2:1:044");
  EXPECT_EQ(MidiFormatTimeText(3500, 0, false), "3:2:044");
  EXPECT_EQ(MidiFormatTimeText(3500, 3, false), "3 : 2");
  EXPECT_EQ(MidiFormatTimeText(3500, 1, false), "");
  EXPECT_EQ(MidiFormatTimeText(1536 * 100, 2, false), "");  // in no bar

  const struct {
    const char* text;
    bool fromZero;
    int32_t tick;
  } cases[] = {
      {"3:2:44", false, 3500},      {"3", false, 3072},          {" 3 : 2 : 44 ", false, 3500},
      {"2:1:44", true, 3500},       {":2", true, 768},           {"0:0:0", false, 0},
      {"3:x", false, kMidiNoValue}, {"", false, kMidiNoValue},   {"3:2:1:1", false, kMidiNoValue},
      {"101", false, kMidiNoValue}, {"3a", false, kMidiNoValue},
  };
  for (const auto& c : cases) EXPECT_EQ(MidiParseTimeText(c.text, c.fromZero), c.tick) << c.text;

  for (int32_t tick : {0, 1, 383, 384, 1535, 3500, 99 * 1536 + 1535})
    for (bool fromZero : {false, true})
      EXPECT_EQ(MidiParseTimeText(MidiFormatTimeText(tick, 2, fromZero), fromZero), tick) << tick;

  char small[5];
  EXPECT_EQ(MidiFormatTimeText(3500, small, sizeof small, 2, false), 4u);
  EXPECT_STREQ(small, "3:2:");
}

TEST(MidiTexts, BarsWithoutBeatsDoNotDivideByZero)
{
  miditest::TestDoc doc;
  doc.beats = 0;
  // With no beats the whole bar counts as one beat.
  EXPECT_EQ(MidiFormatTimeText(10, 2, false), "1:1:010");
  doc.beats = 4;
  doc.barLength = 2;
  // Two ticks shared by four beats would give beats of 0 ticks. A beat of 1 tick is used, so tick
  // 3 is bar 2, beat 2.
  EXPECT_EQ(MidiFormatTimeText(3, 2, false), "2:2:000");
  EXPECT_NE(MidiParseTimeText("2:2", false), kMidiNoValue);
}

TEST(MidiTexts, VelocityTexts)
{
  EXPECT_EQ(MidiParseVelocityText("127 "), 127);
  EXPECT_EQ(MidiParseVelocityText("1"), 1);
  for (const char* bad : {"0", "128", "300", "12a", "", " 5", "99999999999"})
    EXPECT_EQ(MidiParseVelocityText(bad), 255) << bad;
  for (uint32_t v = 1; v <= 127; ++v) EXPECT_EQ(MidiParseVelocityText(MidiFormatVelocity(v)), v);
}

TEST(MidiTexts, SnapToGrid)
{
  miditest::TestDoc doc;
  EXPECT_EQ(MidiSnapToGrid(35, 0, 24), 24);
  EXPECT_EQ(MidiSnapToGrid(36, 0, 24), 48);
  // The grid lines lie at 2, 26 and 50, and 35 is nearest to 26.
  EXPECT_EQ(MidiSnapToGrid(35, 2, 24), 26);
  EXPECT_EQ(MidiSnapToGrid(35, 0, 0), 35);
  doc.m_bSnap = 1;
  MidiSetSnapGrid(10);
  // With snapping on, a grid of 0 means the one just set, and 35, halfway between 30 and 40, goes
  // up.
  EXPECT_EQ(MidiSnapToGrid(35, 0, 0), 40);
}

TEST(MidiTexts, SongEndChangesOnlyWhenDifferent)
{
  miditest::TestDoc doc;
  doc.m_nSongEnd = 100;
  MidiSetSongEnd(100, true, true);
  EXPECT_TRUE(doc.hints.empty());
  MidiSetSongEnd(200, true, true);
  EXPECT_EQ(doc.hints, std::vector<int>{kHintSongEnd});
  MidiSetSongEnd(300, false, true);
  EXPECT_EQ(MidiGetSongEnd(), 300);
  EXPECT_EQ(doc.hints.size(), 1u);
}

TEST(MidiTexts, ErrorBoxCutsAndCleansTheText)
{
  kvtest::QuestionsRecorder recorder;
  const std::string longText(200, 'x');
  MidiErrorBox("Bad\tfile %s\n", longText.c_str());
  ASSERT_EQ(recorder.shown.size(), 1u);
  // Without the tab and the newline 208 characters would be left, of which 130 are kept.
  EXPECT_EQ(recorder.shown[0].text.size(), 130u);
  EXPECT_EQ(recorder.shown[0].text.substr(0, 8), "Badfile ");
  EXPECT_EQ(recorder.shown[0].caption, "");
}

}  // namespace
