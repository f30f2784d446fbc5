// Arcs and hairpins drawn on a page: the shapes the tie, slur and hairpin
// search accepts and those it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "recognition/notes/curves.h"
#include "recognition/notes/hairpins.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/scratch_buffer.h"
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
  // Two legs from (x, y) to (x + length, ...) opening from narrow to wide
  // (negative widths: closing).
  void OpenWedge(int x, int y, int length, int narrow, int wide)
  {
    page.Line(x, y - narrow / 2, x + length, y - wide / 2, 2);
    page.Line(x, y + narrow / 2, x + length, y + wide / 2, 2);
  }
  // A chord at each x: a head on the top line, its stem down.
  std::vector<ScoreChordColumn> Chords(std::initializer_list<int> xs)
  {
    std::vector<ScoreChordColumn> chords;
    for (int x : xs) {
      ScoreChordColumn& c = chords.emplace_back();
      c.box = MakeRect16(x, kTop - 10, x + 28, kTop + 60);
      c.heads.push_back({kTopLineStep, 0});
      page.Fill(x + 4, kTop - 8, x + 24, kTop + 9);
      page.Fill(x + 4, kTop, x + 6, kTop + 60);
    }
    return chords;
  }
  bool Load(StaffBand& band)
  {
    if (!RecognizePageStructure(ctx, page.View()) || ctx.staveTable.count != 1)
      return false;
    LoadStaveBand(ctx, 0, band);
    return true;
  }
  // The page's band and stave geometry into band and geo.
  bool Load()
  {
    if (!Load(band))
      return false;
    geo.emplace(ctx.staveTable.records[0]);
    return true;
  }

  pagetest::TestPage page;
  pagetest::DrawnStaff staff;
  PageContext ctx;
  StaffBand band;
  std::optional<StaveGeometry> geo;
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

// A tie that bends at its ends and runs flat between them, as thickened
// ink leaves it, is an arc with its extreme point in the middle of the flat.
TEST(CurveShapes, AFlatToppedThickTieIsAnArc)
{
  CurvePage d;
  const int x0 = 300, x1 = 380, y = kTop + 110, bend = 10, depth = 7;
  for (int x = x0; x <= x1; ++x) {
    const int in = std::min({x - x0, x1 - x, bend});
    const int yy = y + depth * in / bend;
    d.page.Fill(x, yy - 2, x + 1, yy + 2);
  }
  StaffBand band;
  ASSERT_TRUE(d.Load(band));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  ArcTrace arc;
  ASSERT_TRUE(TraceArcBetween(band, geo, x0 - 2, x1 + 2, kTop + 95, kTop + 140, false, arc));
  EXPECT_NEAR(arc.apexX, (x0 + x1) / 2, 8);
  EXPECT_NEAR(arc.apexY, y + depth, 2);
}

// A tie broken by one white column, as a scan or a worn print leaves it,
// is traced whole from end to end; a gap of three columns ends it.
TEST(CurveShapes, ATieBrokenByOneWhiteColumnIsTracedWhole)
{
  CurveParams tie;
  tie.stepOverGap = true;
  for (const auto& [gap, whole] : {std::pair{1, true}, std::pair{3, false}}) {
    SCOPED_TRACE(::testing::Message() << gap << " white columns");
    CurvePage d;
    d.Arc(300, 400, kTop + 110, -12, 2);
    d.page.Fill(330, kTop + 90, 330 + gap, kTop + 140, false);
    StaffBand band;
    ASSERT_TRUE(d.Load(band));
    const StaveGeometry geo(d.ctx.staveTable.records[0]);
    ArcTrace arc;
    EXPECT_EQ(TraceArcBetween(band, geo, 295, 405, kTop + 95, kTop + 140, false, arc, tie), whole);
    if (whole) {
      EXPECT_NEAR(arc.x0, 300, 4);
      EXPECT_NEAR(arc.x1, 400, 4);
      EXPECT_NEAR(arc.apexY, kTop + 122, 2);
    }
  }
}

// A slur broken by a white gap of up to the recognition unit (four columns
// at 300 dpi), as wear or a scan leaves it, is traced whole across it, on
// either side of the staff; a wider gap is not jumped.
TEST(CurveShapes, ASlurIsTracedAcrossAWhiteGapOfUpToTheRecognitionUnit)
{
  CurveParams slur;
  slur.gapColumns = 4;
  for (const int gap : {1, 2, 3, 4, 5, 8})
    for (const bool above : {true, false}) {
      SCOPED_TRACE(::testing::Message() << gap << " white columns, slur " << (above ? "above" : "below"));
      CurvePage d;
      const int y = above ? kTop - 30 : kTop + 110, bulge = above ? 14 : -14;
      d.Arc(300, 460, y, bulge);
      // Off the middle, where the arc still climbs (or falls).
      d.page.Fill(340, y - 40, 340 + gap, y + 40, false);
      ASSERT_TRUE(d.Load());
      const int top = above ? y - 25 : y - 10, bottom = above ? y + 10 : y + 25;
      ArcTrace arc;
      const bool whole = gap <= slur.gapColumns;
      ASSERT_EQ(TraceArcBetween(d.band, *d.geo, 295, 465, top, bottom, above, arc, slur), whole);
      if (!whole)
        continue;
      EXPECT_NEAR(arc.x0, 300, 4);
      EXPECT_NEAR(arc.x1, 460, 4);
      EXPECT_NEAR(arc.apexY, y - bulge, 2);
      EXPECT_EQ(arc.above, above);
    }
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

// A slur drawn over the top line from the first of four chords ends at the
// chord it reaches; one reaching only the next chord is not a slur over
// several (the next-chord search has it).
TEST(CurveShapes, ALongSlurEndsAtTheFurthestChordItReaches)
{
  for (const auto& [last, found] : {std::pair{3, true}, std::pair{2, true}, std::pair{1, false}}) {
    SCOPED_TRACE(::testing::Message() << "slur to chord " << last);
    CurvePage d;
    const std::vector<ScoreChordColumn> chords = d.Chords({400, 500, 600, 700});
    d.Arc(chords[0].box.right - kSpace / 2, chords[size_t(last)].box.left + kSpace / 2, kTop - 16, 24);
    ASSERT_TRUE(d.Load());
    ArcPaths paths;
    ArcTrace arc;
    size_t end = 0;
    EXPECT_EQ(FindLongSlur(d.band, *d.geo, chords, 0, true, paths, arc, end), found);
    if (found) {
      EXPECT_EQ(end, size_t(last));
      EXPECT_TRUE(arc.above);
      EXPECT_NEAR(arc.apexY, kTop - 40, 3);
    }
    EXPECT_FALSE(FindLongSlur(d.band, *d.geo, chords, 0, false, paths, arc, end)) << "no slur below";
  }
}

// A swell drawn over four chords (a crescendo whose wide end meets a
// decrescendo's) traces as one arc bulging upward, from the first chord to
// the last; the hairpins found in the band hold it, so it is no slur. A
// slur over the same chords beside the swell is not held.
TEST(CurveShapes, ASwellsLegsAreNoSlur)
{
  CurvePage d;
  const std::vector<ScoreChordColumn> chords = d.Chords({400, 500, 600, 700});
  const int x0 = chords[0].box.right - kSpace / 2, x1 = chords[3].box.left + kSpace / 2, mid = (x0 + x1) / 2;
  d.OpenWedge(x0, kTop - 34, mid - x0 - 1, 0, 24);
  d.OpenWedge(mid + 1, kTop - 34, x1 - mid - 1, 24, 0);
  const std::vector<ScoreChordColumn> more = d.Chords({1000, 1100, 1200, 1300});
  d.Arc(more[0].box.right - kSpace / 2, more[3].box.left + kSpace / 2, kTop - 16, 24);
  ASSERT_TRUE(d.Load());
  std::vector<Rect16> boxes;
  for (const FoundHairpin& h : FindStaveHairpins(d.band, *d.geo))
    boxes.push_back(h.box);
  ASSERT_EQ(boxes.size(), 2u);
  CurveParams params;
  params.gapColumns = d.ctx.U();
  for (const auto& [list, onHairpins] : {std::pair{&chords, true}, std::pair{&more, false}}) {
    ArcPaths paths;
    ArcTrace arc;
    size_t end = 0;
    ASSERT_TRUE(FindLongSlur(d.band, *d.geo, *list, 0, true, paths, arc, end, params));
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(ArcOnHairpins(arc, boxes, kSpace / 4), onHairpins) << (*list)[0].box.left;
  }
}

// The halves of a slur cut by a system break: one from the last chord to
// the staff's end, one from the music's start (before the first chord) to
// the chord it reaches. An arc ending short of the staff's end is no first
// half.
TEST(CurveShapes, ASlurCutByASystemBreakIsFoundAsTwoHalves)
{
  CurvePage d;
  const std::vector<ScoreChordColumn> chords = d.Chords({400, 500, 600, 1500});
  d.Arc(250, chords[2].box.left + kSpace / 2, kTop - 16, 24);         // from the start to the third chord
  d.Arc(chords[3].box.right - kSpace / 2, 1698, kTop - 16, 24);       // from the last chord to the end
  ASSERT_TRUE(d.Load());
  ArcPaths paths;
  ArcTrace arc;
  size_t end = 0;
  ASSERT_TRUE(FindSlurFromStart(d.band, *d.geo, chords, 240, true, paths, arc, end));
  EXPECT_EQ(end, 2u);
  EXPECT_NEAR(arc.x0, 250, 3);
  EXPECT_TRUE(FindSlurToStaffEnd(d.band, *d.geo, chords, 3, true, paths, arc));
  EXPECT_NEAR(arc.x1, 1698, 3);
  EXPECT_FALSE(FindSlurToStaffEnd(d.band, *d.geo, chords, 2, true, paths, arc)) << "the third chord's slur ends before";
  EXPECT_FALSE(FindSlurToStaffEnd(d.band, *d.geo, chords, 3, false, paths, arc)) << "nothing below";
}

// Two legs apart at both ends and widening are one half of a hairpin cut by
// a system break: kept where the narrow end is at the staff's start (a
// crescendo going on) or the wide end leads to the staff's end (a
// decrescendo going on), not in mid-staff. Parallel legs are none.
TEST(CurveShapes, HairpinsOpenAtBothEndsCountAtTheStaffEdgesOnly)
{
  CurvePage d;
  d.OpenWedge(140, kTop + 160, 300, 14, 40);   // crescendo from the staff's start
  d.OpenWedge(700, kTop + 160, 300, 14, 40);   // the same in mid-staff
  d.OpenWedge(1390, kTop + 160, 300, 40, 14);  // decrescendo to the staff's end
  d.page.Line(1100, kTop + 150, 1300, kTop + 150, 2);  // parallel legs
  d.page.Line(1100, kTop + 170, 1300, kTop + 170, 2);
  StaffBand band;
  ASSERT_TRUE(d.Load(band));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  const std::vector<FoundHairpin> found = FindHairpins(band, geo, kTop + 100, band.Bottom());
  ASSERT_EQ(found.size(), 3u);
  const struct {
    int kind, left;
    bool atEdge;
  } want[] = {{kHairpinCrescendo, 140, true}, {kHairpinCrescendo, 700, false}, {kHairpinDecrescendo, 1390, true}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(found[i].cut);
    EXPECT_EQ(found[i].kind, want[i].kind);
    EXPECT_NEAR(found[i].box.left, want[i].left, 3);
    EXPECT_EQ(CutAtStaffEdge(found[i], geo), want[i].atEdge);
  }
}

// Fills the thread's spare tables of T with value, as an earlier stave's
// work leaves them for the next.
template <typename T>
void SoilSpareTables(T value)
{
  std::vector<ScratchBuffer<T>> tables(4);
  for (ScratchBuffer<T>& t : tables) {
    t.Resize(size_t(1) << 22);
    std::fill_n(t.data(), t.size(), value);
  }
}

// What a band and the arc traces over it give: every pixel, the counts of
// small windows, and the best path end and arc of each column window.
std::vector<int> BandAndTraces(CurvePage& d)
{
  StaffBand band;
  if (!d.Load(band))
    return {};
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  std::vector<int> seen;
  for (int y = band.Top(); y < band.Bottom(); ++y)
    for (int x = band.Left(); x < band.Right(); ++x) seen.push_back(band.Black(x, y) ? 1 : 0);
  for (int y = band.Top(); y < band.Bottom(); y += 5)
    for (int x = band.Left(); x < band.Right(); x += 7) seen.push_back(band.Count(x, y, x + 9, y + 6));
  ArcPaths paths;
  for (bool above : {true, false}) {
    const int top = above ? kTop - 120 : kTop + 95, bottom = above ? kTop - 20 : kTop + 140;
    for (int xb = 350; xb <= 800; xb += 50) {
      int x = 0, y = 0;
      ArcTrace arc;
      const bool traced = paths.Trace(band, geo, 295, xb, top, bottom, 4, ArcPaths::kAnyRun);
      const bool ended = traced && paths.BestEnd(xb - 3, xb, top, bottom, x, y);
      const bool arced = ended && paths.Arc(x, y, 4, above, arc);
      seen.insert(seen.end(), {traced, ended, x, y, arced, arc.x0, arc.x1, arc.apexY, arc.box.top, arc.box.bottom});
    }
  }
  return seen;
}

// Bands and traces write every cell they read: what earlier work left in
// the memory they reuse changes nothing.
TEST(CurveShapes, BandsAndTracesDoNotDependOnReusedMemory)
{
  CurvePage d;
  d.Arc(300, 700, kTop - 40, 60);          // over the staff
  d.Arc(300, 400, kTop + 110, -12);        // below it
  d.page.Fill(500, kTop + 118, 600, kTop + 128);
  SoilSpareTables<uint8_t>(0);
  SoilSpareTables<int8_t>(0);
  SoilSpareTables<int>(0);
  const std::vector<int> clean = BandAndTraces(d);
  ASSERT_FALSE(clean.empty());
  for (int soil : {0xff, 0x5a}) {
    SoilSpareTables<uint8_t>(uint8_t(soil));
    SoilSpareTables<int8_t>(int8_t(soil));
    SoilSpareTables<int>(int(uint32_t(soil) * 0x01010101u));
    EXPECT_EQ(BandAndTraces(d), clean) << "memory left holding " << soil;
  }
}

}  // namespace
