// The layout behind the store's point edits: a measure rest made by the
// store is laid out on its staff without an editor.
#include <gtest/gtest.h>

#include "notation/point_edit_layout.h"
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
