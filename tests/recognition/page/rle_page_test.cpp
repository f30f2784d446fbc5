/*
 * Checks the run-length rows made from a page bitmap, the run, span and projection queries on
 * them, and the histogram, peak and fitting routines that work on profiles. Typically a test
 * paints a TestPage, loads it into a PageContext with LoadPage and then queries the rows, so the
 * load has to come first; the statistics tests feed hand-made arrays and load no page. Expected
 * values are written out by hand or recounted pixel by pixel from the bitmap. Run ends are
 * exclusive: a run from 35 to 40 covers five pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "page_drawing.h"
#include "recognition/page/page_context.h"
#include "recognition/page/projections.h"
#include "recognition/page/rle_page.h"

using pagetest::LoadPage;
using pagetest::TestPage;
using pagetest::WithoutStrayPixels;

namespace {

// Copies the boundaries that follow the eight header words of a row. They alternate between the
// start and the end of a black run, and a row whose last black run stops short of the padded width
// is closed by that width twice. The copy does not follow later changes to the stored row.
std::vector<int16_t> Boundaries(PageContext& ctx, int y)
{
  const int16_t* row = GetRleRow(ctx, y);
  return std::vector<int16_t>(row + 8, row + 8 + RowBoundaryCount(row));
}

TestPage RandomPage(int width, int height, int dpi, unsigned seed)
{
  TestPage page(width, height, dpi);
  std::mt19937 rng(seed);
  // Runs of random length so that both long and short runs occur.
  for (int y = 0; y < height; ++y) {
    int x = 0;
    bool black = rng() % 2;
    while (x < width) {
      // About three runs in four are 1 to 4 pixels long, the others 1 to 40. The last run may pass
      // the page edge, where Fill clips it.
      const int len = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 40 : 4));
      if (black)
        page.Fill(x, y, x + len, y + 1);
      x += len;
      black = !black;
    }
  }
  return page;
}

}  // namespace

TEST(RlePage, RowsStoreRunBoundariesWithIndexAndPadding)
{
  PageContext ctx;
  TestPage page(40, 40);  // padded width 64
  page.Fill(0, 1, 5, 2);  // row 1 starts black
  page.Fill(10, 1, 12, 2);
  page.Fill(30, 2, 40, 3);  // row 2 runs to the page edge, padding white
  ASSERT_TRUE(LoadPage(ctx, page));

  // 40 pixels take 5 bytes, padded to 8, so the rows end at 64 and not at 40.
  EXPECT_EQ(ctx.pageInfo.bytesPerRow, 8);

  const int16_t* white = GetRleRow(ctx, 0);
  // Word 0 is the row's length in words: 8 of header plus the 2 boundaries of a white row. Word 2
  // is the number of black pixels, 7 in row 1 from runs of 5 and 2.
  EXPECT_EQ(white[0], 10);
  EXPECT_EQ(white[2], 0);
  EXPECT_EQ(Boundaries(ctx, 0), (std::vector<int16_t>{64, 64}));

  EXPECT_EQ(Boundaries(ctx, 1), (std::vector<int16_t>{0, 5, 10, 12, 64, 64}));
  EXPECT_EQ(GetRleRow(ctx, 1)[2], 7);
  EXPECT_EQ(GetRleRow(ctx, 1)[1], 10);  // previous row's length
  EXPECT_EQ(Boundaries(ctx, 2), (std::vector<int16_t>{30, 40, 64, 64}));

  EXPECT_EQ(GetRleRow(ctx, -1), nullptr);
  EXPECT_EQ(GetRleRow(ctx, 40), nullptr);
  // Row 17 is one step on from index entry 1.
  EXPECT_EQ(GetRleRow(ctx, 17), NextRow(GetRleRow(ctx, 16)));
  EXPECT_EQ(PreviousRow(GetRleRow(ctx, 17)), GetRleRow(ctx, 16));
}

TEST(RlePage, BlackPaddingIsEncodedButQueriesClipToThePageWidth)
{
  PageContext ctx;
  TestPage page(40, 20);
  page.BlackenPadding();
  page.Fill(35, 5, 40, 6);
  ASSERT_TRUE(LoadPage(ctx, page));
  // The run from 35 to 40 merges with the black padding from 40 to 64. Since it reaches the padded
  // width, no closing pair follows.
  EXPECT_EQ(Boundaries(ctx, 5), (std::vector<int16_t>{35, 64}));
  EXPECT_EQ(Boundaries(ctx, 4), (std::vector<int16_t>{40, 64}));

  int x = 36, end = 0;
  // GetRunAt returns 0 for black and 1 for white, and moves x back to the start of the run. The
  // end is cut to the page width, 40 instead of the stored 64.
  EXPECT_EQ(GetRunAt(ctx, x, end, 5), 0);
  EXPECT_EQ(x, 35);
  EXPECT_EQ(end, 40);
  // At the page width itself the answer is an empty white run, although the padding stored there
  // is black.
  x = 40;
  EXPECT_EQ(GetRunAt(ctx, x, end, 5), 1);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(end, 40);

  EXPECT_EQ(NextRunBoundary(ctx, 0, 36, 100, GetRleRow(ctx, 5)), 40);

  int runEnd = 0;
  // x = 37 lies inside the run, yet the length is that of the whole run from 35 to 40, not of the
  // part after x. This call changes the stored row, so the boundaries expected above hold only
  // before it.
  EXPECT_EQ(FindRunAfterX(ctx, GetRleRow(ctx, 5), 37, runEnd), 5);
  EXPECT_EQ(runEnd, 40);
  EXPECT_EQ(Boundaries(ctx, 5).back(), 40);  // the run end was lowered in place

  int min = 0, max = 0, mean = 0;
  std::vector<int16_t> profile(64);
  // The right edge 41 is one past the page width. Row 5 alone would give a maximum of at least 5,
  // so the zeros show that the rectangle is refused rather than clipped.
  EXPECT_EQ(ProjectHorizontal(ctx, MakeRect16(0, 0, 41, 20), min, max, mean, profile.data()), 0);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(mean, 0);
}

// The queries against a brute-force reading of the bitmap, over several
// resolutions (band heights 16, 32, 64 and 256) and page widths.
TEST(RlePage, QueriesAgreeWithThePixelsOnRandomPages)
{
  PageContext ctx;
  struct Case {
    int width, height, dpi;
  };
  // Each height leaves a partial last band: 70 = 4 * 16 + 6, 97 = 3 * 32 + 1, 200 = 3 * 64 + 8 and
  // 530 = 2 * 256 + 18. Width 64 has no padding, the other widths do.
  for (const Case c : {Case{37, 70, 150}, Case{100, 97, 300}, Case{64, 200, 600}, Case{71, 530, 900}}) {
    SCOPED_TRACE(c.dpi);
    const TestPage drawn = RandomPage(c.width, c.height, c.dpi, static_cast<unsigned>(c.width * 7 + c.dpi));
    ASSERT_TRUE(LoadPage(ctx, drawn));
    const TestPage page = WithoutStrayPixels(drawn);  // the encoder leaves stray dots out
    std::mt19937 rng(5);
    for (int y = 0; y < c.height; ++y) {
      const int16_t* row = GetRleRow(ctx, y);
      int total = 0;
      for (int x = 0; x < c.width; ++x) total += page.IsBlack(x, y);
      ASSERT_EQ(row[2], total) << y;  // padding is white here
      for (int probe = 0; probe < 8; ++probe) {
        // The ends run from -5 to width + 4, so spans also start or stop outside the page, or are
        // reversed. A reversed span must count 0, as the loop below does.
        const int x0 = static_cast<int>(rng() % (c.width + 10)) - 5;
        const int x1 = static_cast<int>(rng() % (c.width + 10)) - 5;
        int expected = 0;
        for (int x = std::max(x0, 0); x < std::min(x1, c.width); ++x) expected += page.IsBlack(x, y);
        ASSERT_EQ(CountBlackInSpan(x0, x1, row), expected) << x0 << " " << x1;

        const int x = static_cast<int>(rng() % c.width);
        for (int mode = 0; mode < 2; ++mode) {
          // Mode 0 looks for the first white pixel at or after x, mode 1 for the first black one.
          // If there is none, the limit c.width is the answer.
          int want = x;
          while (want < c.width && page.IsBlack(want, y) != (mode == 1)) ++want;
          ASSERT_EQ(NextRunBoundary(ctx, mode, x, c.width, row), std::min(want, c.width));
        }
        int s = x, e = 0;
        const int colour = GetRunAt(ctx, s, e, y);
        ASSERT_EQ(colour, page.IsBlack(x, y) ? 0 : 1);
        // The run has to contain x, be of one colour, and be as long as possible: it ends at the
        // page edge or at a pixel of the other colour.
        ASSERT_LE(s, x);
        ASSERT_GT(e, x);
        for (int k = s; k < e; ++k) ASSERT_EQ(page.IsBlack(k, y), colour == 0);
        ASSERT_TRUE(s == 0 || page.IsBlack(s - 1, y) != (colour == 0));
        ASSERT_TRUE(e == c.width || page.IsBlack(e, y) != (colour == 0));

        // top goes in as the row to look at and comes back as the start of the vertical run;
        // bottom is exclusive.
        int top = y, bottom = 0;
        const int vc = GetVerticalRunExtent(ctx, x, top, bottom);
        ASSERT_EQ(vc, colour);
        for (int k = top; k < bottom; ++k) ASSERT_EQ(page.IsBlack(x, k), colour == 0);
        ASSERT_TRUE(top == 0 || page.IsBlack(x, top - 1) != (colour == 0));
        ASSERT_TRUE(bottom == c.height || page.IsBlack(x, bottom) != (colour == 0));
      }
    }
    // Projections over rectangles inside bands, on band edges and in the
    // last partial band.
    std::vector<int16_t> profile(static_cast<size_t>(std::max(c.width, c.height)));
    for (int probe = 0; probe < 300; ++probe) {
      int l = static_cast<int>(rng() % c.width), r = static_cast<int>(rng() % c.width) + 1;
      int t = static_cast<int>(rng() % c.height), b = static_cast<int>(rng() % c.height) + 1;
      // Every third rectangle is widened to whole bands. With bands of 32 on the page of height
      // 97, rows 40 to 70 become 32 to 96, while a bottom of 97 would round up to 128 and is cut
      // back to 97.
      if (probe % 3 == 0) {
        const int bh = ctx.g_nBandHeight;
        t = (t / bh) * bh;
        b = std::min(c.height, ((b + bh - 1) / bh) * bh);
      }
      // An empty rectangle has no profile, and its width may be 0, the divisor of the mean below.
      if (l >= r || t >= b)
        continue;
      const Rect16 rect = MakeRect16(l, t, r, b);
      int mn = 0, mx = 0, mean = 0;
      ASSERT_EQ(ProjectVertical(ctx, rect, mn, mx, mean, profile.data()), 1);
      int sum = 0, wantMin = b - t, wantMax = 0;
      for (int x = l; x < r; ++x) {
        int v = 0;
        for (int y = t; y < b; ++y) v += page.IsBlack(x, y);
        ASSERT_EQ(profile[static_cast<size_t>(x - l)], v) << l << " " << t << " " << r << " " << b;
        sum += v;
        wantMin = std::min(wantMin, v);
        wantMax = std::max(wantMax, v);
      }
      EXPECT_EQ(mn, wantMin);
      EXPECT_EQ(mx, wantMax);
      // The mean is rounded to the nearest integer: a sum of 11 over 4 columns gives (11 + 2) / 4
      // = 3.
      EXPECT_EQ(mean, (sum + (r - l) / 2) / (r - l));

      // Unlike ProjectVertical, which returns 1 here, this returns the maximum minus the minimum,
      // so a flat profile gives 0 as well.
      const int spread = ProjectHorizontal(ctx, rect, mn, mx, mean, profile.data());
      ASSERT_EQ(spread, mx - mn);
      for (int y = t; y < b; ++y) {
        int v = 0;
        for (int x = l; x < r; ++x) v += page.IsBlack(x, y);
        ASSERT_EQ(profile[static_cast<size_t>(y - t)], v);
      }
    }
  }
}

TEST(RlePage, SolidColumnsOverTallBandsAreCountedWithoutWrapping)
{
  PageContext ctx;
  TestPage page(64, 600, 900);  // 256-row bands
  // The 600 rows split into 256 + 256 + 88. A solid column adds 256 for a full band, one more than
  // eight bits can hold.
  page.Fill(10, 0, 12, 600);
  ASSERT_TRUE(LoadPage(ctx, page));
  ASSERT_EQ(ctx.g_nBandHeight, 256);
  std::vector<int16_t> profile(64);
  int mn = 0, mx = 0, mean = 0;
  ProjectVertical(ctx, MakeRect16(0, 0, 64, 600), mn, mx, mean, profile.data());
  EXPECT_EQ(profile[10], 600);
  EXPECT_EQ(mx, 600);
}

TEST(RlePage, PagesWiderThanTheRowReserveEncodeCompletely)
{
  PageContext ctx;
  // Alternating pixels on a 12000-pixel row need about 12000 boundaries,
  // more than the 10000-word reserve.
  TestPage page(12000, 40, 300);
  // Each black pixel has a black one above or below it, so it is not dropped as a stray dot, and
  // the white ones between have no black above or below, so they are not filled. All 6000 black
  // pixels of a row survive.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 12000; x += 2) page.SetBlack(x, y);
  ASSERT_TRUE(LoadPage(ctx, page));
  for (int y = 0; y < 40; y += 13) {
    EXPECT_EQ(GetRleRow(ctx, y)[2], 6000);
    EXPECT_EQ(CountBlackInSpan(0, 12000, GetRleRow(ctx, y)), 6000);
  }
}

TEST(RlePage, PagesBeyondSixteenBitCoordinatesAreRefused)
{
  PageContext ctx;
  PageContext& g = ctx;
  PageBitmap wide;
  // 40000 is above 32767, the largest value of the int16_t boundaries. The page must be refused
  // with exactly one warning.
  wide.width = 40000;
  wide.height = 10;
  EXPECT_FALSE(SetPageImageInfo(wide, g));
  ASSERT_EQ(g.warnings.size(), 1u);
  EXPECT_EQ(g.warnings[0], RecogWarning::PageTooLarge);
}

TEST(RlePage, RunNearXBridgesSmallGapsOnly)
{
  PageContext ctx;
  TestPage page(400, 20, 300);
  // Row 2: runs of 3 pixels with gaps of 1 from x = 10.
  for (int x = 10; x < 80; x += 4) page.Fill(x, 2, x + 3, 3);
  // Row 5: two long runs with a wide gap.
  page.Fill(10, 5, 60, 6);
  page.Fill(100, 5, 160, 6);
  page.Fill(200, 5, 210, 6);
  page.Fill(300, 5, 310, 6);
  ASSERT_TRUE(LoadPage(ctx, page));
  int end = 0;
  // A run inside the row joins its neighbours on both sides.
  EXPECT_EQ(FindRunNearX(ctx, GetRleRow(ctx, 2), 31, end), 11);
  // The run from 30 to 33 is joined with 26 to 29 and 34 to 37, one neighbour on each side and no
  // further: 3 + 1 + 3 + 1 + 3 = 11.
  EXPECT_EQ(end, 37);
  // The first runs are returned as they stand.
  EXPECT_EQ(FindRunNearX(ctx, GetRleRow(ctx, 2), 11, end), 3);
  EXPECT_EQ(end, 13);
  // A wide gap is not bridged; a long run is returned whole.
  EXPECT_EQ(FindRunNearX(ctx, GetRleRow(ctx, 5), 130, end), 60);
  EXPECT_EQ(end, 160);
  // Column 80 lies in the gap between 60 and 100, and column 5 before the first run; neither finds
  // a run.
  EXPECT_EQ(FindRunNearX(ctx, GetRleRow(ctx, 5), 80, end), 0);
  EXPECT_EQ(FindRunNearX(ctx, GetRleRow(ctx, 5), 5, end), 0);
}

TEST(RlePage, WidestRunIsTracedAcrossRowsOfATiltedLine)
{
  PageContext ctx;
  TestPage page(600, 60, 300);
  // A line stepping down one row every 100 pixels.
  for (int k = 0; k < 5; ++k) page.Fill(50 + k * 100, 20 + k, 160 + k * 100, 21 + k);
  ASSERT_TRUE(LoadPage(ctx, page));
  PagePoint start, end;
  // The rectangle covers only columns 240 to 360, but the trace goes on beyond it through the
  // 10-column overlaps of neighbouring pieces, from 50 to the exclusive end 160 + 400 = 560.
  EXPECT_EQ(FindWidestRun(ctx, MakeRect16(240, 10, 360, 40), 0, start, end), 1);
  EXPECT_EQ(start.x, 50);
  EXPECT_EQ(start.y, 20);
  EXPECT_EQ(end.x, 560);
  EXPECT_EQ(end.y, 24);

  TestPage column(60, 300, 300);
  column.Fill(20, 40, 21, 250);
  ASSERT_TRUE(LoadPage(ctx, column));
  PagePoint top, bottom;
  ScanRectForLongestRun(ctx, MakeRect16(10, 100, 30, 200), 0, top, bottom);
  EXPECT_EQ(top.x, 20);
  EXPECT_EQ(top.y, 40);
  EXPECT_EQ(bottom.y, 250);

  // A column stepping right one pixel every 100 rows, overlapping by 10.
  TestPage tilted(60, 600, 300);
  for (int k = 0; k < 5; ++k) tilted.Fill(20 + k, 20 + k * 100, 21 + k, 130 + k * 100);
  ASSERT_TRUE(LoadPage(ctx, tilted));
  // Of the five pieces only the one from row 220 to 330 reaches into the rectangle. The others are
  // found by following the overlaps up to row 20 and down to 130 + 400 = 530.
  ScanRectForLongestRun(ctx, MakeRect16(10, 240, 40, 320), 0, top, bottom);
  EXPECT_EQ(top.x, 20);
  EXPECT_EQ(top.y, 20);
  EXPECT_EQ(bottom.x, 24);
  EXPECT_EQ(bottom.y, 530);
}

TEST(ProfileStatistics, HistogramsPeaksAndFits)
{
  PageContext ctx;
  // A full column (value = height) must not be counted past the bins.
  const Rect16 rect = MakeRect16(0, 0, 6, 4);
  const int16_t profile[6] = {2, 2, 3, 4, 2, 0};
  // Eight header words, then one bin for each value from 0 to 3. The value 4 would land on index
  // 12, past the end of the vector.
  std::vector<int16_t> hist(8 + 4, -1);
  EXPECT_EQ(BuildValueHistogram(rect, profile, hist), 3);
  EXPECT_EQ(hist[8], 1);
  EXPECT_EQ(hist[10], 3);
  EXPECT_EQ(hist[11], 1);

  std::vector<int16_t> cumulative(4);
  BuildProfileHistogram(rect, 0, 100, profile, cumulative);
  // Entry v counts the columns with a value of at least v: six reach 0, five reach 1 and 2, and
  // two reach 3. Here the full column is counted.
  EXPECT_EQ(cumulative, (std::vector<int16_t>{6, 5, 5, 2}));

  // A peak at value 20 among values spread up to 40.
  std::vector<int16_t> peak(8 + 60, 0);
  peak[1] = 0;
  peak[3] = 60;
  for (int v = 15; v < 40; ++v) peak[static_cast<size_t>(8 + v)] = 2;
  // Bin 19 must stay below the level; if it counted as the first bin above it, the result would be
  // 20.
  peak[8 + 19] = 30;
  peak[8 + 20] = 100;
  peak[6] = 20;   // staff space
  peak[7] = 100;  // fullest bin
  // The peak is taken one bin past the first bin above the level.
  EXPECT_EQ(FindProfilePeak(peak), 21);

  // A weak peak (fullest bin below 8) still ends.
  std::vector<int16_t> weak(8 + 60, 0);
  weak[3] = 60;
  weak[8 + 30] = 3;
  weak[6] = 4;
  weak[7] = 3;
  // Only the bound is checked: the search has to stop within the 60 bins.
  EXPECT_LT(FindProfilePeak(weak), 60);

  const int16_t zeros[40] = {};
  float slope = 0, intercept = 0, residual = 0;
  EXPECT_EQ(FitLine(ctx, zeros, 40, slope, intercept, residual), 0);
  int16_t line[40] = {};
  for (int i = 1; i < 40; ++i) line[i] = static_cast<int16_t>(3 * i);
  EXPECT_EQ(FitLine(ctx, line, 40, slope, intercept, residual), 40);
  EXPECT_NEAR(slope, 3.0f, 1e-4);
  EXPECT_NEAR(intercept, 0.0f, 1e-3);
  EXPECT_NEAR(residual, 0.0f, 1e-3);
  // Forty entries are passed but only three are non-zero, so the length passed is not what makes a
  // fit possible.
  int16_t shortLine[40] = {0, 5, 5, 5};  // fewer than 2U points
  EXPECT_EQ(FitLine(ctx, shortLine, 40, slope, intercept, residual), 0);

  int16_t parabola[40] = {};
  for (int i = 1; i < 30; ++i) parabola[i] = static_cast<int16_t>(i * i / 2 + 1);
  float a = 0, b = 0, c = 0;
  EXPECT_EQ(FitQuadratic(ctx, parabola, 30, a, b, c, residual), 30);
  // The integer division drops a half for odd i, for example 3 * 3 / 2 + 1 = 5 instead of 5.5,
  // hence the wide tolerance.
  EXPECT_NEAR(a, 0.5f, 0.05f);
}

TEST(ProfileStatistics, LevelProfilesOfCoarsePagesAreStretchedTo300Dpi)
{
  PageContext ctx;
  // With a factor f, values are multiplied by f and entry j is taken from level j / f rounded up,
  // held at the last level. For f = 2 the levels used are 0, 1, 1, 2, 2, 3, 3, 3, so the first
  // appears once and the last three times. 192 dpi is still doubled, 200 dpi is left as it is.
  const int16_t levels[4] = {9, 6, 4, 1};
  const struct {
    int dpi;
    std::vector<int16_t> want;
  } cases[] = {
      {150, {18, 12, 12, 8, 8, 2, 2, 2}},
      {100, {27, 18, 18, 18, 12, 12, 12, 3, 3, 3, 3, 3}},
      {192, {18, 12, 12, 8, 8, 2, 2, 2}},
      {200, {9, 6, 4, 1}},
      {300, {9, 6, 4, 1}},
  };
  for (const auto& c : cases) {
    ctx.SetResolution(c.dpi);
    EXPECT_EQ(LevelProfileAtReferenceScale(ctx, levels, 4), c.want) << c.dpi;
  }
}
