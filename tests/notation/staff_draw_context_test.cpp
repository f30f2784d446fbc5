/*
 * Checks how a staff's frame, line count, optional fixed spacing and zoom ratio become the
 * measures a CStaffDrawContext holds, and how it converts heights, steps, points and rectangles
 * with them. The geometry tests fill the context from a plain frame through FromFrame. The store
 * test uses Init on a score built in memory, whose cursor rows must first be sought down to a
 * staff. The rounding of CRatio is checked by itself at the end.
 */
#include "notation/staff_draw_context.h"

#include <gtest/gtest.h>

#include "score/cursors.h"
#include "score/score_session_core.h"
#include "staff_fixture.h"
#include "support/score_builder.h"

namespace {

// Swaps the arguments into the order MakeStaff takes, ratio before lines, so that cases without
// zoom can leave the ratio out.
CStaffDrawContext FromFrame(RECT frame, int lines = 5, int fixedSpacing = 0, const CRatio* ratio = nullptr)
{
  return kvtest::MakeStaff(frame, ratio, lines, fixedSpacing);
}

TEST(StaffDrawContext, MetricsFollowHeightLinesAndFixedSpacing)
{
  // A fixedSpacing of 0 means none, and m_nFixedSpacing then repeats the computed spacing. With 25
  // asked for, the spacing stays 64 / 4 = 16 while the line unit goes from 2 to 3. A single line
  // still counts as one gap.
  struct Case {
    const char* name;
    int height;
    int lines;
    int fixedSpacing;
    int gaps, spacing, lineUnit, fixed;
  } cases[] = {
      {"five lines of 64", 64, 5, 0, 4, 16, 2, 16},
      {"one line: spacing is the height", 40, 1, 0, 1, 40, 1, 40},
      {"two lines", 30, 2, 0, 1, 30, 1, 30},
      {"fixed spacing sets the line unit", 64, 5, 25, 4, 16, 3, 25},
      {"zero height", 0, 5, 0, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStaffDrawContext ctx = FromFrame({100, 200, 1100, 200 + c.height}, c.lines, c.fixedSpacing);
    EXPECT_EQ(ctx.m_nLineGaps, c.gaps);
    EXPECT_EQ(ctx.m_nSpacing, c.spacing);
    EXPECT_EQ(ctx.m_nLineUnit, c.lineUnit);
    EXPECT_EQ(ctx.m_nFixedSpacing, c.fixed);
    EXPECT_EQ(ctx.m_nViewX, 100);
    EXPECT_EQ(ctx.m_nViewY, 200);
    EXPECT_EQ(ctx.m_nWidth, 1000);
  }
}

TEST(StaffDrawContext, ZoomScalesTheViewSideOnly)
{
  CRatio half(1, 2);
  CStaffDrawContext ctx = FromFrame({101, 200, 1101, 264}, 5, 0, &half);
  EXPECT_EQ(ctx.m_nStaffX, 101);
  EXPECT_EQ(ctx.m_nViewX, 51);  // 50.5 rounds away from zero
  EXPECT_EQ(ctx.m_nViewY, 100);
  EXPECT_EQ(ctx.m_nViewSpacing, 8);
  EXPECT_EQ(ctx.m_nViewHeight, 32);  // four view spacings
  EXPECT_EQ(ctx.m_nViewWidth, 500);
  EXPECT_EQ(ctx.m_nViewLineUnit, 1);
  EXPECT_EQ(ctx.ScaleY(64), 32);
  // The point is packed with x in the low word and a signed y in the high one: 0xFFEC0028 is (40,
  // -20), halved to (20, -10).
  EXPECT_EQ(ctx.ToViewPoint(int32_t(uint32_t(uint16_t(-20)) << 16 | 40)), (kv::Point{20, -10}));
  RECT r{10, 0, 30, 64};
  ctx.ToViewRect(r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 15);
  EXPECT_EQ(r.bottom, 32);
}

TEST(StaffDrawContext, ZeroHeightStaffConvertsWithoutDividingByZero)
{
  CRatio zoom(3, 2);
  CStaffDrawContext ctx = FromFrame({0, 50, 100, 50}, 5, 0, &zoom);
  EXPECT_EQ(ctx.ScaleY(17), 0);
  EXPECT_EQ(ctx.StepYProportional(128), 0);
  RECT r{0, 0, 10, 10};
  ctx.ToViewRect(r);
  EXPECT_EQ(r.bottom, 0);
}

TEST(StaffDrawContext, StepsConvertProportionally)
{
  CStaffDrawContext ctx = FromFrame({0, 0, 100, 66});  // spacing 17 (66 + 2) / 4
  EXPECT_EQ(ctx.m_nSpacing, 17);
  // Step 128 falls on the bottom line, y 66. Step 133 is five steps higher: (198 + 4) / 8 = 25.
  EXPECT_EQ(ctx.StepYProportional(128), 66);
  EXPECT_EQ(ctx.StepYProportional(133), (3 * 66 + 4) / 8);
  // Heights above the staff top keep their value without zoom.
  for (int v : {-81, -80, -1, 0, 1, 80})
    EXPECT_EQ(ctx.ScaleY(v), v);
}

TEST(StaffDrawContext, InitReadsTheStaffOfTheCursorRowFromTheStore)
{
  kvtest::ScoreBuilder b;
  b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200}).Staff(Rect16{150, 400, 2400, 500});
  ScoreSessionCore session(b.Header(), b.Score());
  ScoreBuffer* score = b.Score();
  {
    ScopedCurrentScore current(b.Header());
    // The row number doubles as the staff index, so row 0 ends on the staff at y 100 and row 1 on
    // the one at 400.
    for (int row : {0, 1}) {
      ASSERT_GT(SeekPart(score, row, 0), 0);
      ASSERT_GT(SeekPage(score, row, 0), 0);
      ASSERT_GT(SeekSystem(score, row, 0), 0);
      ASSERT_GT(SeekStaff(score, row, row), 0);
    }
  }
  CRatio ratio(1, 1);
  CStaffDrawContext edit;
  edit.Init(session, 0, &ratio);
  EXPECT_EQ(edit.m_nStaffX, 150);
  EXPECT_EQ(edit.m_nStaffY, 100);
  EXPECT_EQ(edit.m_nHeight, 100);
  EXPECT_EQ(edit.m_nLines, 5);
  EXPECT_EQ(edit.m_nSpacing, 25);
  EXPECT_EQ(edit.m_bEditStaff, 1);
  // The context keeps the pointer itself, so the ratio has to outlive it.
  EXPECT_EQ(edit.m_pRatio, &ratio);

  CStaffDrawContext other;
  other.Init(session, 1, nullptr);
  EXPECT_EQ(other.m_nStaffY, 400);
  EXPECT_EQ(other.m_bEditStaff, 0);

  // A row above staff level gives an empty staff, laid out as five lines.
  CStaffDrawContext none;
  none.Init(session, 2, nullptr);
  EXPECT_EQ(none.m_nHeight, 0);
  EXPECT_EQ(none.m_nLines, 5);
}

TEST(Ratio, ScalesRoundingHalfAwayFromZeroAndIgnoresZeroTerms)
{
  CRatio r(2, 3);
  EXPECT_EQ(r.Scale(3), 2);
  EXPECT_EQ(r.Scale(1), 1);  // 0.67
  EXPECT_EQ(r.Scale(-1), -1);
  EXPECT_EQ(r.Unscale(2), 3);
  // A zero in either term leaves the value alone; worked out literally, both lines would give 0.
  EXPECT_EQ(CRatio(0, 5).Scale(7), 7);
  EXPECT_EQ(CRatio(5, 0).Unscale(7), 7);
}

}  // namespace
