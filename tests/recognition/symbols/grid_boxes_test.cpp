// Ruled grids (chord diagrams) above the first staff and between staves are
// found and fitted to their strokes and rows; stems with heads, strokes
// apart from each other and grids without rows are not grids.
#include <gtest/gtest.h>

#include <vector>

#include "../page/page_drawing.h"
#include "recognition/symbols/grid_boxes.h"

namespace {

constexpr int kSpace = 20;

StaveRecord StaveFrom(const pagetest::DrawnStaff& d)
{
  StaveRecord r{};
  r.xLeft = d.xLeft;
  r.xRight = d.xRight - 1;
  r.staffSpace = d.space;
  r.sampleCount = 3;
  for (int i = 0; i < 3; ++i) {
    r.samples[i].x = d.xLeft + i * (d.xRight - 1 - d.xLeft) / 2;
    for (int k = 0; k < 5; ++k) r.samples[i].y[k] = d.yTop + k * d.space;
  }
  return r;
}

// A chord diagram: `strings` strokes `pitch` apart crossed by `frets` + 1
// rows `pitch` apart, the top row (the nut) thicker; left and top at x, y.
Rect16 DrawGrid(pagetest::TestPage& page, int x, int y, int strings = 6, int frets = 5, int pitch = 16,
                bool rows = true)
{
  const int width = (strings - 1) * pitch + 2;
  for (int k = 0; k < strings; ++k) page.Fill(x + k * pitch, y, x + k * pitch + 2, y + frets * pitch + 2);
  if (rows) {
    page.Fill(x, y, x + width, y + 4);
    for (int f = 1; f <= frets; ++f) page.Fill(x, y + f * pitch, x + width, y + f * pitch + 2);
  }
  return MakeRect16(x, y, x + width, y + frets * pitch + 2);
}

std::vector<Rect16> Entries(const Rect16List& list)
{
  std::vector<Rect16> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Entry(i));
  return out;
}

// Two staves 400 pixels apart with room for grids above and between them.
struct GridPage {
  pagetest::TestPage page{1400, 1400};
  pagetest::DrawnStaff upper, lower;
  PageContext ctx;
  StaveTable table;
  RecognitionWorkArea work;

  GridPage()
  {
    upper = pagetest::DrawStaff(page, 100, 1300, 500, kSpace, 2);
    lower = pagetest::DrawStaff(page, 100, 1300, 900, kSpace, 2);
  }
  // Loads the page and runs the finder on the upper stave.
  void Find()
  {
    ASSERT_TRUE(pagetest::LoadPage(ctx, page));
    table.count = 2;
    table.records[0] = StaveFrom(upper);
    table.records[1] = StaveFrom(lower);
    work.Prepare(ctx);
    const StaveNeighbours nb = NeighboursOf(table, 0);
    StaffSamplePair samples;
    StaffZones zones;
    ASSERT_EQ(GetStaffZones(ctx, nb, samples, zones), 1);
    ASSERT_EQ(FindStaffGridBoxes(ctx, nb, work, zones), 1);
  }
};

// The box holds the grid's strokes and rows (within the extension of its
// frame).
void ExpectCovers(const Rect16& found, const Rect16& grid)
{
  EXPECT_LE(found.left, grid.left);
  EXPECT_GE(found.right, grid.right);
  EXPECT_LE(found.top, grid.top);
  EXPECT_GE(found.bottom, grid.bottom);
  EXPECT_LT(found.right - found.left, 2 * (grid.right - grid.left));
  EXPECT_LT(found.bottom - found.top, 2 * (grid.bottom - grid.top));
}

TEST(GridBoxes, ChordDiagramsAboveAndBelowAStaffAreFound)
{
  GridPage p;
  const Rect16 above = DrawGrid(p.page, 300, 330);
  const Rect16 above2 = DrawGrid(p.page, 700, 330, 4, 4, 15);  // four strings
  const Rect16 below = DrawGrid(p.page, 500, 700);
  ASSERT_NO_FATAL_FAILURE(p.Find());
  const std::vector<Rect16> grids = Entries(p.work.gridBoxes);
  ASSERT_EQ(grids.size(), 2u);
  ExpectCovers(grids[0], above);
  ExpectCovers(grids[1], above2);
  const std::vector<Rect16> next = Entries(p.work.nextGridBoxes);
  ASSERT_EQ(next.size(), 1u);
  ExpectCovers(next[0], below);
  // Element 1 marks where the next call's boxes begin.
  EXPECT_EQ(p.work.gridBoxes.w[1], p.work.gridBoxes.w[0]);
  EXPECT_EQ(p.work.nextGridBoxes.w[1], p.work.nextGridBoxes.w[0]);
}

TEST(GridBoxes, StemsStrokesAndUnruledStripesAreNoGrids)
{
  GridPage p;
  // Quarter notes above the staff: stems 16 pixels apart with heads.
  for (int k = 0; k < 6; ++k) {
    p.page.Fill(300 + 16 * k, 380, 302 + 16 * k, 450);
    p.page.Disc(292 + 16 * k, 450, 7);
  }
  // Strokes of the right pitch without rows between them.
  DrawGrid(p.page, 700, 330, 6, 5, 16, false);
  // A grid of rows and strokes at a pitch far from the staff's.
  DrawGrid(p.page, 500, 700, 5, 5, 60);
  ASSERT_NO_FATAL_FAILURE(p.Find());
  EXPECT_EQ(p.work.gridBoxes.Count(), 0);
  EXPECT_EQ(p.work.nextGridBoxes.Count(), 0);
}

TEST(GridBoxes, RegularRowsAndColumnsFitTheBox)
{
  // Rows: three runs 16 apart over inked gaps; a gap without ink ends the
  // sequence.
  std::vector<int16_t> rows(100, 12);
  RunList runs;
  auto add = [](RunList& list, int start, int length, int peak) {
    const size_t at = size_t(list.w[0]);
    list.w[at] = int16_t(start), list.w[at + 1] = int16_t(length), list.w[at + 2] = int16_t(peak);
    list.w[0] = int16_t(at + 4);
  };
  for (int k = 0; k < 4; ++k) add(runs, 1000 + 16 * k, 2, 80);
  Rect16 box = MakeRect16(0, 990, 50, 1100);
  ASSERT_TRUE(FindRegularRows(rows, 990, kSpace, kSpace / 2, runs, box));
  EXPECT_EQ(box.top, 1000);
  EXPECT_EQ(box.bottom, 1050);
  for (int y = 1034; y < 1048; ++y) rows[size_t(y - 990)] = 0;
  box = MakeRect16(0, 990, 50, 1100);
  ASSERT_TRUE(FindRegularRows(rows, 990, kSpace, kSpace / 2, runs, box));
  EXPECT_EQ(box.bottom, 1034);
  for (int y = 1018; y < 1032; ++y) rows[size_t(y - 990)] = 0;
  EXPECT_FALSE(FindRegularRows(rows, 990, kSpace, kSpace / 2, runs, box));

  // A barre just below the nut does not set the pitch of the frets.
  std::vector<int16_t> barre(120, 12);
  RunList frets;
  add(frets, 1000, 4, 80);
  add(frets, 1010, 1, 80);
  for (int k = 0; k < 4; ++k) add(frets, 1023 + 20 * k, 2, 80);
  box = MakeRect16(0, 990, 50, 1110);
  ASSERT_TRUE(FindRegularRows(barre, 990, kSpace, kSpace / 2, frets, box));
  EXPECT_EQ(box.top, 1023);
  EXPECT_EQ(box.bottom, 1085);

  // Columns: four strokes 18 apart after a stray stroke far to the left.
  std::vector<int16_t> cols(200, 10);
  RunList strokes;
  add(strokes, 100, 2, 80);
  for (int k = 0; k < 4; ++k) add(strokes, 160 + 18 * k, 2, 80);
  for (int x = 102; x < 160; ++x) cols[size_t(x - 100)] = 0;
  box = MakeRect16(100, 0, 220, 80);
  ASSERT_TRUE(FindRegularColumns(cols, 100, kSpace, strokes, box));
  EXPECT_EQ(box.left, 160);
  EXPECT_EQ(box.right, 216);
}

}  // namespace
