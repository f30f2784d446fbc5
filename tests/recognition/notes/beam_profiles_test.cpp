// Beams on row profiles: a stroke against a known beam line, a beam traced
// from the stroke it leaves, and beams counted beside a stem's free end, on
// drawn staves.
#include <gtest/gtest.h>

#include "recognition/notes/beam_profiles.h"
#include "recognition/notes/note_stage.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"

namespace {

constexpr int kSpace = 20, kTop = 300;  // staff lines at 300, 320, ..., 380
constexpr int kU = 4;                   // BeamUnit(20)

// A beam falling from (200, 100..110) to (400, 140..150).
const BeamLine kSloped{MakeRect16(200, 100, 200, 110), MakeRect16(400, 140, 400, 150)};

TEST(BeamProfiles, StrokeMeetsBeamLineAtItsMiddleColumn)
{
  EXPECT_EQ(BeamUnit(20), kU);
  struct Case {
    const char* name;
    StrokeCandidate stroke;
    int grow;
    bool meets;
  } cases[] = {
      {"stem ending on the beam's middle", {299, 302, 120, 200}, 0, true},
      {"stem ending a unit short of the beam", {299, 302, 134, 200}, 0, true},
      {"stem ending well under the beam", {299, 302, 150, 200}, 0, false},
      {"the same stem grown", {299, 302, 150, 200}, 4 * kU, true},
      {"stem at the beam's left end, less a unit", {195, 198, 90, 200}, 0, true},
      {"stem left of the beam's reach", {190, 193, 90, 200}, 0, false},
      {"stem at the beam's right end", {400, 403, 140, 200}, 0, true},
      {"stem past the beam's right end", {405, 408, 140, 200}, 0, false},
      {"stem hanging from above the beam", {299, 302, 40, 118}, 0, true},
      {"stem ending above the beam", {299, 302, 40, 100}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(StrokeMeetsBeam(c.stroke, kSloped, c.grow, kU), c.meets) << c.name;
  // A line without length is no beam.
  EXPECT_FALSE(StrokeMeetsBeam({199, 202, 90, 200}, BeamLine{kSloped.leftEnd, kSloped.leftEnd}, 0, kU));
}

TEST(BeamProfiles, BeamNeedsDifferentStemsAtBothEnds)
{
  const StrokeCandidate left{199, 202, 104, 220}, middle{299, 302, 124, 220}, right{399, 402, 144, 230};
  const StrokeCandidate far{520, 523, 100, 220};
  EXPECT_TRUE(BeamHasStemsAtBothEnds(kSloped, {left, middle, right, far}, 0, kU));
  EXPECT_TRUE(BeamHasStemsAtBothEnds(kSloped, {left, middle, right}, 1, kU));
  EXPECT_FALSE(BeamHasStemsAtBothEnds(kSloped, {left, middle}, 0, kU)) << "no stem at the right end";
  EXPECT_FALSE(BeamHasStemsAtBothEnds(kSloped, {middle, right}, 0, kU)) << "no stem at the left end";
  // A stem at the right end that stops short of the beam by more than the
  // grow does not count.
  EXPECT_FALSE(BeamHasStemsAtBothEnds(kSloped, {left, StrokeCandidate{399, 402, 180, 230}}, 0, kU));
  // One stroke at both ends (a beam shorter than the stem's width) is not two.
  const BeamLine tiny{MakeRect16(300, 100, 300, 110), MakeRect16(301, 100, 301, 110)};
  EXPECT_FALSE(BeamHasStemsAtBothEnds(tiny, {middle}, 0, kU));
}

// A drawn stave with stems and beams, its band loaded as the note stage
// loads it.
struct DrawnBeams {
  pagetest::TestPage page{1400, 800};
  pagetest::DrawnStaff staff;
  PageContext ctx;
  StaffBand band;

  DrawnBeams() { staff = pagetest::DrawStaff(page, 100, 1300, kTop, kSpace, 2); }
  // A stem with a filled head at its fixed end.
  StrokeCandidate Stem(int x, int top, int bottom, bool up)
  {
    page.Fill(x, top, x + 3, bottom);
    const int head = up ? bottom - 8 : top + 8;
    page.Fill(up ? x - 22 : x + 3, head - 8, up ? x + 1 : x + 25, head + 9);
    return {x, x + 3, top, bottom};
  }
  bool Load()
  {
    pagetest::DrawBarline(page, staff, staff, 1299, 3);
    if (!RecognizePageStructure(ctx, page.View()) || ctx.staveTable.count != 1)
      return false;
    LoadStaveBand(ctx, 0, band);
    return true;
  }
  StaveGeometry Geo() const { return StaveGeometry(ctx.staveTable.records[0]); }
};

// Beams 10 rows thick (half a space) with 5 rows between them, drawn right
// of a stem whose free end is at y0 (up: beams downward from it; down:
// upward), between x and x + width.
void DrawBeams(pagetest::TestPage& page, int x, int width, int y0, bool up, int count, int thick = 10,
               int gap = 5)
{
  for (int k = 0; k < count; ++k) {
    const int a = y0 + (up ? 1 : -1) * k * (thick + gap);
    page.Fill(x, up ? a : a - thick, x + width, up ? a + thick : a);
  }
}

TEST(BeamProfiles, CountsBeamsBesideTheStemEnd)
{
  struct Case {
    const char* name;
    bool up;
    int beams, thick, gap;
    int want;
  } cases[] = {
      {"one beam over the staff", true, 1, 10, 5, 1},
      {"two beams", true, 2, 10, 5, 2},
      {"three beams", true, 3, 10, 5, 3},
      {"four beams", true, 4, 10, 5, 4},
      {"three beams under the staff", false, 3, 10, 5, 3},
      // Heavy print: two beams merged into one run 2s thick, met first
      // beside a rising stem, count as two; beside a falling one the same
      // run counts (2s + s/4) / (s/2 + s/4 + ...) = 3 beams.
      {"two merged beams up", true, 1, 40, 0, 2},
      {"one run two spaces thick down", false, 1, 40, 0, 3},
  };
  for (const Case& c : cases) {
    DrawnBeams d;
    // Up: heads under the staff, the stem rising to 180 (beams 180 on,
    // above the top line); down: heads over the staff, the stem falling to
    // 520 (beams above 520, under the bottom line).
    const StrokeCandidate s = c.up ? d.Stem(400, 180, 430, true) : d.Stem(400, 250, 520, false);
    DrawBeams(d.page, 400, 120, c.up ? 180 : 520, c.up, c.beams, c.thick, c.gap);
    ASSERT_TRUE(d.Load()) << c.name;
    Rect16 b = MakeRect16(s.left, s.top, s.right, s.bottom);
    EXPECT_EQ(CountBeamsByProfile(d.band, d.Geo(), 1, c.up, b), c.want) << c.name;
    // The box holds the band of beams counted.
    if (c.up)
      EXPECT_EQ(b.top, 180) << c.name;
    else
      EXPECT_EQ(b.bottom, 520) << c.name;
    // Nothing left of the stem.
    Rect16 left = MakeRect16(s.left, s.top, s.right, s.bottom);
    EXPECT_EQ(CountBeamsByProfile(d.band, d.Geo(), 0, c.up, left), 0) << c.name;
  }
}

TEST(BeamProfiles, PageBeamThicknessCountsStacksRunTogether)
{
  // Spread ink: beams 18 rows thick (0.9 space), a stack of two one run of
  // 33 rows; single and double stacks in turn over the staff.
  DrawnBeams d;
  std::vector<StrokeCandidate> strokes;
  for (int k = 0; k < 10; ++k) {
    strokes.push_back(d.Stem(200 + 100 * k, 180, 430, true));
    d.page.Fill(200 + 100 * k, 180, 260 + 100 * k, k % 2 ? 213 : 198);
  }
  ASSERT_TRUE(d.Load());
  const BeamMeasure m = MeasureBeams(d.band, d.Geo(), strokes);
  EXPECT_NEAR(m.thickness, 0.9, 0.06);
  EXPECT_DOUBLE_EQ(m.spacing, kBeamSpacing);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(CountBeamsAtStemEnd(d.band, d.Geo(), strokes[size_t(k)], true, m.thickness, m.spacing), k + 1);
    // At the usual thickness each stack reads a beam too many.
    EXPECT_EQ(CountBeamsAtStemEnd(d.band, d.Geo(), strokes[size_t(k)], true), k + 2);
  }
}

TEST(BeamProfiles, StaffLinesBesideTheStemAreNoBeams)
{
  DrawnBeams d;
  // A stem rising into the staff, no beam: the lines cross the band.
  const StrokeCandidate s = d.Stem(400, 305, 430, true);
  ASSERT_TRUE(d.Load());
  Rect16 b = MakeRect16(s.left, s.top, s.right, s.bottom);
  EXPECT_EQ(CountBeamsByProfile(d.band, d.Geo(), 1, true, b), 0);
  // A beam in the staff, between two lines: one, the lines under it not.
  DrawnBeams e;
  const StrokeCandidate t = e.Stem(400, 304, 470, true);
  DrawBeams(e.page, 400, 120, 304, true, 1);
  ASSERT_TRUE(e.Load());
  b = MakeRect16(t.left, t.top, t.right, t.bottom);
  EXPECT_EQ(CountBeamsByProfile(e.band, e.Geo(), 1, true, b), 1);
}

TEST(BeamProfiles, BeamDetectedOnceFromItsFirstStem)
{
  DrawnBeams d;
  // Three stems up under a level beam 10 rows thick at 180, 150 apart.
  std::vector<StrokeCandidate> strokes;
  for (int x : {400, 550, 700}) strokes.push_back(d.Stem(x, 180, 430, true));
  d.page.Fill(400, 180, 703, 190);
  // A lone stem up with a stub of beam one space long beside its end.
  strokes.push_back(d.Stem(900, 180, 430, true));
  d.page.Fill(903, 180, 903 + kSpace - 4, 190);
  ASSERT_TRUE(d.Load());
  const StaveGeometry geo = d.Geo();
  BeamSearch search;
  search.page = &d.ctx;
  BeamLine beam;
  ASSERT_EQ(DetectBeamAtStroke(d.band, geo, strokes, 0, search, beam), 1);
  EXPECT_NEAR(beam.leftEnd.top, 180, 2);
  EXPECT_NEAR(beam.leftEnd.bottom, 190, 2);
  // Followed to the far stem.
  EXPECT_GE(beam.rightEnd.left, 700 - kSpace);
  // The next stems meet the last beam: not examined again.
  EXPECT_EQ(DetectBeamAtStroke(d.band, geo, strokes, 1, search, beam), 0);
  EXPECT_EQ(DetectBeamAtStroke(d.band, geo, strokes, 2, search, beam), 0);
  // A trace no longer than a space is no beam.
  EXPECT_EQ(DetectBeamAtStroke(d.band, geo, strokes, 3, search, beam), 0);
  // Without the page's projections the beam is found all the same.
  BeamSearch bare;
  EXPECT_EQ(DetectBeamAtStroke(d.band, geo, strokes, 0, bare, beam), 1);
  EXPECT_EQ(DetectBeamAtStroke(d.band, geo, strokes, 9, bare, beam), 0) << "no such stroke";
}

TEST(BeamProfiles, StemDownBeamFoundAtTheLowerHalf)
{
  DrawnBeams d;
  std::vector<StrokeCandidate> strokes;
  for (int x : {400, 500}) strokes.push_back(d.Stem(x, 250, 520, false));
  d.page.Fill(400, 510, 503, 520);
  d.page.Fill(400, 495, 503, 505);
  ASSERT_TRUE(d.Load());
  BeamSearch search;
  BeamLine beam;
  EXPECT_EQ(DetectBeamAtStroke(d.band, d.Geo(), strokes, 0, search, beam), 2);
}

// The column probes count a heavy beam's run into a staff line as beams;
// the profile along the beam does not. A second beam thinned to a few
// rows, past a clear gap, keeps the probes' count; at a group's end, beams
// on one side only, the count falls by one beam at most.
TEST(BeamProfiles, RecountLowersOnlyWhatTheProfileExplains)
{
  struct Case {
    const char* name;
    int secondThick;  // 0: one beam
    size_t stem;      // 0 the group's first stem, 1 one inside it
    int probed, want;
  } cases[] = {
      {"one heavy beam probed as two", 0, 1, 2, 1},
      {"one heavy beam probed as three", 0, 1, 3, 1},
      {"two beams probed as three", 10, 1, 3, 2},
      {"a thin second beam past a gap", 3, 1, 2, 2},
      {"no more than the probes", 10, 1, 1, 1},
      {"one beam probed as two at the group's end", 0, 0, 2, 1},
      {"one beam probed as three at the group's end", 0, 0, 3, 2},
  };
  for (const Case& c : cases) {
    DrawnBeams d;
    std::vector<StrokeCandidate> strokes;
    for (int x : {400, 475, 550}) strokes.push_back(d.Stem(x, 180, 430, true));
    d.page.Fill(400, 180, 553, 192);
    if (c.secondThick)
      d.page.Fill(400, 198, 553, 198 + c.secondThick);
    ASSERT_TRUE(d.Load()) << c.name;
    BeamSearch search;
    BeamLine beam;
    ASSERT_EQ(DetectBeamAtStroke(d.band, d.Geo(), strokes, 0, search, beam), 1) << c.name;
    EXPECT_EQ(CountBeamsAtStemEnd(d.band, d.Geo(), strokes[c.stem], true, beam, c.probed), c.want) << c.name;
  }
}

}  // namespace
