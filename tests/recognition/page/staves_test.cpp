#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iterator>
#include <vector>

#include "page_drawing.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/staves.h"
#include "support/test_paths.h"

using pagetest::DrawBarline;
using pagetest::DrawnStaff;
using pagetest::DrawStaff;
using pagetest::TestPage;

namespace {

int Recognize(PageContext& ctx, const TestPage& page)
{
  return RecognizePageStructure(ctx, page.View());
}
const StaveTable& Staves(PageContext& ctx)
{
  return ctx.staveTable;
}

}  // namespace

TEST(Staves, SingleStaffIsFoundWithItsLinesAndEnds)
{
  PageContext ctx;
  TestPage page(1700, 800, 300);
  const DrawnStaff s = DrawStaff(page, 200, 1500, 300, 20, 3);
  DrawBarline(page, s, s, 1496, 4);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 1);
  const StaveRecord& r = Staves(ctx).records[0];
  EXPECT_NEAR(r.xLeft, 200, 3);
  EXPECT_NEAR(r.xRight, 1500, 3);
  EXPECT_EQ(r.staffSpace, 20);
  EXPECT_NE(r.rightMark, 0);  // the barline at the end of the lines
  for (int k = 0; k < r.sampleCount; ++k)
    for (int line = 0; line < 5; ++line)
      EXPECT_NEAR(r.samples[k].y[line], 300 + 20 * line, 1) << k << " " << line;

  // Staff finding alone leaves the first stave current.
  ASSERT_TRUE(pagetest::LoadPage(ctx, page));
  ASSERT_EQ(FindLongRuns(ctx), 1);
  EXPECT_EQ(Staves(ctx).count, 1);
  EXPECT_EQ(Staves(ctx).current, 0);
}

TEST(Staves, StavesNeedThreeLinesAndAnEighthOfThePageWidthOrTwelveSpaces)
{
  PageContext ctx;
  TestPage twoLines(2400, 800, 300);
  twoLines.Fill(300, 300, 2100, 303);
  twoLines.Fill(300, 320, 2100, 323);
  ASSERT_TRUE(pagetest::LoadPage(ctx, twoLines));
  EXPECT_EQ(Recognize(ctx, twoLines), 0);  // no stave: the page fails
  EXPECT_EQ(Staves(ctx).count, 0);

  // Shorter than 2400 / 8 but 14 spaces long: a closing system of one bar.
  TestPage oneBar(2400, 800, 300);
  DrawStaff(oneBar, 1060, 1340, 300, 20, 3);
  Recognize(ctx, oneBar);
  EXPECT_EQ(Staves(ctx).count, 1);

  TestPage shortStaff(2400, 800, 300);
  DrawStaff(shortStaff, 1100, 1300, 300, 20, 3);  // 10 spaces
  Recognize(ctx, shortStaff);
  EXPECT_EQ(Staves(ctx).count, 0);

  // The least width is a parameter, kept over a reset.
  ctx.params.minStaveWidthShift = 4;  // 2400 / 16 = 150
  Recognize(ctx, shortStaff);
  EXPECT_EQ(Staves(ctx).count, 1);
}

TEST(Staves, StavesAwayFromThePageCentreAreFoundAndKeptInPageOrder)
{
  PageContext ctx;
  TestPage page(2400, 1600, 300);
  // A staff on the left third above a full one, and a closing system of one
  // bar at the left margin below it.
  const DrawnStaff aside = DrawStaff(page, 150, 800, 250, 20, 3);
  const DrawnStaff full = DrawStaff(page, 150, 2250, 600, 20, 3);
  const DrawnStaff last = DrawStaff(page, 150, 450, 950, 20, 3);
  DrawBarline(page, last, last, 446, 4);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 3);
  const DrawnStaff* want[] = {&aside, &full, &last};
  for (int k = 0; k < 3; ++k) {
    const StaveRecord& r = Staves(ctx).records[static_cast<size_t>(k)];
    EXPECT_NEAR(r.samples[0].y[0], want[k]->yTop, 1) << k;
    EXPECT_NEAR(r.xLeft, want[k]->xLeft, 4) << k;
    EXPECT_NEAR(r.xRight, want[k]->xRight, 4) << k;
    EXPECT_EQ(r.staffSpace, 20) << k;
  }
}

TEST(Staves, FretDiagramGridsAboveAndBesideStavesAreNotStaves)
{
  // Guitar chord grids: six strings 20 apart crossing a thick nut and five
  // frets 21 apart, spaced like staff lines but only five spaces wide.
  auto drawGrid = [](TestPage& page, int x, int y) {
    page.Fill(x, y - 2, x + 102, y + 4);
    for (int fret = 1; fret < 5; ++fret) page.Fill(x, y + 21 * fret - 1, x + 102, y + 21 * fret + 2);
    for (int string = 0; string < 6; ++string) page.Fill(x + 20 * string, y, x + 20 * string + 2, y + 84);
  };
  PageContext ctx;
  TestPage page(2400, 1600, 300);
  // One grid above each bar of a full staff, and one beside a closing
  // system of one bar at the left margin.
  for (int x : {250, 750, 1250, 1750}) drawGrid(page, x, 450);
  const DrawnStaff full = DrawStaff(page, 150, 2250, 650, 20, 3);
  const DrawnStaff last = DrawStaff(page, 150, 450, 1050, 20, 3);
  DrawBarline(page, last, last, 446, 4);
  drawGrid(page, 600, 1030);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 2);
  const DrawnStaff* want[] = {&full, &last};
  for (int k = 0; k < 2; ++k) {
    const StaveRecord& r = Staves(ctx).records[static_cast<size_t>(k)];
    EXPECT_NEAR(r.samples[0].y[0], want[k]->yTop, 1) << k;
    EXPECT_NEAR(r.xLeft, want[k]->xLeft, 4) << k;
    EXPECT_NEAR(r.xRight, want[k]->xRight, 4) << k;
  }
}

TEST(Staves, AMiddleLineMissedByTheScanIsFoundByTheBandSearch)
{
  PageContext ctx;
  TestPage page(2400, 800, 300);
  for (int line : {0, 1, 3, 4}) page.Fill(300, 300 + 20 * line - 1, 2100, 300 + 20 * line + 2);
  // The middle line is only a short piece at the centre: too short for the
  // scan window, long enough for the narrower band search.
  page.Fill(1155, 339, 1245, 342);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 1);
  const StaveRecord& r = Staves(ctx).records[0];
  const StaveSample& middle = r.samples[r.sampleCount / 2];
  EXPECT_NEAR(middle.y[2], 340, 1);
  EXPECT_NEAR(middle.y[3], 360, 1);
}

TEST(Staves, LinesAtXInterpolateBetweenSamplesAndClampAtTheEnds)
{
  PageContext ctx;
  StaveTable& t = ctx.staveTable;
  t.Clear();
  StaveRecord& r = t.records[0];
  r.xLeft = 100;
  r.xRight = 300;
  r.sampleCount = 3;
  const int ys[3] = {10, 15, 30};
  const int xs[3] = {100, 200, 300};
  for (int s = 0; s < 3; ++s) {
    r.samples[s].x = xs[s];
    for (int line = 0; line < 5; ++line) r.samples[s].y[line] = ys[s] + 10 * line;
  }
  t.count = 1;
  const struct {
    int x, result, y1;
  } cases[] = {{50, 0, 10},  {100, 0, 10}, {150, 1, 12}, {199, 1, 14},
               {250, 1, 22}, {300, 0, 30}, {400, 0, 30}};
  for (const auto& c : cases) {
    int32_t io[6] = {c.x};
    EXPECT_EQ(RecStaffLinesAtX(ctx, io), c.result) << c.x;
    EXPECT_EQ(io[1], c.y1) << c.x;
    EXPECT_EQ(io[5], c.y1 + 40) << c.x;
  }
}

TEST(Staves, StavesJoinedAtTheLeftFormASystemAndShareTheirLeftEnd)
{
  PageContext ctx;
  TestPage page(2400, 1400, 300);
  const DrawnStaff a = DrawStaff(page, 300, 2100, 200, 20, 3);
  const DrawnStaff b = DrawStaff(page, 300, 2100, 400, 20, 3);
  const DrawnStaff c = DrawStaff(page, 300, 2100, 800, 20, 3);
  DrawBarline(page, a, b, 300, 4);  // the system's start line
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 3);
  const StaveRecord& up = Staves(ctx).records[0];
  const StaveRecord& low = Staves(ctx).records[1];
  EXPECT_EQ(up.flagsA & (kJoinedBelow | kJoinedAbove), kJoinedBelow);
  EXPECT_EQ(low.flagsA & (kJoinedBelow | kJoinedAbove), kJoinedAbove);
  EXPECT_EQ(up.xLeft, low.xLeft);
  EXPECT_NEAR(up.xLeft, 300, 4);
  EXPECT_EQ(Staves(ctx).records[2].flagsA & (kJoinedBelow | kJoinedAbove), 0);
  // Three staves: no grand-staff pairing.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Staves(ctx).records[static_cast<size_t>(k)].flagsB, 0);
  (void)c;
}

// A stem rising from the next system into the gap below an indented first
// system, as tall as most of the gap, is no stroke joining the systems.
TEST(Staves, AStemBelowAnIndentedSystemDoesNotJoinItToTheNextSystem)
{
  PageContext ctx;
  TestPage page(2400, 1600, 300);
  const DrawnStaff a = DrawStaff(page, 350, 2100, 600, 20, 3);
  const DrawnStaff b = DrawStaff(page, 350, 2100, 800, 20, 3);
  const DrawnStaff c = DrawStaff(page, 175, 2100, 1065, 20, 3);
  const DrawnStaff d = DrawStaff(page, 175, 2100, 1265, 20, 3);
  DrawBarline(page, a, b, 350, 4);
  DrawBarline(page, c, d, 175, 4);
  page.Fill(290, 950, 295, 1066);  // the stem, thickened
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 4);
  const StaveRecord* r = Staves(ctx).records.data();
  EXPECT_TRUE(r[0].JoinedBelow());
  EXPECT_FALSE(r[1].JoinedBelow());
  EXPECT_FALSE(r[2].JoinedAbove());
  EXPECT_NEAR(r[0].xLeft, 350, 4);
  EXPECT_NEAR(r[1].xLeft, 350, 4);
  EXPECT_NEAR(r[2].xLeft, 175, 4);
}

TEST(Staves, EachJoinedStaveStartsAtItsOwnPartOfASlantedStartLine)
{
  // A start line slanted by 12 px over the system, as on a skewed scan: each
  // stave's lines begin where the line crosses that stave.
  PageContext ctx;
  TestPage page(2400, 1000, 300);
  auto lineX = [](double y) { return 300 + 12 * (y - 200) / 280; };
  const DrawnStaff a = DrawStaff(page, 302, 2100, 200, 20, 3);
  const DrawnStaff b = DrawStaff(page, 311, 2100, 400, 20, 3);
  page.Line(lineX(199) + 2, 199, lineX(482) + 2, 482, 4);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 2);
  const StaveRecord& up = Staves(ctx).records[0];
  const StaveRecord& low = Staves(ctx).records[1];
  ASSERT_TRUE(up.JoinedBelow() && low.JoinedAbove());
  // Within one unit (4 px) of where each stave's stretch of the line begins.
  EXPECT_NEAR(up.xLeft, lineX(240), ctx.U());
  EXPECT_NEAR(low.xLeft, lineX(440), ctx.U());
  (void)a, (void)b;
}

TEST(Staves, StavesBeyondTheThirtySecondAreRefusedWithAWarning)
{
  PageContext ctx;
  TestPage page(1600, 3700, 300);
  for (int k = 0; k < 34; ++k) DrawStaff(page, 200, 1400, 60 + 106 * k, 14, 2);
  ASSERT_NE(Recognize(ctx, page), 0);
  EXPECT_EQ(Staves(ctx).count, kMaxStaves);
  ASSERT_FALSE(ctx.warnings.empty());
  EXPECT_EQ(ctx.warnings[0], RecogWarning::TooManyStaves);
}

TEST(Staves, ResolutionsBelow64DpiAreRefusedBeforePreparation)
{
  PageContext ctx;
  TestPage page(600, 400, 50);
  DrawStaff(page, 50, 550, 100, 6, 1);
  EXPECT_EQ(Recognize(ctx, page), 0);
  ASSERT_EQ(ctx.warnings.size(), 1u);
  EXPECT_EQ(ctx.warnings[0], RecogWarning::ResolutionTooLow);
  EXPECT_TRUE(ctx.rle.words.empty());
}

TEST(Staves, APageTakesItsScaleFromItsHorizontalResolution)
{
  struct Case {
    int dpiX, dpiY, want;
  };
  const uint8_t row[4] = {0xff, 0xff, 0xff, 0xff};
  for (const Case c : {Case{300, 150, 300}, Case{150, 300, 150}, Case{0, 200, 200}}) {
    kv::DibView dib;
    dib.width = 8;
    dib.height = 1;
    dib.bitCount = 1;
    dib.stride = 4;
    dib.bits = row;
    dib.dpiX = c.dpiX;
    dib.dpiY = c.dpiY;
    EXPECT_EQ(PageBitmapFromDib(dib).dpi, c.want) << c.dpiX << " x " << c.dpiY;
  }
}

TEST(Staves, DegeneratePagesAreRecognisedWithoutFault)
{
  PageContext ctx;
  struct Case {
    const char* name;
    int width, height;
    int staves;  // -1: any number
    void (*draw)(TestPage&);
  };
  const Case cases[] = {
      {"black", 1200, 1600, 0, [](TestPage& p) { p.Fill(0, 0, p.Width(), p.Height()); }},
      {"noise", 1200, 1600, 0,
       [](TestPage& p) {
         unsigned state = 12345;
         for (int y = 0; y < p.Height(); ++y)
           for (int x = 0; x < p.Width(); ++x) {
             state = state * 1103515245u + 12345u;
             if ((state >> 16) & 1)
               p.SetBlack(x, y);
           }
       }},
      {"stripes", 1200, 1600, 0,
       [](TestPage& p) {
         for (int x = 0; x < p.Width(); x += 6) p.Fill(x, 0, x + 3, p.Height());
       }},
      {"grid", 1200, 1600, -1,
       [](TestPage& p) {
         for (int y = 0; y < p.Height(); y += 9) p.Fill(0, y, p.Width(), y + 2);
         for (int x = 0; x < p.Width(); x += 40) p.Fill(x, 0, x + 4, p.Height());
       }},
      {"steep staff", 2400, 1600, 0, [](TestPage& p) { DrawStaff(p, 300, 2100, 300, 20, 3, 0.2); }},
      {"barred staves", 2400, 1600, 3,
       [](TestPage& p) {
         const DrawnStaff a = DrawStaff(p, 300, 2100, 300, 20, 3);
         const DrawnStaff b = DrawStaff(p, 300, 2100, 520, 20, 3);
         for (int x = 300; x < 2100; x += 7) DrawBarline(p, a, b, x, 3);
         DrawStaff(p, 300, 2100, 900, 20, 3);
         for (int x = 300; x < 2100; x += 9) p.Fill(x, 880, x + 2, 1000);
       }},
      {"noisy staves", 2400, 1600, 5,
       [](TestPage& p) {
         for (int k = 0; k < 5; ++k) DrawStaff(p, 200, 2200, 150 + 280 * k, 20, 3);
         unsigned state = 99;
         for (int y = 0; y < p.Height(); ++y)
           for (int x = 0; x < p.Width(); ++x) {
             state = state * 1103515245u + 12345u;
             if ((state >> 16) % 8 == 0)
               p.SetBlack(x, y);
           }
       }},
      // Lines running through a black picture make no stave; the staff
      // below it still does.
      {"photograph", 2400, 1600, 1,
       [](TestPage& p) {
         DrawStaff(p, 300, 2100, 300, 20, 3);
         p.Fill(420, 240, 1980, 440);
         DrawStaff(p, 300, 2100, 900, 20, 3);
       }},
      {"photograph strips", 2400, 1600, 1,
       [](TestPage& p) {
         const DrawnStaff s = DrawStaff(p, 300, 2100, 300, 20, 3);
         // Black around every inner sample of the stave, thin lines between.
         for (double at : {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 3.0 / 4, 7.0 / 8, 15.0 / 16}) {
           const int x = s.xLeft + int(at * (s.xRight - s.xLeft));
           p.Fill(x - 80, 300, x + 80, 380);
         }
         DrawStaff(p, 300, 2100, 900, 20, 3);
       }},
      {"one column", 1, 400, 0, [](TestPage& p) { p.Fill(0, 100, 1, 300); }},
      {"one row", 3000, 1, 0, [](TestPage& p) { p.Fill(0, 0, 3000, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPage page(c.width, c.height, 300);
    c.draw(page);
    Recognize(ctx, page);
    EXPECT_LE(Staves(ctx).count, kMaxStaves);
    if (c.staves >= 0) {
      EXPECT_EQ(Staves(ctx).count, c.staves);
    }
    for (int k = 0; k < Staves(ctx).count; ++k)
      EXPECT_LE(ctx.barlineTable.block[static_cast<size_t>(k)].Count(), kMaxBarlineEntry);
  }
}

TEST(Staves, ABeamLyingOnALineDoesNotMoveTheLine)
{
  PageContext ctx;
  TestPage page(2400, 800, 300);
  DrawStaff(page, 300, 2100, 300, 24, 5);
  // A beam resting on the fourth line (rows 370..374) over most of the
  // window of the sample at x 750.
  page.Fill(705, 362, 850, 370);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 1);
  const StaveRecord& r = Staves(ctx).records[0];
  for (int k = 0; k < r.sampleCount; ++k)
    for (int line = 0; line < 5; ++line)
      EXPECT_NEAR(r.samples[k].y[line], 300 + 24 * line, 1) << k << " " << line;
}

TEST(Staves, LinesUnderBeamsOnATurnedPageKeepTheSpacingOfTheClearLines)
{
  // A page turned by about a degree: short beams running with the lines lie
  // on the fourth line around most samples and on the second at the middle.
  PageContext ctx;
  TestPage page(2400, 900, 300);
  const DrawnStaff st = DrawStaff(page, 200, 2200, 400, 19, 3, -0.016);
  for (const int x : {325, 450, 700, 1700, 1950, 2075})
    page.Line(x - 60, st.LineY(3, x - 60) + 3, x + 60, st.LineY(3, x + 60) + 3, 8);
  page.Line(1140, st.LineY(1, 1140) - 3, 1260, st.LineY(1, 1260) - 3, 8);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 1);
  const StaveRecord& r = Staves(ctx).records[0];
  for (int k = 0; k < r.sampleCount; ++k)
    for (int line = 0; line < 5; ++line)
      EXPECT_NEAR(r.samples[k].y[line], st.LineY(line, r.samples[k].x), 1) << k << " " << line;
}

TEST(Staves, TheEndSamplesOfATurnedStaveLieOnItsLinesAtTheirColumns)
{
  // The window at either end reaches in from the sample's column: read
  // straight across, a line drifting through it puts its rows where the
  // line lies half a window in.
  for (const double slope : {-0.028, 0.028}) {
    PageContext ctx;
    TestPage page(2400, 900, 300);
    const DrawnStaff st = DrawStaff(page, 200, 2200, 420, 20, 3, slope);
    ASSERT_NE(Recognize(ctx, page), 0) << slope;
    ASSERT_EQ(Staves(ctx).count, 1) << slope;
    const StaveRecord& r = Staves(ctx).records[0];
    for (const int k : {0, r.sampleCount - 1})
      for (int line = 0; line < 5; ++line)
        EXPECT_NEAR(r.samples[k].y[line], st.LineY(line, r.samples[k].x), 1) << slope << " " << k << " " << line;
  }
}

TEST(Staves, TheScaleValuesFollowTheStoresResolutionRule)
{
  // The page's resolution becomes the store's (new objects are sized from
  // it), and the context's scale values follow the same limits.
  struct Case {
    int dpi, resolution, unit, sixth;
  };
  for (const Case& c :
       {Case{600, 600, 9, 100}, Case{0, 300, 4, 50}, Case{-5, 300, 4, 50}, Case{40000, 32767, 511, 5461}}) {
    auto ctx = std::make_unique<PageContext>();
    ctx->SetResolution(c.dpi);
    EXPECT_EQ(StoreGlobals().resolution, c.resolution) << c.dpi;
    EXPECT_EQ(ctx->g_nRecogDpi, c.resolution) << c.dpi;
    EXPECT_EQ(ctx->g_nRecogUnit, c.unit) << c.dpi;
    EXPECT_EQ(ctx->g_nRecogDpiSixth, c.sixth) << c.dpi;
  }
}

TEST(Staves, BeamsStackedFiveDeepAreNotAStaveNorJoinedToOne)
{
  PageContext ctx;
  TestPage page(2400, 1000, 300);
  // Five beams 10 px thick, spaced like lines, crossing the centre above a
  // staff, their stems running down to it at the left.
  for (int k = 0; k < 5; ++k) page.Fill(700, 200 + 15 * k, 1900, 210 + 15 * k);
  for (int x = 700; x < 1900; x += 60) page.Fill(x, 200, x + 3, 430);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 450, 20, 3);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 1);
  EXPECT_NEAR(Staves(ctx).records[0].samples[0].y[0], s.yTop, 1);
  EXPECT_EQ(Staves(ctx).records[0].flagsA & (kJoinedAbove | kJoinedBelow), 0);
}

TEST(Staves, StavesWhoseSecondAndFourthLinesAreBrokenKeepTheirSpaceAndLines)
{
  // A light scan of a piano system: lines 2 and 4 only half black, in dashes
  // the line scan misses. The lines found lie two spaces apart; the staff
  // space must not double, nor lines be made up above the staff.
  PageContext ctx;
  TestPage page(2400, 1400, 300);
  for (const int top : {300, 550})
    for (int line = 0; line < 5; ++line) {
      const int y = top + 20 * line;
      if (line % 2 == 1)
        for (int x = 300; x < 2100; x += 4) page.Fill(x, y, x + 2, y + 2);
      else
        page.Fill(300, y, 2100, y + 2);
    }
  page.Fill(300, 300, 303, 632);
  ASSERT_NE(Recognize(ctx, page), 0);
  ASSERT_EQ(Staves(ctx).count, 2);
  for (int k = 0; k < 2; ++k) {
    const StaveRecord& r = Staves(ctx).records[static_cast<size_t>(k)];
    EXPECT_EQ(r.staffSpace, 20) << k;
    for (int s = 0; s < r.sampleCount; ++s)
      for (int line = 0; line < 5; ++line)
        EXPECT_NEAR(r.samples[s].y[line], 300 + 250 * k + 20 * line, 1) << k << " " << s << " " << line;
  }
}

TEST(Staves, AFlatSlurOverTheTopLineIsNoLineWhenTheBottomLineIsFaint)
{
  // A light scan: the bottom line broken into dots, a third of it black; a
  // flat slur a space over the top line across the page's middle, where the
  // lines are gathered. The stave is the four solid lines and the dotted
  // one, not the slur and the four above the dots; without the slur the
  // dotted line keeps its place too.
  for (const bool slur : {true, false}) {
    PageContext ctx;
    TestPage page(2400, 800, 300);
    for (int line = 0; line < 4; ++line) page.Fill(300, 300 + 20 * line - 1, 2100, 300 + 20 * line + 2);
    for (int x = 300; x < 2100; x += 3) page.Fill(x, 379, x + 1, 382);
    if (slur) {
      page.Line(950, 292, 1200, 280, 3);
      page.Line(1200, 280, 1450, 292, 3);
    }
    ASSERT_NE(Recognize(ctx, page), 0) << slur;
    ASSERT_EQ(Staves(ctx).count, 1) << slur;
    const StaveRecord& r = Staves(ctx).records[0];
    for (int s = 0; s < r.sampleCount; ++s)
      for (int line = 0; line < 5; ++line)
        EXPECT_NEAR(r.samples[s].y[line], 300 + 20 * line, 1) << slur << " " << s << " " << line;
  }
}

TEST(Staves, SamplesWhoseLinesTookASlurAreReadAgainAsFiveEvenLines)
{
  // A long slur runs flat half a space under the top line. Where the stave
  // candidate took it for the second line, the lines below are one line up
  // at the samples over the slur (the bottom line lost), and every head
  // there would read a step off. Refining puts those samples back on the
  // five evenly spaced lines, as dark as the rows they had.
  for (const int flatY : {309, 310, 311}) {
    PageContext ctx;
    TestPage page(2400, 800, 300);
    DrawStaff(page, 200, 2200, 300, 19, 3);
    page.Line(600, 319, 800, flatY, 3);
    page.Line(800, flatY, 2150, flatY, 3);
    ASSERT_NE(Recognize(ctx, page), 0) << flatY;
    ASSERT_EQ(Staves(ctx).count, 1) << flatY;
    StaveRecord& r = ctx.staveTable.records[0];
    ASSERT_GE(r.sampleCount, 5) << flatY;
    for (int s = 2; s + 1 < r.sampleCount; ++s) {
      const int32_t shifted[5] = {300, flatY + 1, 319, 338, 357};
      std::copy(shifted, shifted + 5, r.samples[s].y);
    }
    RefineStaves(ctx, ctx.staveTable);
    for (int s = 0; s < r.sampleCount; ++s)
      for (int line = 0; line < 5; ++line)
        EXPECT_NEAR(r.samples[s].y[line], 300 + 19 * line + 1, 1) << flatY << " " << s << " " << line;
  }
}

// A page found by fuzzing: a stave whose uneven sample is mended by an even
// comb that reaches past the window it was read in (the page's edge). The
// page is read without touching memory outside the window.
TEST(UnevenSamples, ACombPastThePagesEdgeIsReadSafely)
{
  std::vector<uint8_t> bits;
  PageBitmap page;
  ASSERT_TRUE(pagetest::LoadFuzzPage(kvtest::FixturePath("fuzz-pages") / "comb-past-the-window.bin", bits, page));
  auto context = std::make_unique<PageContext>();
  context->Reset();
  RecognizePageStructure(*context, page);
  for (int k = 0; k < context->staveTable.count; ++k) {
    const StaveRecord& stave = context->staveTable.records[size_t(k)];
    for (int i = 0; i < stave.sampleCount; ++i)
      for (int line = 1; line < 5; ++line) EXPECT_GE(stave.samples[i].y[line], stave.samples[i].y[line - 1]);
  }
}
