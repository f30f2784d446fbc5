// Arcs and hairpins drawn on a page: the shapes the tie, slur and hairpin
// search accepts and those it leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "recognition/notes/curves.h"
#include "recognition/notes/hairpins.h"
#include "recognition/notes/note_stage.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"

namespace {

constexpr int kSpace = 20;
constexpr int kTop = 300;  // top staff line

struct CurvePage {
  CurvePage() : page(1800, 800)
  {
    staff = pagetest::DrawStaff(page, 100, 1700, kTop, kSpace, 2);
    pagetest::DrawBarline(page, staff, staff, 1699, 3);
  }
  // An arc from (x0, y) to (x1, y) rising (or falling) by bulge in its middle.
  void Arc(int x0, int x1, int y, int bulge, int thickness = 3)
  {
    for (int x = x0; x <= x1; ++x) {
      const double t = double(x - x0) / (x1 - x0);
      const double yy = y - bulge * 4 * t * (1 - t);
      page.Fill(x, int(std::lround(yy)) - thickness / 2, x + 1, int(std::lround(yy)) - thickness / 2 + thickness);
    }
  }
  // Two legs meeting at (x, y), opening toward dx (> 0 right) at the angle.
  void Wedge(int x, int y, int length, double degrees, int dx)
  {
    const double rise = std::tan(degrees * M_PI / 180) * length;
    page.Line(x, y, x + dx * length, y - rise, 2);
    page.Line(x, y, x + dx * length, y + rise, 2);
  }
  bool Load(StaffBand& band)
  {
    if (!RecognizePageStructure(ctx, page.View()) || ctx.staveTable.count != 1)
      return false;
    LoadStaveBand(ctx, 0, band);
    return true;
  }

  pagetest::TestPage page;
  pagetest::DrawnStaff staff;
  PageContext ctx;
};

// An arc below the staff bulging downward is found with its ends and
// extreme; a straight stroke (no bulge) and a thick bar are not arcs.
TEST(CurveShapes, ThinBulgingInkIsAnArcAndStraightOrThickInkIsNot)
{
  CurvePage d;
  d.Arc(300, 400, kTop + 110, -12);                   // below the staff, bulging down
  d.page.Fill(600, kTop + 120, 700, kTop + 123);      // straight
  d.page.Fill(900, kTop + 118, 1000, kTop + 128);     // a beam-thick bar
  StaffBand band;
  ASSERT_TRUE(d.Load(band));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  ArcTrace arc;
  ASSERT_TRUE(TraceArcBetween(band, geo, 295, 405, kTop + 95, kTop + 140, false, arc));
  EXPECT_NEAR(arc.x0, 300, 4);
  EXPECT_NEAR(arc.x1, 400, 4);
  EXPECT_NEAR(arc.apexY, kTop + 122, 2);
  EXPECT_FALSE(arc.above);
  EXPECT_FALSE(TraceArcBetween(band, geo, 295, 405, kTop + 95, kTop + 140, true, arc)) << "bulges the other way";
  EXPECT_FALSE(TraceArcBetween(band, geo, 595, 705, kTop + 100, kTop + 140, false, arc));
  EXPECT_FALSE(TraceArcBetween(band, geo, 895, 1005, kTop + 100, kTop + 140, false, arc));
}

// Two legs 4 degrees either side of their middle are a hairpin of the side
// they meet on; legs at 40 degrees open far wider than a hairpin and are not.
TEST(CurveShapes, HairpinsOpenAtGentleAnglesOnly)
{
  CurvePage d;
  d.Wedge(300, kTop + 160, 180, 4, 1);    // crescendo
  d.Wedge(900, kTop + 160, 180, 4, -1);   // decrescendo, meeting at x 900
  d.Wedge(1200, kTop + 160, 60, 40, 1);   // too steep
  StaffBand band;
  ASSERT_TRUE(d.Load(band));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  const std::vector<FoundHairpin> found = FindHairpins(band, geo, kTop + 100, band.Bottom());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, kHairpinCrescendo);
  EXPECT_NEAR(found[0].box.left, 300, 3);
  EXPECT_NEAR(found[0].box.right, 480, 3);
  EXPECT_EQ(found[1].kind, kHairpinDecrescendo);
  EXPECT_NEAR(found[1].box.left, 720, 3);
  EXPECT_NEAR(found[1].box.right, 900, 3);
}

}  // namespace
