// Recognised chords written through the point edits: the y of a step reads
// back as that step on every staff height; heads, accidentals and the
// recognised boxes land on one stem; a second stem at the chord's x joins
// its chord; a chord of more heads than a point-edit stem holds keeps them
// all. A measure's chords: lone chords through the point edits, with their
// voices marked beside a column of two voices and their beam levels kept.
#include <gtest/gtest.h>

#include "recognition/notes/chord_points.h"
#include "recognition/notes/voices.h"
#include "recognition/page/recognition_tables.h"
#include "score/edit_fixture.h"

namespace {

TEST(ChordPoints, TheYOfAStepReadsBackAsTheStep)
{
  for (int h : {40, 41, 42, 43, 64, 83, 100})
    for (int step = 100; step <= 164; ++step)
      EXPECT_EQ(chord::StaffYToStep(0, h, StaffYOfStep(h, step)), step) << "height " << h;
}

using RecognisedChordEdits = kvtest::ChordEditTest;

// A chord of the test staff (left 150, top 100, 25 px a space) at page x.
RecognizedChord MakeChord(int x, bool up, std::vector<int> steps, uint8_t accidentalOfFirst = kAccNone)
{
  RecognizedChord c;
  c.up = up;
  c.value = kValueQuarter;
  c.stem = MakeRect16(x, up ? 80 : 160, x + 3, up ? 180 : 260);
  c.box = MakeRect16(x - 28, 80, x + 3, 260);
  for (int step : steps) c.heads.push_back({step, false, kAccNone, {}});
  c.heads[0].accidental = accidentalOfFirst;
  return c;
}

TEST_F(RecognisedChordEdits, HeadsAccidentalsAndBoxesOnOneStem)
{
  Build();
  Rec("clef", 18, 5, {1});
  Barline(800);
  Open();
  ASSERT_EQ(InsertChordThroughPointEdits(Score(), MakeChord(450, true, {128, 130, 132}, kAccSharp), 0), 1);
  EXPECT_EQ(Tags(), "sbeg clef vrte stem not~ not~ not~ barl send");
  const std::vector<kvtest::FoundRecord> notes = Records(kKindNote);
  ASSERT_EQ(notes.size(), 3u);
  for (const kvtest::FoundRecord& n : notes)
    EXPECT_EQ(n[chord::kNoteAccidental], n[chord::kNoteStep] == 128 ? kAccSharp : kAccNone);
  const std::vector<kvtest::FoundRecord> stems = Records(kKindStem);
  ASSERT_EQ(stems.size(), 1u);
  EXPECT_EQ(stems[0].Rect().left, 450 - kLeft);
  EXPECT_EQ(stems[0].Rect().top, 80 - Top(0));
  EXPECT_EQ(stems[0][chord::kStemFlags] & (chord::kStemUp | chord::kStemDown), chord::kStemUp);
}

TEST_F(RecognisedChordEdits, ASecondStemAtTheXJoinsTheChordAndTenHeadsStayTen)
{
  Build();
  Rec("clef", 18, 5, {1});
  Barline(1200);
  Open();
  ASSERT_EQ(InsertChordThroughPointEdits(Score(), MakeChord(450, true, {134}), 0), 1);
  ASSERT_EQ(InsertChordThroughPointEdits(Score(), MakeChord(450, false, {128}), 0), 1);
  std::vector<int> ten;
  for (int step = 120; step < 140; step += 2) ten.push_back(step);
  ASSERT_EQ(InsertChordThroughPointEdits(Score(), MakeChord(800, true, ten), 0), 1);
  EXPECT_EQ(Tags(), "sbeg clef vrte stem not~ stem not~ vrte stem not~ not~ not~ not~ not~ not~ not~ not~ not~ not~ "
                    "barl send");
}

// Whole-note chords, one inside the staff and one far above it on ledger
// lines, keep every head.
TEST_F(RecognisedChordEdits, AChordOfWholeNotesKeepsEveryHead)
{
  Build();
  Rec("clef", 18, 5, {1});
  Barline(1200);
  Open();
  for (auto [x, steps] : {std::pair{450, std::vector<int>{128, 132, 135}}, {800, {147, 149, 151, 154}}}) {
    RecognizedChord c = MakeChord(x, true, steps);
    c.value = kValueWhole;
    ASSERT_EQ(InsertChordThroughPointEdits(Score(), c, 0), 1);
  }
  EXPECT_EQ(Tags(), "sbeg clef vrte stem not~ not~ not~ vrte stem not~ not~ not~ not~ barl send");
}

// A column of two voices (heads in one column, stems both ways) and two
// beamed eighths alone: the column is one chord with a stem per voice, each
// eighth a chord of its own through the point edits (which write their beam
// records); every stem has its voice set (up 0, down 1) and the eighths keep
// their beam levels.
TEST_F(RecognisedChordEdits, AMeasureOfTwoVoicesMarksEveryStemsVoiceAndKeepsBeams)
{
  Build();
  Rec("clef", 18, 5, {1});
  Barline(900);
  Open();
  auto chord = [](int headX, bool up, int step, int value) {
    RecognizedChord c = MakeChord(up ? headX + 25 : headX, up, {step});
    c.value = value;
    c.heads[0].box = MakeRect16(headX, 0, headX + 27, 20);
    return c;
  };
  const std::vector<RecognizedChord> chords = {chord(425, true, 132, kValueQuarter),
                                               chord(425, false, 128, kValueQuarter),
                                               chord(600, true, 130, kValueEighth),
                                               chord(700, true, 131, kValueEighth)};
  StaveRecord stave{};
  stave.staffSpace = 25;
  ASSERT_EQ(InsertMeasureChords(Score(), chords, {0, 0, 0x01, 0x10}, StaveGeometry(stave)), 3);
  EXPECT_EQ(Tags(), "sbeg clef vrte stem not~ stem not~ vrte stem beam not~ vrte stem bea~ not~ barl send");
  const std::vector<kvtest::FoundRecord> stems = Records(kKindStem);
  ASSERT_EQ(stems.size(), 4u);
  const uint8_t wantVoice[] = {0, 1, 0, 0}, wantLevels[] = {0, 0, 0x01, 0x10};
  for (size_t i = 0; i < stems.size(); ++i) {
    EXPECT_EQ(stems[i][chord::kStemVoice], wantVoice[i] | chord::kVoiceExplicit) << "stem " << i;
    EXPECT_EQ(stems[i][chord::kStemBeamLevels], wantLevels[i]) << "stem " << i;
    EXPECT_EQ((stems[i][chord::kStemFlags] & chord::kStemBeamed) != 0, wantLevels[i] != 0) << "stem " << i;
  }
}

}  // namespace
