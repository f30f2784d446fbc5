#include <gtest/gtest.h>

#include "page_drawing.h"
#include "recognition/page/line_candidates.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"
#include "support/recording_questions.h"

using pagetest::DrawStaff;
using pagetest::LoadPage;
using pagetest::TestPage;

namespace {

LineCandidate Line(int xL, int xR, int y)
{
  LineCandidate c{};
  c.xL = static_cast<int16_t>(xL);
  c.xR = static_cast<int16_t>(xR);
  c.xCL = static_cast<int16_t>(xL + 10);
  c.xCR = static_cast<int16_t>(xR - 10);
  c.yL = c.yR = c.yC = c.yFirst = static_cast<int16_t>(y);
  return c;
}

LineCandidateTable Table(std::initializer_list<LineCandidate> lines)
{
  LineCandidateTable t;
  int i = 0;
  for (const LineCandidate& c : lines) t[++i] = c;
  t.header.next = static_cast<int16_t>(i + 1);
  return t;
}

}  // namespace

TEST(LineCandidates, PagesWithoutLinesFailQuietly)
{
  PageContext ctx;
  kvtest::QuestionsRecorder questions;
  TestPage blank(2400, 1200, 300);
  EXPECT_EQ(RecognizePageStructure(ctx, blank.View()), 0);
  TestPage rule(2400, 1200, 300);
  rule.Fill(200, 600, 2200, 603);
  EXPECT_EQ(RecognizePageStructure(ctx, rule.View()), 0);
  EXPECT_TRUE(questions.shown.empty());
}

TEST(LineCandidates, LinesAsideFromTheCentreAreFoundByTheSideScanButTextIsNot)
{
  PageContext ctx;
  TestPage page(2400, 1200, 300);
  DrawStaff(page, 100, 800, 300, 20, 3);  // never crosses the centre window
  // A bold word at the right: strokes 24 px tall joined by a serif base, whose
  // rows are more than half black.
  for (int x = 1500; x < 2000; x += 10) page.Fill(x, 700, x + 6, 724);
  page.Fill(1500, 721, 2000, 724);
  // A staff lower down that crosses the centre; its rows are skipped.
  DrawStaff(page, 300, 2100, 900, 20, 3);
  ASSERT_TRUE(LoadPage(ctx, page));
  LineCandidateTable centre;
  RecFindLineCandidates(ctx, centre);
  for (int i = 1; i < centre.header.next; ++i) EXPECT_GE(centre[i].yC, 899);

  LineCandidateTable side;
  const RowSpan lower[] = {{860, 1020}};
  ASSERT_EQ(RecFindSideLineCandidates(ctx, side, lower), 6);
  for (int line = 0; line < 5; ++line) {
    EXPECT_NEAR(side[line + 1].yC, 300 + 20 * line, 2) << line;
    EXPECT_LE(side[line + 1].xR, 801) << line;
  }
}

TEST(LineCandidates, MoreThan198CandidatesEmptyTheTableAndFailThePage)
{
  PageContext ctx;
  TestPage page(1200, 2000, 300);
  for (int k = 0; k < 200; ++k) page.Fill(300, 20 + 9 * k, 900, 22 + 9 * k);
  ASSERT_TRUE(LoadPage(ctx, page));
  LineCandidateTable table;
  EXPECT_EQ(RecFindLineCandidates(ctx, table), -1);
  EXPECT_EQ(table.header.next, 0);
  EXPECT_EQ(FindLongRuns(ctx), 0);
}

TEST(LineCandidates, LinesAreTracedBeyondTheWindowAndFoundOffCentre)
{
  PageContext ctx;
  TestPage page(2400, 600, 300);
  page.Fill(300, 100, 2100, 103);  // through the window
  // Only 40 pixels inside the window, but 160 in the wide window.
  page.Fill(1250, 300, 1450, 302);
  ASSERT_TRUE(LoadPage(ctx, page));
  LineCandidateTable table;
  ASSERT_EQ(RecFindLineCandidates(ctx, table), 3);
  EXPECT_EQ(table[1].xL, 300);
  EXPECT_EQ(table[1].xR, 2100);
  EXPECT_EQ(table[1].yC, 100);  // the first row at the widest centre segment
  EXPECT_EQ(table[2].yFirst, 300);
  EXPECT_GE(table[2].xR, 1440);
}

TEST(LineCandidates, CloseCandidatesMergeIntoTheLongerOne)
{
  PageContext ctx;
  ctx.pageInfo.width = 2400;
  // Two edges of a thick line 3 rows apart merge; lines one staff space
  // apart stay.
  LineCandidateTable t = Table({Line(300, 2000, 100), Line(280, 2100, 103), Line(300, 2000, 123)});
  EXPECT_EQ(RecEstimateLineSpacing(ctx, t), 3);
  EXPECT_EQ(t[1].xL, 280);
  EXPECT_EQ(t[1].yC, 103);
  EXPECT_EQ(t[2].yC, 123);
}

TEST(LineCandidates, OfCloseCandidatesOneOffThePageSlopeLosesToTheLine)
{
  // A page skewed by about one degree: lines fall 29 px over 1700. A beam
  // traced onto the ends of two lines gives a longer, flat candidate 5 px
  // below a line's centre; the sloping line is kept.
  PageContext ctx;
  ctx.pageInfo.width = 2400;
  auto sloped = [](int yC) {
    LineCandidate c = Line(300, 2000, yC);
    c.yL = static_cast<int16_t>(yC + 15);
    c.yR = static_cast<int16_t>(yC - 14);
    return c;
  };
  LineCandidate flat = Line(280, 2100, 120);
  flat.yL = 130;
  flat.yR = 129;
  LineCandidateTable t = Table({sloped(95), sloped(115), flat, sloped(135), sloped(155)});
  RecEstimateLineSpacing(ctx, t);
  ASSERT_EQ(t.header.next, 5);
  EXPECT_EQ(t[2].yC, 115);
  EXPECT_EQ(t[2].xR, 2000);
}

TEST(LineCandidates, LineDistanceFallsBackToTheResolution)
{
  PageContext ctx;
  const struct {
    int dpi, distance;
  } cases[] = {{200, 9}, {300, 11}, {400, 11}, {600, 14}};
  for (const auto& c : cases) {
    ctx.SetResolution(c.dpi);
    ctx.pageInfo.width = 2400;
    LineCandidateTable t = Table({Line(1000, 1300, 100)});  // no long pair
    RecEstimateLineSpacing(ctx, t);
    EXPECT_EQ(t.header.lineDistance, c.distance) << c.dpi;
  }
  // From pairs of long lines 20 apart: about three quarters of the spacing.
  ctx.pageInfo.width = 2400;
  LineCandidateTable t = Table({Line(300, 2000, 100), Line(300, 2000, 120), Line(300, 2000, 140)});
  EXPECT_EQ(EstimateSpacingFromPairs(ctx, t), 15);
}

TEST(LineCandidates, GroupingFindsTheSpacingAndRemovesIsolatedLines)
{
  PageContext ctx;
  ctx.pageInfo.width = 2400;
  LineCandidateTable t =
      Table({Line(300, 2000, 20), Line(300, 2000, 300), Line(300, 2000, 320), Line(300, 2000, 340),
             Line(300, 2000, 360), Line(300, 2000, 380), Line(300, 2000, 900)});
  EXPECT_EQ(RecGroupLines(ctx, t), 6);
  EXPECT_EQ(t.header.staffSpacing, 20);
  EXPECT_EQ(t[1].yC, 300);
  EXPECT_EQ(t[5].yC, 380);
}
