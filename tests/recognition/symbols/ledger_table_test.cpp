// The line-position table around a head: ledger lines above and below the
// staff are measured where the ink has them, a head without its ledger lines
// gives no table, and regions on the staff or off the page probe nothing.
#include <gtest/gtest.h>

#include "../page/page_drawing.h"
#include "recognition/symbols/ledger_table.h"

namespace {

constexpr int kTop = 400;  // top line
constexpr int kSpace = 20;

class LedgerPage : public ::testing::Test {
 protected:
  void SetUp() override { staff = pagetest::DrawStaff(page, 100, 1100, kTop, kSpace, 2); }
  // A head centred at x on the line position y, with ledger lines at the
  // given rows.
  void Head(int x, int y, std::initializer_list<int> ledgers)
  {
    page.Disc(x, y, 9);
    for (int l : ledgers) page.Fill(x - 17, l - 1, x + 17, l + 1);
  }
  void Load()
  {
    ASSERT_TRUE(pagetest::LoadPage(ctx, page));
    table.count = 1;
    StaveRecord& r = table.records[0];
    r.xLeft = 100;
    r.xRight = 1099;
    r.staffSpace = kSpace;
    r.sampleCount = 3;
    for (int i = 0; i < 3; ++i) {
      r.samples[i].x = 100 + i * 500;
      for (int k = 0; k < 5; ++k) r.samples[i].y[k] = kTop + k * kSpace;
    }
    buffer.assign(2000, 0);
  }
  int Fill(Rect16 region)
  {
    return GetStaffSearchZones(ctx, NeighboursOf(table, 0), region, buffer, ledgers);
  }

  pagetest::TestPage page{1200, 1000};
  pagetest::DrawnStaff staff;
  PageContext ctx;
  StaveTable table;
  std::vector<int16_t> buffer;
  LedgerTable ledgers;
};

TEST_F(LedgerPage, LedgerLinesAboveAndBelowAreMeasured)
{
  Head(300, kTop - 2 * kSpace, {kTop - kSpace, kTop - 2 * kSpace});      // two ledger lines above
  Head(600, kTop + 6 * kSpace, {kTop + 5 * kSpace, kTop + 6 * kSpace});  // two below
  ASSERT_NO_FATAL_FAILURE(Load());

  ASSERT_EQ(Fill(MakeRect16(290, kTop - 2 * kSpace - 10, 310, kTop - 2 * kSpace + 10)), 1);
  EXPECT_EQ(ledgers.First(), 8);  // the head's own ledger line
  EXPECT_EQ(ledgers.Last(), 9);
  EXPECT_NEAR(ledgers.y[9], kTop - kSpace, 1);
  EXPECT_NEAR(ledgers.y[8], kTop - 2 * kSpace, 1);
  EXPECT_EQ(ledgers.y[7], ledgers.y[8] - kSpace);  // beyond the lines found: one spacing apart

  ASSERT_EQ(Fill(MakeRect16(590, kTop + 6 * kSpace - 10, 610, kTop + 6 * kSpace + 10)), 1);
  EXPECT_EQ(ledgers.First(), 15);
  EXPECT_EQ(ledgers.Last(), 16);
  EXPECT_NEAR(ledgers.y[16], kTop + 6 * kSpace, 1);
}

TEST_F(LedgerPage, RegionsWithoutConsistentLinesGiveNoTable)
{
  Head(300, kTop - 2 * kSpace, {});  // high above the staff, no ledger lines
  ASSERT_NO_FATAL_FAILURE(Load());
  struct Case {
    const char* what;
    Rect16 region;
    int want, first, last;
  } cases[] = {
      {"head without its ledger lines", MakeRect16(290, kTop - 50, 310, kTop - 30), 0, 0, 0},
      {"between the staff lines: nothing probed", MakeRect16(500, kTop + 25, 520, kTop + 55), 1, 11, 13},
      {"off the page", MakeRect16(1300, 100, 1320, 120), 0, 0, 0},
      {"below the table's last position", MakeRect16(500, 900, 520, 950), 0, 0, 0},
  };
  for (const Case& c : cases) {
    ledgers = LedgerTable{};
    EXPECT_EQ(Fill(c.region), c.want) << c.what;
    if (c.want == 1) {
      EXPECT_EQ(ledgers.First(), c.first) << c.what;
      EXPECT_EQ(ledgers.Last(), c.last) << c.what;
    }
  }
}

}  // namespace
