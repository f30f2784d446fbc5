// Search zones of staves between their neighbours, and the obstacle list
// built from the grid boxes.
#include <gtest/gtest.h>

#include <vector>

#include "../page/page_drawing.h"
#include "recognition/symbols/search_zones.h"

namespace {

// A flat stave: top line at top, lines space apart, from xLeft to xRight.
StaveRecord FlatStave(int xLeft, int xRight, int top, int space)
{
  StaveRecord r{};
  r.xLeft = xLeft;
  r.xRight = xRight;
  r.staffSpace = space;
  r.sampleCount = 3;
  for (int i = 0; i < 3; ++i) {
    r.samples[i].x = xLeft + i * (xRight - xLeft) / 2;
    for (int k = 0; k < 5; ++k) r.samples[i].y[k] = top + k * space;
  }
  return r;
}

std::vector<Rect16> Entries(const Rect16List& list)
{
  std::vector<Rect16> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Entry(i));
  return out;
}

class ThreeStaves : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ctx.pageInfo.width = 1000;
    ctx.pageInfo.height = 1200;
    ctx.SetResolution(300);
    table.count = 3;
    table.records[0] = FlatStave(50, 900, 100, 20);
    table.records[1] = FlatStave(50, 900, 300, 20);
    // Crowded: 10 pixels below the middle stave.
    table.records[2] = FlatStave(50, 900, 390, 20);
  }
  PageContext ctx;
  StaveTable table;
};

TEST_F(ThreeStaves, StaffZonesStopAQuarterOfTheGapShortOfTheNeighbours)
{
  StaffSamplePair samples;
  StaffZones z;
  ASSERT_EQ(GetStaffZones(ctx, NeighboursOf(table, 0), samples, z), 1);
  // First stave: the upper zone is clipped at the page top.
  EXPECT_EQ(z.above, MakeRect16(50, 0, 900, 100));
  EXPECT_EQ(z.onStaff, MakeRect16(50, 60, 900, 220));
  EXPECT_EQ(z.below, MakeRect16(50, 180, 900, 280));  // 300 - H / 4

  ASSERT_EQ(GetStaffZones(ctx, NeighboursOf(table, 1), samples, z), 1);
  EXPECT_EQ(z.above, MakeRect16(50, 200, 900, 300));  // 180 + H / 4
  EXPECT_EQ(z.onStaff.top, 260);
  EXPECT_EQ(z.onStaff.bottom, 388);  // 390 - (390 - 380) / 4
  EXPECT_TRUE(IsRectEmpty16(z.below));

  ASSERT_EQ(GetStaffZones(ctx, NeighboursOf(table, 2), samples, z), 1);
  EXPECT_EQ(z.below, MakeRect16(50, 470, 900, 630));  // last stave: 2H below
  EXPECT_EQ(table.current, 0);                        // the current stave is left alone
}

TEST_F(ThreeStaves, GridsAreStretchedToTheZones)
{
  const StaveNeighbours nb = NeighboursOf(table, 1);
  StaffSamplePair samples;
  StaffZones z;
  ASSERT_EQ(GetStaffZones(ctx, nb, samples, z), 1);  // above.top = 200
  RecognitionWorkArea work;
  work.Prepare(ctx);

  // A grid found below the staff reaches down to the lower zone's bottom;
  // one lying wholly below that zone is dropped.
  work.gridBoxes.Clear();
  InsertBoxSorted(MakeRect16(400, 220, 480, 280), work.gridBoxes);
  InsertBoxSorted(MakeRect16(500, 390, 560, 420), work.nextGridBoxes);
  InsertBoxSorted(MakeRect16(600, 500, 660, 560), work.nextGridBoxes);
  StaffZones wide = z;
  wide.below = MakeRect16(50, 380, 900, 460);
  ASSERT_EQ(AlignBoxesToZone(work, wide), 1);
  EXPECT_EQ(Entries(work.gridBoxes),
            (std::vector<Rect16>{MakeRect16(400, 200, 480, 280), MakeRect16(500, 390, 560, 460)}));
}

}  // namespace
