// Stacked meter digits on drawn staves: a 1 whose foot stands on the staff
// line under it (the line took the foot's lower rows) and whose flag is
// thin is still read, alone and after another 1, at several staff sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "recognition/symbols/time_digits.h"
#include "recognition/symbols/time_signatures.h"

namespace {

// A 1 from (x, top) down to the line at lineY: a stem, a thin flag down
// to the left from its top, a foot twice and a half the stem's width
// centred on the line, a row or two of it above the line.
int DrawOne(pagetest::TestPage& page, int x, int top, int lineY, int space)
{
  const int height = lineY - top, stem = (3 * height) / 10, foot = std::max(3, space / 4);
  const int stemLeft = x + stem;
  page.Fill(stemLeft, top, stemLeft + stem, lineY);
  page.Line(stemLeft, top + 1, x, top + height / 3, std::max(2, space / 10));
  page.Fill(stemLeft - (3 * stem) / 4, lineY - foot / 2, stemLeft + stem + (3 * stem) / 4, lineY - foot / 2 + foot);
  return stemLeft + stem + (3 * stem) / 4;
}

// A 4 of the given height from (x, top): a thin diagonal from the stem's
// top down to the bar's left end, the bar centred on barY, a thick stem.
void DrawFour(pagetest::TestPage& page, int x, int top, int height, int barY, int space)
{
  const int w = (4 * height) / 5, stem = (3 * height) / 10, bar = std::max(3, space / 4);
  const int stemLeft = x + w - stem - space / 6;
  page.Line(stemLeft, top, x, barY, std::max(2, space / 8));
  page.Fill(x, barY - bar / 2, x + w, barY - bar / 2 + bar);
  page.Fill(stemLeft, top, stemLeft + stem, top + height);
}

struct MeterCase {
  int space;
  int upper;  // 1 or 11
};

class OneFootOnLine : public ::testing::TestWithParam<MeterCase> {};

TEST_P(OneFootOnLine, IsReadAsOne)
{
  const auto [space, upper] = GetParam();
  const int top = 300, thick = std::max(2, space / 8);
  pagetest::TestPage page(1600, 800);
  const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 1500, top, space, thick);
  pagetest::DrawBarline(page, staff, staff, 100, 3);
  pagetest::DrawBarline(page, staff, staff, 1497, 3);
  const int x = 400, l1 = staff.LineY(0, x), l3 = staff.LineY(2, x), l4 = staff.LineY(3, x), l5 = staff.LineY(4, x);
  int right = DrawOne(page, x, l1, l3, space);
  if (upper == 11)
    right = DrawOne(page, right, l1, l3, space);
  // The 4 centred under the upper numeral.
  const int fourHeight = l5 - l3 - thick;
  DrawFour(page, (x + right - (4 * fourHeight) / 5) / 2, l3 + thick, fourHeight, (l4 + l5) / 2, space);
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
  ASSERT_EQ(ctx.staveTable.count, 1);
  std::vector<int16_t> work(3 * 4000);
  const StaveRecord& rec = ctx.staveTable.records[0];
  int up = -1, low = -1;
  EXPECT_EQ(RecognizeDigit(ctx, rec, MakeRect16(x, l1, right + 1, l5), up, low, work), 1);
  EXPECT_EQ(up, upper);
  EXPECT_EQ(low, 4);
  // A lone 1 through the meter search after a sign left of it too.
  if (upper == 1) {
    Rect16 after = MakeRect16(x - space * 2, l1, x - space, l5);
    EXPECT_EQ(RecognizeTimeSignature(ctx, rec, after, work), (1 << 8) | 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneFootOnLine,
                         ::testing::Values(MeterCase{16, 1}, MeterCase{20, 1}, MeterCase{26, 1}, MeterCase{16, 11},
                                           MeterCase{20, 11}, MeterCase{26, 11}));

}  // namespace
