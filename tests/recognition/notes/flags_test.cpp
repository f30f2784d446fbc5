// Flags traced as slanted strokes on drawn stems: the run steps, the slope
// limits of a flag, stacked flags, a stroke traced twice, beams and ledger
// lines that are no flags, and flags on the staff lines read by the chord
// stage.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "recognition/notes/flags.h"
#include "recognition/notes/note_stage.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"

namespace {

using pagetest::TestPage;

constexpr int kHead = 26;  // w1: a filled head's width
constexpr int kStemTop = 100;
constexpr int kStemBottom = 200;

// A blank page with a stem [x, x + 3) x [kStemTop, kStemBottom) on it, and
// the band over the whole page once loaded.
struct DrawnStem {
  TestPage page{400, 300};
  PageContext ctx;
  StaffBand band;
  int x = 100;

  DrawnStem() { page.Fill(x, kStemTop, x + 3, kStemBottom); }
  // A straight stroke 4 px thick leaving the stem's right side at row y,
  // falling (up stem) or rising (down stem) to the right at the angle.
  void Flag(int y, double degrees, bool fromUpStem, double length = 34)
  {
    const double a = degrees * std::numbers::pi / 180;
    const double dx = length * std::cos(a), dy = length * std::sin(a);
    page.Line(x + 2, y, x + 2 + dx, fromUpStem ? y + dy : y - dy, 4);
  }
  bool Load()
  {
    if (!pagetest::LoadPage(ctx, page))
      return false;
    band.Load(ctx, 0, 0, page.Width(), page.Height());
    return true;
  }
  int Count(int direction)
  {
    int reach = 0;
    std::vector<int> profile;
    const StrokeCandidate stroke{x, x + 3, kStemTop, kStemBottom};
    return CountFlags(reach, band, stroke, kHead, direction, profile);
  }
};

// Each step finds the run holding its start pixel, or the nearest one on
// its side within the given bounds, and leaves the bounds alone when there
// is none.
TEST(SlantedStrokes, RunStepsFindTheNeighbouringRun)
{
  DrawnStem d;
  d.page.Fill(200, 50, 206, 51);  // row 50: [200, 206)
  d.page.Fill(210, 50, 214, 51);  // row 50: [210, 214)
  d.page.Fill(250, 40, 251, 48);  // column 250: [40, 48)
  d.page.Fill(250, 52, 251, 56);  // column 250: [52, 56)
  ASSERT_TRUE(d.Load());
  struct Case {
    const char* what;
    int kind;  // 0 row from right, 1 row from left, 2 column from top, 3 column from bottom
    int a, b;  // start and end (rows: columns; columns: rows)
    bool found;
    int wantA, wantB;
  };
  const Case cases[] = {
      {"row from right, inside", 0, 190, 204, true, 200, 206},
      {"row from right, gap left of end", 0, 202, 209, true, 200, 206},
      {"row from right, nothing after start", 0, 207, 210, false, 207, 210},
      {"row from left, inside", 1, 211, 230, true, 210, 214},
      {"row from left, gap right of start", 1, 207, 212, true, 210, 214},
      {"row from left, nothing before end", 1, 215, 240, false, 215, 240},
      {"column from top, inside", 2, 45, 60, true, 40, 48},
      {"column from top, gap above", 2, 49, 54, true, 52, 56},
      {"column from top, nothing before bottom", 2, 57, 70, false, 57, 70},
      {"column from bottom, inside", 3, 30, 54, true, 52, 56},
      {"column from bottom, gap below", 3, 42, 51, true, 40, 48},
      {"column from bottom, nothing after top", 3, 48, 52, false, 48, 52},
  };
  for (const Case& c : cases) {
    int a = c.a, b = c.b;
    bool found = false;
    switch (c.kind) {
      case 0:
        found = FindRowRunFromRight(d.band, a, b, 50);
        break;
      case 1:
        found = FindRowRunFromLeft(d.band, a, b, 50);
        break;
      case 2:
        found = FindColumnRunFromTop(d.band, a, b, 250);
        break;
      default:
        found = FindColumnRunFromBottom(d.band, a, b, 250);
        break;
    }
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(a, c.wantA) << c.what;
    EXPECT_EQ(b, c.wantB) << c.what;
  }
}

// A flag falls from a rising stem's top and climbs from a falling stem's
// bottom at between 28 and 75 degrees; a flatter stroke (a beam's piece)
// or a steeper one is none, and a stroke slanting the other way belongs to
// no flag of that stem.
TEST(SlantedStrokes, AFlagsSlopeLiesBetweenItsLimits)
{
  struct Case {
    double degrees;
    int direction;
    bool mirrored;  // drawn for the other direction
    int flags;
  };
  const Case cases[] = {
      {30, kStemUp, false, 1},   {45, kStemUp, false, 1},   {72, kStemUp, false, 1},
      {30, kStemDown, false, 1}, {60, kStemDown, false, 1}, {72, kStemDown, false, 1},
      {18, kStemUp, false, 0},   {18, kStemDown, false, 0}, {84, kStemUp, false, 0},
      {45, kStemUp, true, 0},    {45, kStemDown, true, 0},
  };
  for (const Case& c : cases) {
    DrawnStem d;
    const bool up = (c.direction == kStemUp) != c.mirrored;
    d.Flag(up ? kStemTop : kStemBottom - 1, c.degrees, up);
    ASSERT_TRUE(d.Load());
    EXPECT_EQ(d.Count(c.direction), c.flags)
        << c.degrees << " degrees, direction " << c.direction << (c.mirrored ? ", drawn mirrored" : "");
  }
}

// Flags stacked a third of a space apart each count, up to three.
TEST(SlantedStrokes, StackedFlagsCountUpToThree)
{
  for (int stacked = 1; stacked <= 4; ++stacked) {
    for (int direction : {kStemUp, kStemDown}) {
      DrawnStem d;
      for (int k = 0; k < stacked; ++k)
        d.Flag(direction == kStemUp ? kStemTop + 11 * k : kStemBottom - 1 - 11 * k, 45, direction == kStemUp);
      ASSERT_TRUE(d.Load());
      EXPECT_EQ(d.Count(direction), std::min(stacked, kMaxFlags))
          << stacked << " flags, direction " << direction;
    }
  }
}

// A stroke that leaves the stem below a flag and runs into that flag's
// tail is traced to where the flag ended: it is the flag once more.
TEST(SlantedStrokes, AStrokeEndingInAFlagsTailIsThatFlag)
{
  DrawnStem d;
  d.Flag(kStemTop, 50, true, 44);
  const double a = 50 * std::numbers::pi / 180;
  const double midX = d.x + 2 + 22 * std::cos(a), midY = kStemTop + 22 * std::sin(a);
  d.page.Line(d.x + 2, kStemTop + 16, midX, midY, 4);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(d.Count(kStemUp), 1);
}

// The tail of a trace is compared over its last three values, fewer when
// the trace is shorter; a missing value is -1.
TEST(SlantedStrokes, TailsCompareTheLastThreeValues)
{
  int history[kSlantTail];
  CopySlantTail(history, {4, 7, 9, 12}, kSlantTail, 4);
  EXPECT_EQ(std::vector<int>(history, history + kSlantTail), (std::vector<int>{7, 9, 12}));
  EXPECT_TRUE(SlantTailsMatch(history, {1, 2, 7, 9, 12}, kSlantTail, 5));
  EXPECT_FALSE(SlantTailsMatch(history, {7, 9, 13}, kSlantTail, 3));
  CopySlantTail(history, {5}, kSlantTail, 1);
  EXPECT_EQ(std::vector<int>(history, history + kSlantTail), (std::vector<int>{-1, -1, 5}));
  EXPECT_TRUE(SlantTailsMatch(history, {5}, kSlantTail, 1));
}

// No flag on a bare stem, under a beam leaving its top (level or slanted
// like a beam), or where a ledger line crosses it; a direction other than
// up or down reads none either.
TEST(SlantedStrokes, BeamsLedgerLinesAndBareStemsAreNoFlags)
{
  struct Case {
    const char* what;
    void (*draw)(DrawnStem&);
    int direction;
  };
  const Case cases[] = {
      {"bare stem", [](DrawnStem&) {}, kStemUp},
      {"level beam", [](DrawnStem& d) { d.page.Fill(d.x, kStemTop, d.x + 90, kStemTop + 10); }, kStemUp},
      {"slanted beam", [](DrawnStem& d) { d.page.Line(d.x, kStemTop + 5, d.x + 90, kStemTop + 29, 10); },
       kStemUp},
      {"beam at a falling stem's end",
       [](DrawnStem& d) { d.page.Fill(d.x, kStemBottom - 10, d.x + 90, kStemBottom); }, kStemDown},
      {"ledger line", [](DrawnStem& d) { d.page.Fill(d.x - 30, kStemTop + 30, d.x + 10, kStemTop + 32); },
       kStemUp},
      {"no direction", [](DrawnStem& d) { d.Flag(kStemTop, 45, true); }, 0},
  };
  for (const Case& c : cases) {
    DrawnStem d;
    c.draw(d);
    ASSERT_TRUE(d.Load());
    EXPECT_EQ(d.Count(c.direction), 0) << c.what;
  }
}

// Eighths and sixteenths on a staff, stems up and down, whose flags cross
// the staff lines: the chord stage reads their values from the flags.
TEST(SlantedStrokes, FlagsOnTheStaffLinesGiveTheValue)
{
  constexpr int kSpace = 20;
  TestPage page(1400, 700);
  const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 1300, 300, kSpace, 2);
  pagetest::DrawBarline(page, staff, staff, 1299, 3);
  auto y = [&](int step) { return 300 + 4 * kSpace - (step - 128) * kSpace / 2.0; };
  auto head = [&](int x, int step) {
    const double cx = x + 13, cy = y(step);
    for (int yy = int(cy) - 12; yy <= int(cy) + 12; ++yy)
      for (int xx = x - 1; xx <= x + 27; ++xx) {
        const double dx = (xx + 0.5 - cx) / 13.0, dy = (yy + 0.5 - cy) / 11.0;
        if (dx * dx + dy * dy <= 1.0)
          page.SetBlack(xx, yy);
      }
  };
  struct Note {
    int step;
    bool up;
    int flags;
  };
  // Falling stems from the upper heads end on the lines below them.
  const Note notes[] = {{137, false, 1}, {136, false, 1}, {135, false, 2}, {134, false, 1},
                        {129, true, 1},  {130, true, 2},  {131, true, 1}};
  int x = 200;
  std::vector<std::string> want;
  for (const Note& n : notes) {
    const int yc = int(y(n.step));
    const int sx = n.up ? x + kHead - 3 : x;
    const int end = n.up ? yc - 72 : yc + 72;
    page.Fill(sx, n.up ? end : yc, sx + 3, n.up ? yc + 2 : end);
    head(x, n.step);
    for (int k = 0; k < n.flags; ++k) {
      const int fy = n.up ? end + 12 * k : end - 1 - 12 * k;
      page.Line(sx + 2, fy, sx + 22, n.up ? fy + 28 : fy - 28, 4);
    }
    want.push_back(std::string(n.up ? "up" : "down") + " v" + std::to_string(kValueQuarter + n.flags));
    x += 140;
  }
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
  ASSERT_EQ(ctx.staveTable.count, 1);
  std::vector<std::string> got;
  for (const RecognizedChord& c : RecognizeStaveChords(ctx, 0, 150, false))
    got.push_back(std::string(c.up ? "up" : "down") + " v" + std::to_string(c.value));
  EXPECT_EQ(got, want);
}

}  // namespace
