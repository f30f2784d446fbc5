// The layout behind the store's point edits: a measure rest made by the
// store is laid out on its staff without an editor, and a beamed stem
// flipped with the right button has its group laid out for its new way.
#include <gtest/gtest.h>

#include <array>

#include "notation/point_edit_layout.h"
#include "score/edit_fixture.h"
#include "score/cursors.h"
#include "score/note_edits.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

TEST(NotationPointEditCallbacks, AMeasureRestColumnIsLaidOutOnEveryStaff)
{
  kvtest::RecordingScoreMidiFacade mirror;
  NotationPointEditCallbacks layout;
  ScopedPointEditCallbacks installed(layout);
  kvtest::ScoreBuilder b;
  b.Part().Page().System(Rect16{0, 0, 2000, 800});
  for (int staff = 0; staff < 2; ++staff) {
    b.Staff(Rect16{150, int16_t(100 + 200 * staff), 2400, int16_t(200 + 200 * staff)});
    b.Record("clef", 18, 5, {1}).Record("barl", 32, 600);
  }
  ScopedCurrentScore current(b.Header());
  ScoreBuffer* score = GetCurrentScore(b.Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  ASSERT_EQ(InsertMeasureRestColumn(score, POINT16{450, 150}, 0x81, 20), 36);
  for (int staff = 0; staff < 2; ++staff) {
    SCOPED_TRACE(staff);
    ASSERT_TRUE(GoToPosition(score, 2, 0, 0, 0, staff, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 2);
    ASSERT_EQ(r.KindAt(36), kKindVrte);
    // Made as a single point, the rest now has the box of its symbol.
    const Rect16 box = ConstRecordHeadView(r.At(36)).Rect();
    EXPECT_GT(box.right - box.left, 0);
    EXPECT_GT(box.bottom - box.top, 0);
  }
}

namespace {

// The program's layout while a score view handles a right-button press.
class RightButtonLayout : public NotationPointEditCallbacks {
 public:
  bool IsRightButtonDown() override { return true; }
};

class BeamedStemFlip : public kvtest::ChordEditTest {};

constexpr uint8_t kEighth = 5, kUp = 0x08, kDown = 0x04;

// Three beamed eighths; the middle one is flipped. Where the knee this makes
// cannot be fitted (an up stem above low down stems, or the mirror of it),
// the layout turns the other stems over to the flipped one's way; a knee
// that fits keeps every stem as the user set it.
TEST_F(BeamedStemFlip, AnUnfittableKneeTurnsTheOtherStemsOverToTheFlippedWay)
{
  struct Case {
    const char* name;
    uint8_t before;
    std::array<uint8_t, 3> steps;
    std::array<uint8_t, 3> after;
  } cases[] = {
      {"flipped up between low notes", kDown, {126, 142, 126}, {kUp, kUp, kUp}},
      {"flipped down between high notes", kUp, {142, 126, 142}, {kDown, kDown, kDown}},
      {"a knee that fits", kDown, {150, 112, 150}, {kDown, kUp, kDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build();
    for (uint8_t i = 0; i < 3; ++i) BeamedChord(200 + 100 * i, kEighth, c.before, c.steps[i], 9, 3, i);
    Barline(800);
    Open();
    // One beam level between the stems.
    const StaffRecords r = StaffRecords::OfRow(Score(), 0);
    const uint8_t levels[] = {0x01, 0x11, 0x10};
    size_t stem = 0;
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindStem)
        r.At(off)[chord::kStemBeamLevels] = levels[stem++];
      else if (r.KindAt(off) == kKindBeam)
        r.At(off)[chord::kBeamClass] = 2;
    RightButtonLayout layout;
    ScopedPointEditCallbacks installed(layout);
    ASSERT_GE(ModifyStemAtPoint(Score(), Page(305, 50), kEighth, 0, c.before | 0x02, 1, 0, 0), 0);
    const std::vector<kvtest::FoundRecord> stems = Records(kKindStem);
    ASSERT_EQ(stems.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(stems[i][chord::kStemFlags] & 0x0C, c.after[i]) << "stem " << i;
  }
}

}  // namespace
