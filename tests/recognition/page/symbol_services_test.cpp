// The score services of symbol recognition and the box lists they share:
// ordered box lists, a beam traced between two drawn stems, chords placed on
// a staff from recognised head lists, the span of a chord about its stem and
// the clean-up of a staff's chords.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "page_drawing.h"
#include "recognition/page/rect16_list.h"
#include "recognition/page/symbol_services.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/note_edits.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace {

std::vector<Rect16> Entries(const Rect16List& list)
{
  std::vector<Rect16> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Entry(i));
  return out;
}

TEST(Rect16Lists, InsertionKeepsLeftThenTopOrderAndRefusesWhenFull)
{
  Rect16List list;
  ASSERT_TRUE(InsertBoxSorted(MakeRect16(10, 5, 20, 9), list));
  ASSERT_TRUE(InsertBoxSorted(MakeRect16(3, 1, 4, 2), list));
  // Same left and top as an entry: the new box goes before it.
  ASSERT_TRUE(InsertBoxSorted(MakeRect16(10, 5, 30, 40), list));
  EXPECT_EQ(Entries(list),
            (std::vector<Rect16>{MakeRect16(3, 1, 4, 2), MakeRect16(10, 5, 30, 40), MakeRect16(10, 5, 20, 9)}));
  EXPECT_EQ(list.w[1], 8);  // index of the entry inserted last

  Rect16List full;
  while (full.w[0] < kRect16ListWords) ASSERT_TRUE(InsertBoxSorted(MakeRect16(1, 1, 2, 2), full));
  EXPECT_FALSE(InsertBoxSorted(MakeRect16(0, 0, 1, 1), full));
  EXPECT_EQ(full.w[0], kRect16ListWords);
}

TEST(Rect16Lists, RemovalCleanUpAndClearance)
{
  Rect16List list;
  for (Rect16 r : {MakeRect16(5, 5, 5, 9), MakeRect16(1, 1, 4, 4), MakeRect16(1, 0, 3, 3)}) {
    const int at = list.w[0];
    list.w[size_t(at)] = r.left, list.w[size_t(at + 1)] = r.top, list.w[size_t(at + 2)] = r.right,
    list.w[size_t(at + 3)] = r.bottom;
    list.w[0] = int16_t(at + 4);
  }
  // The current entry must be one of the entries.
  list.w[3] = 3;
  EXPECT_FALSE(RemoveCurrentRect16(list));
  list.w[3] = list.w[0];
  EXPECT_FALSE(RemoveCurrentRect16(list));
  EXPECT_EQ(list.Count(), 3);

  ASSERT_TRUE(RemoveEmptyBoxes(list));
  EXPECT_EQ(Entries(list), (std::vector<Rect16>{MakeRect16(1, 0, 3, 3), MakeRect16(1, 1, 4, 4)}));
  list.w[3] = 4;
  ASSERT_TRUE(RemoveCurrentRect16(list));
  EXPECT_EQ(Entries(list), (std::vector<Rect16>{MakeRect16(1, 1, 4, 4)}));
}

// A page with two stems joined by a slanted beam of thickness 10 from
// x 400 to x 700, and a second beam from the first stem that stops at 520.
class BeamTrace : public ::testing::Test {
 protected:
  void SetUp() override
  {
    pagetest::TestPage page(1200, 800);
    page.Fill(396, 300, 400, 500);  // first stem, left of its beam
    page.Fill(700, 260, 704, 460);  // second stem
    page.Line(400, 305, 700, 265, 10);
    page.Line(400, 330, 520, 314, 10);
    ASSERT_TRUE(pagetest::LoadPage(ctx, page));
    profile.assign(2400, 0);
  }
  PageContext ctx;
  std::vector<int16_t> profile;
};

TEST_F(BeamTrace, AFullBeamReachesTheSecondStem)
{
  Rect16 a = MakeRect16(400, 299, 400, 311);
  Rect16 b = MakeRect16(700, 259, 700, 271);
  ASSERT_EQ(RecMeasureStaffRegion(ctx, 10, a, b, profile), 1);
  EXPECT_GE(a.left, 700 - ctx.U());
  EXPECT_EQ(a.left, a.right);
  EXPECT_EQ(b.left, 700);
  EXPECT_NEAR(b.top, 260, 2);
  EXPECT_NEAR(b.bottom, 270, 2);
}

TEST_F(BeamTrace, ABrokenBeamStopsWhereItsInkEnds)
{
  Rect16 a = MakeRect16(400, 324, 400, 336);
  Rect16 b = MakeRect16(700, 284, 700, 296);
  ASSERT_EQ(RecMeasureStaffRegion(ctx, 10, a, b, profile), 1);
  EXPECT_NEAR(a.left, 520, 2 * ctx.U());
  EXPECT_NEAR((a.top + a.bottom) / 2, 314, 3);
}

// One staff at {150, 100, 2400, 200}: line space 25, step 136 at y 100.
class PlacedChords : public ::testing::Test {
 protected:
  static constexpr int kLeft = 150;
  static int StepY(int step) { return 100 + (136 - step) * 25 / 2; }

  void SetUp() override
  {
    b.Part().Page().System(Rect16{0, 0, 2400, 800}).Staff(Rect16{kLeft, 100, 2400, 200});
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    wasSynced = EnableScoreMidiSync(0);
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  }
  void TearDown() override { EnableScoreMidiSync(wasSynced); }

  ScoreBuffer* Score() const { return GetCurrentScore(b.Header()); }
  StaffRecords Staff() const { return StaffRecords::OfRow(Score(), 0); }
  const uint8_t* At(int off) const { return Staff().At(off); }
  Rect16 RectAt(int off) const { return Rect16::Load(At(off) + chord::kRectOffset); }

  // A quarter on an up stem at page x stemX (stem box in page pixels), its
  // head at the step with an accidental whose box starts at page x
  // accidentalLeft. 1 when inserted.
  int PlaceUpQuarter(int stemX, int step, const Rect16& stem, uint8_t accidental, int accidentalLeft)
  {
    const POINT16 at{int16_t(stemX - 30 / 4), int16_t(StepY(step))};
    if (InsertNoteAtPoint(Score(), at, 4, 0, chord::kStemUp | chord::kStemNotBeamed, 1, 0, kOrderedStem) < 0)
      return 0;
    const int stemOffset = GetCurrentStemOffset(Score(), 0);
    uint8_t* record = Staff().Bytes().data() + stemOffset;
    Rect16 box = stem;
    box.Offset(-kLeft, -100).Store(record + chord::kRectOffset);
    const size_t note = chord::NoteOffsets(Staff().Bytes(), size_t(stemOffset)).at(0);
    Staff().Bytes()[note + chord::kNoteAccidental] = accidental;
    Staff().Bytes()[note + chord::kNoteAccidentalX] = uint8_t(stemX - accidentalLeft);
    return 1;
  }

  kvtest::ScoreBuilder b;
  std::unique_ptr<ScopedCurrentScore> current;
  int wasSynced = 0;
};

TEST_F(PlacedChords, FixVerticalsDropsKeyAccidentalsAndKeepsAnchorsOnTheStem)
{
  ASSERT_EQ(PlaceUpQuarter(600, 133, MakeRect16(598, 60, 602, StepY(133)), 0x80, 560), 1);
  const int chordOff = GetChordOffset(Score(), 0);
  const int stemOff = GetCurrentStemOffset(Score(), 0);
  // A key signature record whose box the chord meets.
  {
    ASSERT_TRUE(SeekObjectOffset(Score(), 0, chordOff));
    uint8_t* key = CreateRawObject(Score(), 0, 24, kKindKysg);
    ASSERT_NE(key, nullptr);
    MakeRect16(400, 0, 590, 100).Store(key + chord::kRectOffset);
  }
  const int movedChord = chordOff + 24, movedStem = stemOff + 24;
  const Rect16 before = RectAt(movedChord);
  const int anchor = RecordHeadView(const_cast<uint8_t*>(At(movedChord))).Anchor();
  ClosePage(Score(), 0);
  EXPECT_EQ(RecFixVerticals(Score(), 0), -1);  // not on a staff
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  ASSERT_EQ(RecFixVerticals(Score(), 0), 1);
  const size_t note = chord::NoteOffsets(Staff().Bytes(), size_t(movedStem)).at(0);
  EXPECT_EQ(Staff().Bytes()[note + chord::kNoteAccidental], 0);
  EXPECT_EQ(Staff().Bytes()[note + chord::kNoteAccidentalX], 0);
  // The stem reaches half a space below its head; the chord holds it, and
  // its anchor still names the same page x.
  EXPECT_GE(RectAt(movedStem).bottom, StepY(133) - 100 + 12);
  const Rect16 after = RectAt(movedChord);
  EXPECT_GE(after.bottom, RectAt(movedStem).bottom);
  EXPECT_EQ(after.left + RecordHeadView(const_cast<uint8_t*>(At(movedChord))).Anchor(), before.left + anchor);
}

}  // namespace
