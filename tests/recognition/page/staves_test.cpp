#include <gtest/gtest.h>

#include <cstdlib>

#include "page_drawing.h"
#include "recognition/page/line_candidates.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/recog_globals.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/staves.h"

using pagetest::DrawBarline;
using pagetest::DrawnStaff;
using pagetest::DrawStaff;
using pagetest::TestPage;

namespace {

int Recognize(const TestPage& page) { return RecognizePageStructure(page.View()); }

}  // namespace

TEST(Staves, SingleStaffIsFoundWithItsLinesEndsAndBarlines)
{
  TestPage page(1700, 800, 300);
  const DrawnStaff s = DrawStaff(page, 200, 1500, 300, 20, 3);
  for (int x : {600, 1000})
    DrawBarline(page, s, s, x, 4);
  DrawBarline(page, s, s, 1496, 4);
  ASSERT_NE(Recognize(page), 0);
  const StaveTable& t = Recog().staveTable;
  ASSERT_EQ(t.count, 1);
  const StaveRecord& r = t.records[0];
  EXPECT_NEAR(r.xLeft, 200, 3);
  EXPECT_NEAR(r.xRight, 1500, 3);
  EXPECT_EQ(r.staffSpace, 20);
  for (int k = 0; k < r.sampleCount; ++k)
    for (int line = 0; line < 5; ++line)
      EXPECT_NEAR(r.samples[k].y[line], 300 + 20 * line, 1) << k << " " << line;
  const BarlineBlock& b = Recog().barlineTable.block[0];
  ASSERT_EQ(b.Count(), 3);
  EXPECT_NEAR(b[1].x0, 600, 1);
  EXPECT_NEAR(b[2].x0, 1000, 1);
}
