// Band selection on one page: objects wholly inside a band, systems a band
// meets, the test for a band that spans systems, and clearing the part.
#include "editor/rect_selection.h"

#include <gtest/gtest.h>

#include "editor/score_editor.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"

namespace {

constexpr int kRow = 1;

bool Same(const RECT& a, const RECT& b)
{
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class RectSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    b.Part().Page();
    // Records' boxes are {x, 0, x + 20, 100} on their staff.
    b.System(Rect16{150, 300, 2400, 700}).Staff(Rect16{350, 400, 2400, 500});
    b.Record("clef", 18, 40).Record("dyns", 24, 400).Record("dyns", 24, 800);
    b.System(Rect16{150, 1000, 2400, 1400}).Staff(Rect16{350, 1100, 2400, 1200});
    b.Record("dyns", 24, 400);
    ASSERT_TRUE(SeekPart(b.Score(), kRow, 0));
    ASSERT_TRUE(SeekPage(b.Score(), kRow, 0));
  }

  kvtest::ScoreBuilder b;
  CScoreEditor editor{b.Header(), b.Score()};
  ScopedCurrentScore current{b.Header()};
};

TEST_F(RectSelectionTest, ABandSelectsTheObjectsItTouches)
{
  RECT band{700, 380, 800, 520};  // round the second record only
  EXPECT_FALSE(RectSpansSystems(editor, kRow, band));
  EXPECT_EQ(SelectObjectsInRect(editor, kRow, band), 2);
  EXPECT_TRUE(Same(band, RECT{750, 400, 770, 500}));
  EXPECT_EQ(editor.m_nSelCount, 1);
  EXPECT_TRUE(Same(PageSelectionArea(editor, kRow), RECT{750, 400, 770, 500}));
  // A band that cuts an object's box takes it too.
  RECT cut{760, 380, 900, 520};
  EXPECT_EQ(SelectObjectsInRect(editor, kRow, cut), 2);
  EXPECT_EQ(editor.m_nSelCount, 1);
  EXPECT_TRUE(Same(cut, RECT{750, 400, 770, 500}));
  // A band that meets nothing selects nothing.
  RECT empty{500, 380, 600, 520};
  EXPECT_EQ(SelectObjectsInRect(editor, kRow, empty), 1);
  // The row stays on its page.
  EXPECT_EQ(GetCursorLevel(b.Score(), kRow), kLevelPage);

  RECT cleared;
  EXPECT_EQ(MarkStavesOfSystem(editor, kRow, &cleared), 2);
  EXPECT_TRUE(Same(cleared, RECT{750, 400, 770, 500}));
  EXPECT_EQ(editor.m_nSelCount, 0);
  const RECT none = PageSelectionArea(editor, kRow);
  EXPECT_GE(none.left, none.right);
}

TEST_F(RectSelectionTest, ABandOverSystemsMarksThemWhole)
{
  const struct {
    RECT band;
    bool spans;
  } cases[] = {
      {{100, 600, 500, 1100}, true},   // meets both systems
      {{100, 250, 500, 750}, true},    // beyond one system's left, top and bottom
      {{200, 250, 500, 750}, false},   // inside on the left
      {{200, 350, 500, 650}, false},   // inside one system
      {{100, 1500, 500, 1600}, false}, // below every system
  };
  for (const auto& c : cases) EXPECT_EQ(RectSpansSystems(editor, kRow, c.band) != 0, c.spans) << c.band.top;

  RECT band{100, 600, 500, 1100};
  EXPECT_EQ(SelectSystemsInRect(editor, kRow, band), 1);
  EXPECT_TRUE(Same(band, RECT{150, 300, 2400, 1400}));
  EXPECT_TRUE(IsEdgeSystemMarked(editor, kRow, false));
  EXPECT_TRUE(IsEdgeSystemMarked(editor, kRow, true));
  EXPECT_TRUE(Same(PageSelectionArea(editor, kRow), RECT{150, 300, 2400, 1400}));
  EXPECT_TRUE(CursorBlock(b.Score(), kRow, kLevelPage)[0] & 0x40);

  EXPECT_EQ(MarkStavesOfSystem(editor, kRow, nullptr), 1);
  EXPECT_FALSE(IsEdgeSystemMarked(editor, kRow, false));
  EXPECT_FALSE(CursorBlock(b.Score(), kRow, kLevelPage)[0] & 0x40);
}

TEST_F(RectSelectionTest, ABrokenStreamEndsTheWalkAtTheBreak)
{
  // The second record of the first staff claims length 0.
  ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, 0, 0, 0, false));
  const StaffRecords records = StaffRecords::OfRow(b.Score(), 3);
  const int second = records.Next(records.Next(0));
  ASSERT_GT(second, 0);
  records.At(second)[ConstRecordHeadView::kLength] = 0;
  RECT all{0, 0, 2500, 1500};
  EXPECT_EQ(SelectObjectsInRect(editor, kRow, all), 1 + 1);  // the clef: the first system has a selection
}

// A band selects inside the first system, in page order, that has anything
// in it: the systems after it are not looked at.
TEST_F(RectSelectionTest, ABandSelectsInsideTheFirstSystemWithAnythingInIt)
{
  const struct {
    RECT band;
    int selected;
    RECT area;
  } cases[] = {
      {{0, 0, 2500, 1500}, 3, {390, 400, 1170, 500}},     // both systems: the first only
      {{740, 380, 780, 1300}, 1, {750, 400, 770, 500}},    // a record of each system
      {{740, 1050, 780, 1300}, 1, {750, 1100, 770, 1200}},  // the second alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band.top);
    ASSERT_GE(MarkStavesOfSystem(editor, kRow, nullptr), 1);
    RECT band = c.band;
    EXPECT_EQ(SelectObjectsInRect(editor, kRow, band), 1 + c.selected);
    EXPECT_TRUE(Same(band, c.area)) << band.left << " " << band.top << " " << band.right << " " << band.bottom;
  }
}

}  // namespace
