// Recognised chords written through the point edits: the y of a step reads
// back as that step on every staff height; heads, accidentals and the
// recognised boxes land on one stem; a second stem at the chord's x joins
// its chord; a chord of more heads than a point-edit stem holds keeps them
// all.
#include <gtest/gtest.h>

#include "recognition/notes/chord_points.h"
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

}  // namespace
