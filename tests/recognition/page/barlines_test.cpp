#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "page_drawing.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/barline_alignment.h"
#include "recognition/page/barline_runs.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/system_barlines.h"
#include "support/test_paths.h"

using pagetest::DrawBarline;
using pagetest::DrawnStaff;
using pagetest::DrawStaff;
using pagetest::TestPage;

namespace {

// A 2400 by 2000 page of count level staves 200 apart, spanning x 100 to
// 2000, with no barlines yet.
void SpreadStaves(PageContext& ctx, int count)
{
  ctx.pageInfo.width = 2400;
  ctx.pageInfo.height = 2000;
  ctx.staveTable.count = count;
  for (int k = 0; k < count; ++k) {
    StaveRecord& r = ctx.staveTable.records[static_cast<size_t>(k)];
    r.xLeft = 100;
    r.xRight = 2000;
    r.sampleCount = 1;
    r.samples[0].x = 100;
    for (int line = 0; line < 5; ++line) r.samples[0].y[line] = 100 + 200 * k + 20 * line;
  }
}

const BarlineBlock& List(PageContext& ctx, int k)
{
  return ctx.barlineTable.block[static_cast<size_t>(k)];
}

std::vector<int> Xs(PageContext& ctx, int k)
{
  std::vector<int> xs;
  for (int j = 1; j < List(ctx, k).Next(); ++j) xs.push_back(List(ctx, k)[j].x0);
  return xs;
}

// x0 of the sure barlines of stave k: neither doubtful nor the start line.
std::vector<int> SureXs(PageContext& ctx, int k)
{
  const StaveRecord& st = ctx.staveTable.records[static_cast<size_t>(k)];
  std::vector<int> xs;
  for (int j = 1; j < List(ctx, k).Next(); ++j) {
    const BarlineEntry& e = List(ctx, k)[j];
    if (e.kind != 0 && !(e.kind & (kBarDoubtful | kBarStart)) && e.x0 > st.xLeft + 2 * st.staffSpace)
      xs.push_back(e.x0);
  }
  return xs;
}

void DrawDots(TestPage& page, const DrawnStaff& s, int x)
{
  page.Disc(x, s.LineY(1, x) + s.space / 2.0, 3.5);
  page.Disc(x, s.LineY(2, x) + s.space / 2.0, 3.5);
}

BarlineEntry Entry(int x, int kind = kBarThin)
{
  return BarlineEntry{static_cast<int16_t>(x), 100, static_cast<int16_t>(x + 4), 200,
                      static_cast<int16_t>(kind)};
}

}  // namespace

TEST(Barlines, ThinAndThickLinesOfAStaveAreFoundAndClassified)
{
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 900, 4);
  DrawBarline(page, s, s, 1500, 4);
  DrawBarline(page, s, s, 2076, 4);  // final thin-thick
  DrawBarline(page, s, s, 2088, 12);
  // A stem standing on the stave: not a barline.
  page.Disc(1200, 375, 7);
  page.Fill(1205, 305, 1208, 375);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  ASSERT_EQ(Xs(ctx, 0), (std::vector<int>{900, 1500, 2076, 2088}));
  EXPECT_EQ(List(ctx, 0)[1].kind & (kBarThin | kBarThick), kBarThin);
  EXPECT_EQ(List(ctx, 0)[3].kind & (kBarThin | kBarThick), kBarThin);
  EXPECT_EQ(List(ctx, 0)[4].kind & (kBarThin | kBarThick), kBarThick);
}

TEST(Barlines, StemsAreNotBarlinesAtAnyResolution)
{
  // The same stave at each resolution, lengths scaled: two barlines, a stem
  // standing free inside the stave and a stem crossing the whole stave from
  // a head below it.
  for (const int dpi : {150, 200, 300}) {
    PageContext ctx;
    auto px = [&](int at300) { return at300 * dpi / 300; };
    TestPage page(px(2400), px(800), dpi);
    const DrawnStaff s = DrawStaff(page, px(300), px(2100), px(300), px(20), std::max(px(3), 1));
    DrawBarline(page, s, s, px(900), std::max(px(4), 2));
    DrawBarline(page, s, s, px(1500), std::max(px(4), 2));
    page.Disc(px(1200), px(370), px(10) * 0.7);
    page.Fill(px(1206), px(300), px(1206) + std::max(px(3), 1), px(370));
    page.Disc(px(1700), px(420), px(10) * 0.7);
    page.Fill(px(1706), px(290), px(1706) + std::max(px(3), 1), px(420));
    ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0) << dpi;
    ASSERT_EQ(ctx.staveTable.count, 1) << dpi;
    std::vector<int> found;
    for (int j = 1; j < List(ctx, 0).Next(); ++j)
      if (List(ctx, 0)[j].kind != 0 && !(List(ctx, 0)[j].kind & kBarDoubtful))
        found.push_back(List(ctx, 0)[j].x0);
    EXPECT_EQ(found, (std::vector<int>{px(900), px(1500)})) << dpi;
  }
}

TEST(Barlines, StrokesThatStopShortOfAnOuterLineAreNotBarlines)
{
  // A cut-time stroke, the two bars of a C-clef change and a stem rising
  // from below: each tall enough to pass for a barline, none reaching both
  // the top and the bottom line.
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 900, 4);
  DrawBarline(page, s, s, 1500, 4);
  page.Fill(500, 314, 504, 372);    // cut time
  page.Fill(1200, 310, 1209, 376);  // C-clef: thick bar
  page.Fill(1212, 310, 1215, 376);  // ... and thin bar
  page.Disc(1730, 392, 8);          // stem up from a head below the stave
  page.Fill(1736, 311, 1740, 392);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  EXPECT_EQ(SureXs(ctx, 0), (std::vector<int>{900, 1500}));
}

// A tie held over x: a shallow arc from x - half to x + half whose middle
// lies at y, rising by rise at its ends.
void DrawTie(TestPage& page, int x, int half, double y, double rise)
{
  const int steps = 24;
  for (int j = 0; j < steps; ++j) {
    const double t0 = -1.0 + 2.0 * j / steps, t1 = -1.0 + 2.0 * (j + 1) / steps;
    page.Line(x + t0 * half, y - rise * t0 * t0, x + t1 * half, y - rise * t1 * t1, 3);
  }
}

TEST(Barlines, BarlinesCrossedByTiesAreFound)
{
  // Chords tied over two barlines: two arcs through the stave at the first,
  // one over the top line, one through the stave and one under the bottom
  // line at the second.
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 900, 4);
  DrawBarline(page, s, s, 1500, 4);
  DrawTie(page, 902, 90, 333, -6);
  DrawTie(page, 902, 90, 356, 6);
  DrawTie(page, 1502, 90, 292, 6);
  DrawTie(page, 1502, 90, 334, -6);
  DrawTie(page, 1502, 90, 388, -6);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  EXPECT_EQ(SureXs(ctx, 0), (std::vector<int>{900, 1500}));
}

TEST(Barlines, TiesRunningIntoAThickenedLineAtTheBarlineAreNoThickLine)
{
  // A blurred scan thickens the lines by a row around the barlines. A tie
  // under whole notes held over the second barline runs into the bottom
  // line there, one over notes into the top line at the fourth; the first
  // and third have none. A close thin-thick pair stays two lines.
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  for (int x : {700, 1100, 1500, 1900}) {
    for (int line = 0; line < 5; ++line)
      page.Fill(x - 10, s.LineY(line, x) - 1, x + 14, s.LineY(line, x) + 3);
    DrawBarline(page, s, s, x, 4);
  }
  DrawBarline(page, s, s, 2076, 4);
  DrawBarline(page, s, s, 2088, 12);
  DrawTie(page, 1102, 100, 384, 22);
  DrawTie(page, 1902, 100, 297, -22);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  EXPECT_EQ(SureXs(ctx, 0), (std::vector<int>{700, 1100, 1500, 1900, 2076, 2088}));
}

TEST(Barlines, BarlinesTouchedOnOneSideByAFlagOrASlurEndAreFoundButNotAStemWithItsHead)
{
  // An upbeat eighth whose flag hangs down into the first barline, a slur
  // whose end comes down onto the second from the right, and between them
  // a stem falling from a head in the top space to the bottom line: the
  // head touches it at its top as the flag and the slur touch the lines.
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 900, 4);
  DrawBarline(page, s, s, 1500, 4);
  page.Disc(862, 350, 8);
  page.Fill(868, 262, 871, 350);
  page.Line(870, 264, 889, 288, 6);
  page.Line(889, 288, 899, 318, 5);
  page.Line(1590, 278, 1545, 296, 3);
  page.Line(1545, 298, 1504, 310, 5);
  page.Disc(1211, 310, 8);
  page.Fill(1200, 302, 1203, 380);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  EXPECT_EQ(SureXs(ctx, 0), (std::vector<int>{900, 1500}));
}

TEST(Barlines, RepeatDotsAreMarkedOnTheLineTheyFace)
{
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 1000, 12);  // repeat start: thick, thin, dots
  DrawBarline(page, s, s, 1018, 4);
  DrawDots(page, s, 1034);
  DrawBarline(page, s, s, 1600, 4);  // plain barline, no dots
  DrawBarline(page, s, s, 2076, 4);
  DrawBarline(page, s, s, 2088, 12);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(Xs(ctx, 0), (std::vector<int>{1000, 1018, 1600, 2076, 2088}));
  EXPECT_EQ(List(ctx, 0)[2].kind & kBarRepeatDots, kBarRepeatDots);
  EXPECT_EQ(List(ctx, 0)[1].kind & kBarRepeatDots, 0);
  EXPECT_EQ(List(ctx, 0)[3].kind & kBarRepeatDots, 0);
}

TEST(Barlines, ACloseRepeatEndAt150DpiKeepsItsThickLineDotsAndEndingHooks)
{
  // At 150 dpi a repeat end is a 3 px thin line, 2 px white and an 8 px
  // thick line (4U there); the first ending's bracket closes over the thin
  // line and the second one opens over the thick one.
  PageContext ctx;
  TestPage page(1300, 400, 150);
  const DrawnStaff s = DrawStaff(page, 100, 1200, 181, 10, 2);
  DrawBarline(page, s, s, 400, 3);
  DrawBarline(page, s, s, 700, 3);
  DrawBarline(page, s, s, 705, 8);
  page.Disc(693, s.LineY(1, 693) + 5, 2);
  page.Disc(693, s.LineY(2, 693) + 5, 2);
  page.Fill(600, 150, 703, 152);  // first ending: arm and closing hook
  page.Fill(700, 150, 703, 172);
  page.Fill(710, 150, 800, 152);  // second ending: opening hook and arm
  page.Fill(710, 150, 713, 172);
  DrawBarline(page, s, s, 1000, 3);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  ASSERT_EQ(Xs(ctx, 0), (std::vector<int>{400, 700, 705, 1000}));
  const BarlineEntry& thin = List(ctx, 0)[2];
  const BarlineEntry& thick = List(ctx, 0)[3];
  EXPECT_EQ(thin.kind & (kBarThin | kBarThick | kBarRepeatDots), kBarThin | kBarRepeatDots);
  EXPECT_EQ(thin.kind & kBarHookLeft, kBarHookLeft);
  EXPECT_EQ(thick.kind & (kBarThin | kBarThick), kBarThick);
  EXPECT_EQ(thick.kind & kBarHookRight, kBarHookRight);
}

// A choir page: no ending bracket anywhere. Stems hang from the lower stave
// of each system over the next system's upper stave, meeting a staff line
// as a bracket's hook meets its arm; a staff line is no arm.
TEST(Barlines, StemsUnderTheStaveAboveAreNoEndingHooks)
{
  const char* root = std::getenv("KV_OMR_DEV_DIR");
  const std::filesystem::path file =
      (root && *root ? std::filesystem::path(root) : std::filesystem::path(KV_SOURCE_DIR) / "../shared/omr-dev") /
      "dev-arne-uxbridge/score-300.tif";
  if (!std::filesystem::exists(file))
    GTEST_SKIP() << "the development set is not at " << file;
  kv::ImagingErrorList errors;
  const auto image = kv::LoadImagePage(file, 1, errors);
  ASSERT_TRUE(image);
  PageContext ctx;
  ASSERT_NE(RecognizePageStructure(ctx, PageBitmapFromDib(image->Dib())), 0);
  ASSERT_EQ(ctx.staveTable.count, 8);
  for (int k = 0; k < ctx.staveTable.count; ++k)
    for (int j = 1; j < List(ctx, k).Next(); ++j)
      EXPECT_EQ(List(ctx, k)[j].kind & (kBarHookLeft | kBarHookRight), 0)
          << "stave " << k << ", barline at " << List(ctx, k)[j].x0;
}

TEST(Barlines, ClefsAndArpeggiosAfterBarlinesGiveNoRepeatDotsAndNoLine)
{
  // A double line before a bass clef (its two dots around the second line)
  // and before a C-clef (bars and curls over the whole stave); a single line
  // with an arpeggio's wavy line close after it.
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 600, 4);
  DrawBarline(page, s, s, 614, 4);
  page.Disc(640, 322, 9);  // bass clef: head, tail and dots
  page.Line(648, 322, 636, 370, 4);
  page.Disc(662, 311, 3);
  page.Disc(662, 331, 3);
  DrawBarline(page, s, s, 1100, 4);
  DrawBarline(page, s, s, 1114, 4);
  page.Fill(1128, 307, 1137, 373);  // C-clef change: thick and thin bar, curls
  page.Fill(1141, 307, 1144, 373);
  page.Disc(1154, 320, 8);
  page.Disc(1154, 360, 8);
  DrawBarline(page, s, s, 1600, 4);
  for (int y = 290; y < 392; y += 12) {  // arpeggio
    page.Line(1616, y, 1622, y + 6, 3);
    page.Line(1622, y + 6, 1616, y + 12, 3);
  }
  page.Disc(1650, 330, 8);
  page.Disc(1650, 350, 8);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  for (int j = 1; j < List(ctx, 0).Next(); ++j)
    EXPECT_EQ(List(ctx, 0)[j].kind & kBarRepeatDots, 0) << List(ctx, 0)[j].x0;
  EXPECT_EQ(SureXs(ctx, 0), (std::vector<int>{600, 614, 1100, 1114, 1600}));
}

TEST(Barlines, StavesWithoutTallColumnsOrWithLinesLeftOfThemKeepNoEntry)
{
  PageContext ctx;
  TestPage page(2400, 900, 300);
  DrawStaff(page, 300, 2100, 200, 20, 3);
  const DrawnStaff b = DrawStaff(page, 300, 2100, 600, 20, 3);
  page.Fill(240, 590, 244, 690);  // left of the stave
  DrawBarline(page, b, b, 1200, 4);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 2);
  EXPECT_EQ(List(ctx, 0).Count(), 0);
  EXPECT_EQ(Xs(ctx, 1), (std::vector<int>{1200}));
}

TEST(Barlines, SystemLinesThroughTheGapAreEnteredAtOneIndexInBothStaves)
{
  PageContext ctx;
  TestPage page(2400, 1000, 300);
  const DrawnStaff a = DrawStaff(page, 300, 2100, 200, 20, 3);
  const DrawnStaff b = DrawStaff(page, 300, 2100, 420, 20, 3);
  for (int x : {300, 800, 1300, 1800, 2096}) DrawBarline(page, a, b, x, 4);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 2);
  const StaveRecord& up = ctx.staveTable.records[0];
  const StaveRecord& low = ctx.staveTable.records[1];
  EXPECT_EQ(up.flagsB & kPairUpper, kPairUpper);
  EXPECT_EQ(low.flagsB & kPairLower, kPairLower);
  EXPECT_EQ(low.flagsC & kGapLinesAbove, kGapLinesAbove);
  EXPECT_EQ(Xs(ctx, 0), Xs(ctx, 1));
  std::vector<int> inner;
  for (int x : Xs(ctx, 0))
    if (x > up.xLeft + 2 * up.staffSpace)
      inner.push_back(x);
  EXPECT_EQ(inner, (std::vector<int>{800, 1300, 1800, 2096}));
}

TEST(Barlines, ASystemWithTwoBarlinesThroughItsGapsKeepsBoth)
{
  // Three staves joined by their start line, with only a mid-system barline
  // and a final one: too few lines to pair the staves, yet both are found
  // in every stave.
  PageContext ctx;
  TestPage page(2400, 1200, 300);
  const DrawnStaff a = DrawStaff(page, 300, 2100, 200, 20, 3);
  DrawStaff(page, 300, 2100, 420, 20, 3);
  const DrawnStaff c = DrawStaff(page, 300, 2100, 640, 20, 3);
  for (int x : {300, 1300, 2096}) DrawBarline(page, a, c, x, 4);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(SureXs(ctx, k), (std::vector<int>{1300, 2096})) << k;
}

TEST(Barlines, StavesAboveAPairedGroupKeepTheirOwnBarlinesAndNoMarginJoins)
{
  // Two voice staves joined to a bracketed pair only by the start line: the
  // pair's barlines run through its gap, the voices' stop at their staves.
  PageContext ctx;
  TestPage page(2400, 1400, 300);
  const DrawnStaff v1 = DrawStaff(page, 300, 2100, 200, 20, 3);
  const DrawnStaff v2 = DrawStaff(page, 300, 2100, 420, 20, 3);
  const DrawnStaff p1 = DrawStaff(page, 300, 2100, 640, 20, 3);
  const DrawnStaff p2 = DrawStaff(page, 300, 2100, 860, 20, 3);
  DrawBarline(page, v1, p2, 300, 4);
  page.Fill(268, 640, 280, 942);  // the pair's bracket
  const std::vector<int> bars = {800, 1300, 1800, 2096};
  for (int x : bars) {
    DrawBarline(page, v1, v1, x, 4);
    DrawBarline(page, v2, v2, x, 4);
    DrawBarline(page, p1, p2, x, 4);
  }
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(SureXs(ctx, k), bars) << k;
  const int wantD[4] = {0, 0, kBracketNext, kBracketPrevious};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(ctx.staveTable.records[static_cast<size_t>(k)].flagsD & (kBracketNext | kBracketPrevious),
              wantD[k])
        << k;
}

TEST(Barlines, GroupListsAgreeEntryByEntry)
{
  PageContext ctx;
  PageContext& g = ctx;
  SpreadStaves(ctx, 4);
  auto fill = [&](int k, std::initializer_list<int> xs) {
    BarlineBlock& b = g.barlineTable.block[static_cast<size_t>(k)];
    b.Next() = 1;
    for (int x : xs) ASSERT_TRUE(AppendBarline(ctx, b, Entry(x)));
  };
  // A line in one stave of four is dropped; a missing one is put in; the
  // lists end equally long.
  fill(0, {500, 700, 900, 1300});
  fill(1, {500, 900, 1300});
  fill(2, {502, 898, 1300, 1700});
  fill(3, {499, 901, 1301});
  AlignBarlineGroup(ctx, 0, 4, g.barlineTable);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(List(ctx, k).Count(), 3) << k;
    EXPECT_NEAR(List(ctx, k)[1].x0, 500, 2);
    EXPECT_NEAR(List(ctx, k)[2].x0, 900, 2);
    EXPECT_NEAR(List(ctx, k)[3].x0, 1300, 2);
  }
}

TEST(Barlines, AChoirSystemKeepsLinesSeenOnMostStavesAndDropsStemColumnsOnHalf)
{
  PageContext ctx;
  PageContext& g = ctx;
  SpreadStaves(ctx, 6);
  // Barlines at 600, 1200 and 2000 on every stave but 1200 lost on two; the
  // up stems of one chord column at about 1800 pass on the three low staves.
  const std::vector<std::vector<int>> found = {
      {600, 1200, 2000}, {600, 2000}, {600, 1200, 2000},
      {600, 1200, 1801, 2000}, {601, 2000, 1796}, {599, 1200, 1805, 2000},
  };
  for (int k = 0; k < 6; ++k) {
    std::vector<int> xs = found[static_cast<size_t>(k)];
    std::sort(xs.begin(), xs.end());
    BarlineBlock& b = g.barlineTable.block[static_cast<size_t>(k)];
    b.Next() = 1;
    for (int x : xs) ASSERT_TRUE(AppendBarline(ctx, b, Entry(x)));
  }
  AlignBarlineGroup(ctx, 0, 6, g.barlineTable);
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(List(ctx, k).Count(), 3) << k;
    EXPECT_NEAR(List(ctx, k)[1].x0, 600, 2) << k;
    EXPECT_NEAR(List(ctx, k)[2].x0, 1200, 2) << k;
    EXPECT_NEAR(List(ctx, k)[3].x0, 2000, 2) << k;
  }
}

TEST(Barlines, ListsAndRunTablesStopAtTheirLimits)
{
  PageContext ctx;
  PageContext& g = ctx;
  BarlineBlock& b = g.barlineTable.block[0];
  for (int k = 0; k < kMaxBarlineEntry; ++k) ASSERT_TRUE(AppendBarline(ctx, b, Entry(10 * k)));
  EXPECT_FALSE(AppendBarline(ctx, b, Entry(5000)));
  EXPECT_EQ(b.Count(), kMaxBarlineEntry);
  ASSERT_EQ(g.warnings.size(), 1u);
  EXPECT_EQ(g.warnings[0], RecogWarning::BarlineListFull);
  // Inserting into a full list during alignment is refused as well.
  g.staveTable.count = 2;
  BarlineBlock& other = g.barlineTable.block[1];
  other.Next() = 1;
  AppendBarline(ctx, other, Entry(5));
  AlignBarlineGroup(ctx, 0, 2, g.barlineTable);
  EXPECT_LE(b.Count(), kMaxBarlineEntry);

  // 150 runs in a profile, more than a dense stave holds: all are kept, the
  // last one too; a shorter profile after it leaves none of them behind.
  std::vector<int16_t> profile(300);
  for (size_t x = 0; x < profile.size(); x += 2) profile[x] = 10;
  ColumnRunList runs;
  EXPECT_EQ(FindColumnRuns(5, MakeRect16(0, 0, 300, 20), profile.data(), runs), 300);
  EXPECT_EQ(runs.Count(), 150);
  EXPECT_EQ(runs.X(300), 298);
  EXPECT_EQ(runs.Width(300), 1);
  EXPECT_EQ(FindColumnRuns(5, MakeRect16(10, 0, 16, 20), profile.data(), runs), 6);
  EXPECT_EQ(runs.X(6), 14);
  EXPECT_EQ(runs.X(8), 0);
}

TEST(Barlines, OverlayPictureIsWrittenAsPng)
{
  PageContext ctx;
  TestPage page(400, 300, 300);
  DrawStaff(page, 50, 350, 100, 20, 3);
  ASSERT_TRUE(pagetest::LoadPage(ctx, page));
  kvtest::ScratchDir dir;
  ASSERT_TRUE(pagetest::WriteOverlayPng(ctx, dir / "page.png"));
  std::ifstream in(dir / "page.png", std::ios::binary);
  char head[16] = {};
  in.read(head, 16);
  EXPECT_EQ(std::string(head + 1, 3), "PNG");
  EXPECT_EQ(std::string(head + 12, 4), "IHDR");
}

TEST(Barlines, AWideLineAtTheStaveStartIsEnteredAsANarrowStartLine)
{
  PageContext ctx;
  TestPage page(2400, 800, 300);
  const DrawnStaff s = DrawStaff(page, 300, 2100, 300, 20, 3);
  DrawBarline(page, s, s, 300, 12);
  DrawBarline(page, s, s, 1200, 4);
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  const StaveRecord& st = ctx.staveTable.records[0];
  ASSERT_GE(List(ctx, 0).Count(), 2);
  EXPECT_EQ(List(ctx, 0)[1].x0, st.xLeft);
  EXPECT_EQ(List(ctx, 0)[1].x1, st.xLeft + ctx.g_nRecogUnit);
  EXPECT_EQ(List(ctx, 0)[2].x0, 1200);
}

TEST(Barlines, SteepOrFlatStavesOfAGroupMapGapLinesWithoutDividingByZero)
{
  PageContext ctx;
  PageContext& g = ctx;
  g.pageInfo.width = 2400;
  g.pageInfo.height = 3000;
  StaveTable& t = g.staveTable;
  t.count = 3;
  // A flat first stave, a flat second one and a third one so steep that its
  // inverse slope rounds to 0; the offsets force mapping by slope.
  const int dys[3] = {0, 0, 900};
  for (int k = 0; k < 3; ++k) {
    StaveRecord& r = t.records[static_cast<size_t>(k)];
    r.xLeft = 300 + 40 * k;
    r.xRight = 700 + 40 * k;
    r.staffSpace = 20;
    r.flagsA = (k > 0 ? kJoinedAbove : 0) | (k < 2 ? kJoinedBelow : 0);
    r.sampleCount = 2;
    r.samples[0].x = r.xLeft;
    r.samples[1].x = r.xRight;
    for (int line = 0; line < 5; ++line) {
      r.samples[0].y[line] = 200 + 400 * k + 20 * line;
      r.samples[1].y[line] = 200 + 400 * k + 20 * line + dys[k];
    }
    BarlineBlock& gap = g.spaceBarLines.block[static_cast<size_t>(k)];
    gap.Next() = 1;
    if (k > 0)
      AppendBarline(ctx, gap, Entry(500 + 40 * k, kBarThin));
  }
  MergeSystemGapLines(ctx);
  EXPECT_EQ(t.records[0].mappingMode, 1);
  EXPECT_EQ(t.records[2].inverseSlope, 0);
  EXPECT_GE(g.spaceBarLines.block[0].Count(), 1);
}
