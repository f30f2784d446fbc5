// The column test and the box extension of the clef-change search on drawn
// ink, at the edges of their rules.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "recognition/symbols/clef_changes.h"
#include "recognition/symbols/profiles.h"

namespace {

using symbolprofiles::Profile;

constexpr int kS = 96;     // the region's clef-change size
constexpr int kTop = 40;   // the band's top row
constexpr int kLeft = 20;  // the first block's column

// Blocks of ink standing on the band's bottom, left to right: a width of
// columns, each holding `height` black pixels (0 leaves a gap).
struct Block {
  int width, height;
};

struct SearchCase {
  const char* what;
  std::vector<Block> blocks;
  bool found;
  int first, last;  // the candidate's entries when found
};

// A left part over a dip, then a taller right part, measured in S = 96 at
// 300 dpi (U = 4): a band n wide is a candidate from S / 3 to 2S / 3, the
// right part taller by at least S / 16, the left over the dip by S / 16 - 1,
// and bands at most S / 8 + 1 entries apart are taken as one, or at most
// S / 4 when a stroke thicker than U joins them (thinned ink).
const SearchCase kCases[] = {
    {"a clef's profile", {{16, 50}, {16, 30}, {16, 70}}, true, 0, 47},
    {"a third of S wide", {{11, 50}, {11, 30}, {10, 70}}, true, 0, 31},
    {"one entry narrower", {{11, 50}, {10, 30}, {10, 70}}, false, 0, 0},
    {"two thirds of S wide", {{22, 50}, {21, 30}, {21, 70}}, true, 0, 63},
    {"one entry wider", {{22, 50}, {22, 30}, {21, 70}}, false, 0, 0},
    {"right part as tall as the left", {{16, 50}, {16, 30}, {16, 50}}, false, 0, 0},
    {"right part taller than the left", {{16, 70}, {16, 30}, {16, 50}}, false, 0, 0},
    {"right part taller by S / 16", {{16, 50}, {16, 30}, {16, 56}}, true, 0, 47},
    {"right part taller by S / 16 - 1", {{16, 50}, {16, 30}, {16, 55}}, false, 0, 0},
    {"left part over the dip by S / 16 - 1", {{16, 35}, {16, 30}, {16, 70}}, true, 0, 47},
    {"left part over the dip by S / 16 - 2", {{16, 34}, {16, 30}, {16, 70}}, false, 0, 0},
    {"bands S / 8 + 1 entries apart", {{16, 50}, {12, 0}, {20, 70}}, true, 0, 47},
    {"bands S / 8 + 2 entries apart", {{16, 50}, {13, 0}, {20, 70}}, false, 0, 0},
    {"bands S / 4 entries apart joined by a stroke", {{16, 50}, {23, 5}, {18, 70}}, true, 0, 56},
    {"bands S / 4 + 1 entries apart joined by a stroke", {{16, 50}, {24, 5}, {18, 70}}, false, 0, 0},
    {"a stroke no thicker than U", {{16, 50}, {14, 4}, {18, 70}}, false, 0, 0},
    {"a stem before the clef", {{3, 90}, {6, 0}, {16, 50}, {16, 30}, {16, 70}}, true, 9, 56},
    {"ink under a quarter of S", {{16, 24}, {16, 10}, {16, 24}}, false, 0, 0},
};

void PrintTo(const SearchCase& c, std::ostream* os)
{
  *os << c.what;
}

class ClefChangeSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ClefChangeSearch, FindsTheCandidateTheRulesAllow)
{
  const SearchCase& c = GetParam();
  pagetest::TestPage page(400, 200);
  int x = kLeft;
  for (const Block& b : c.blocks) {
    if (b.height > 0)
      page.Fill(x, kTop + kS - b.height, x + b.width, kTop + kS);
    x += b.width;
  }
  PageContext ctx;
  ASSERT_TRUE(pagetest::LoadPage(ctx, page));
  ASSERT_EQ(ctx.U(), 4);
  std::vector<int16_t> work(400);
  const Profile p = symbolprofiles::Cols(ctx, kLeft, kTop, 380, kTop + kS, work);
  ClefChangeScan scan;
  int first = -1, last = -1;
  const bool found = NextClefChangeCandidate(p, kS, ctx.U(), scan, first, last);
  EXPECT_EQ(found, c.found) << c.what;
  if (found && c.found) {
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
  }
  if (found) {
    EXPECT_FALSE(NextClefChangeCandidate(p, kS, ctx.U(), scan, first, last)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, ClefChangeSearch, ::testing::ValuesIn(kCases));

// The box of a bass clef grows to the end of a falling stretch of ink
// within a quarter of the staff right of it; with none ending there it
// keeps its edge.
TEST(ClefChangeSearch, BassClefBoxGrowsOnlyOverAFallingStretchWithinReach)
{
  struct {
    const char* what;
    int from;  // first column of a stretch falling by 4 a column, or 0
    int right;
  } const cases[] = {
      {"nothing right of the clef", 0, 420},
      {"a falling stretch", 428, 436},
      {"a stretch running past the reach", 436, 420},
  };
  for (const auto& c : cases) {
    pagetest::TestPage page(1200, 600);
    pagetest::DrawStaff(page, 100, 1100, 250, 20, 2);
    if (c.from > 0)
      for (int i = 0; i < 7; ++i) page.Fill(c.from + i, 252, c.from + i + 1, 252 + 30 - 4 * i);
    PageContext ctx;
    ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
    ASSERT_EQ(ctx.staveTable.count, 1);
    const StaveRecord& stave = ctx.staveTable.records[0];
    Rect16 box = MakeRect16(400, 250, 420, 330);
    std::vector<int16_t> work(3 * 2000);
    ExtendBassClefBox(ctx, stave, box, work);
    EXPECT_EQ(box.right, c.right) << c.what;
    EXPECT_EQ(box.left, 400) << c.what;
  }
}

}  // namespace
