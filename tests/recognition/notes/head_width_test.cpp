// The filled heads' width read from the stems of a stave, and the chord
// parameters it gives: narrow heads of an old cut narrow the windows, heads
// of the usual widths leave them as they are. Half-note rings of a font's
// own width are read at the width they show.
#include <gtest/gtest.h>

#include <cmath>

#include "recognition/notes/head_width.h"
#include "recognition/notes/note_stage.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"

namespace {

constexpr int kSpace = 20;
constexpr int kTop = 300;  // top staff line

// An oval head: half axes along its length and across it, in spaces, its
// length turned from the horizontal by degrees.
struct Oval {
  double along, across, degrees;
  // The width of its box, in spaces.
  double Width() const
  {
    const double t = degrees * M_PI / 180;
    return 2 * std::sqrt(along * along * std::cos(t) * std::cos(t) + across * across * std::sin(t) * std::sin(t));
  }
};

// A stave of quarter notes on rising stems, their filled oval heads on the
// lines and spaces of the staff.
struct HeadPage {
  HeadPage(int notes, const Oval& oval) : page(1800, 800)
  {
    staff = pagetest::DrawStaff(page, 100, 1700, kTop, kSpace, 2);
    pagetest::DrawBarline(page, staff, staff, 1699, 3);
    const double a = oval.along * kSpace, b = oval.across * kSpace, t = oval.degrees * M_PI / 180;
    const double halfWidth = oval.Width() * kSpace / 2;
    for (int n = 0; n < notes; ++n) {
      const double cx = 200 + n * 70, cy = kTop + kSpace * 4 - (n % 7) * kSpace / 2.0;
      for (int y = int(cy) - kSpace; y <= int(cy) + kSpace; ++y)
        for (int x = int(cx) - kSpace; x <= int(cx) + kSpace; ++x) {
          const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
          const double u = dx * std::cos(t) - dy * std::sin(t), v = dx * std::sin(t) + dy * std::cos(t);
          if (u * u / (a * a) + v * v / (b * b) <= 1.0)
            page.SetBlack(x, y);
        }
      // The stem covers the head's side, as an engraver joins them.
      const int stemRight = int(std::lround(cx + 0.85 * halfWidth));
      page.Fill(stemRight - 3, int(cy - 3.5 * kSpace), stemRight, int(cy));
    }
  }
  // A page of half notes: rings of the oval with a hole of the inner one.
  HeadPage(int notes, const Oval& oval, const Oval& hole) : page(1800, 800)
  {
    staff = pagetest::DrawStaff(page, 100, 1700, kTop, kSpace, 2);
    pagetest::DrawBarline(page, staff, staff, 1699, 3);
    for (int n = 0; n < notes; ++n) {
      const double cx = 200 + n * 70, cy = kTop + kSpace * 4 - (n % 7) * kSpace / 2.0;
      for (int y = int(cy) - kSpace; y <= int(cy) + kSpace; ++y)
        for (int x = int(cx) - kSpace; x <= int(cx) + kSpace; ++x)
          if (Inside(oval, x + 0.5 - cx, y + 0.5 - cy) && !Inside(hole, x + 0.5 - cx, y + 0.5 - cy))
            page.SetBlack(x, y);
      const int stemRight = int(std::lround(cx + 0.85 * oval.Width() * kSpace / 2));
      page.Fill(stemRight - 3, int(cy - 3.5 * kSpace), stemRight, int(cy));
      steps.push_back(kBottomLineStep + n % 7);
    }
  }
  static bool Inside(const Oval& o, double dx, double dy)
  {
    const double a = o.along * kSpace, b = o.across * kSpace, t = o.degrees * M_PI / 180;
    const double u = dx * std::cos(t) - dy * std::sin(t), v = dx * std::sin(t) + dy * std::cos(t);
    return u * u / (a * a) + v * v / (b * b) <= 1.0;
  }
  bool Read()
  {
    if (!RecognizePageStructure(ctx, page.View()) || ctx.staveTable.count != 1)
      return false;
    LoadStaveBand(ctx, 0, band);
    return true;
  }
  StaveGeometry Geometry() const { return StaveGeometry(ctx.staveTable.records[0]); }
  std::vector<StrokeCandidate> Strokes() const
  {
    const StaveRecord& stave = ctx.staveTable.records[0];
    return CollectStrokeCandidates(band, Geometry(), stave.xLeft, stave.xRight, {});
  }
  // The width the stave's strokes show, in spaces; -1 when the page is not read.
  double Measure()
  {
    if (!Read())
      return -1.0;
    return MeasureHeadWidth(band, Geometry(), Strokes());
  }

  std::vector<int> steps;  // of the rings, left to right
  StaffBand band;

  pagetest::TestPage page;
  pagetest::DrawnStaff staff;
  PageContext ctx;
};

TEST(HeadWidth, NarrowSteepHeadsNarrowTheChordParametersAndUsualOnesDoNot)
{
  const ChordParams usual;
  struct Case {
    Oval oval;
    bool narrows;
  };
  const Case cases[] = {
      {{0.68, 0.45, 20}, false},  // the usual head
      {{0.64, 0.45, 20}, false},  // a little narrower, as some engravers cut it
      {{0.66, 0.36, 50}, true},   // an old cut: narrow and steep
      {{0.55, 0.38, 40}, true},
  };
  for (const Case& c : cases) {
    HeadPage p(18, c.oval);
    const double measured = p.Measure();
    ASSERT_GT(measured, 0.0) << c.oval.Width();
    EXPECT_LE(measured, c.oval.Width() + 0.1) << c.oval.Width();
    EXPECT_EQ(ParamsForHeadWidth(usual, measured).headWidth < usual.headWidth, c.narrows)
        << "oval " << c.oval.Width() << " wide measured " << measured;
  }
}

TEST(HeadWidth, AStaveWithFewStemsMeasuresNothing)
{
  HeadPage p(5, {0.66, 0.36, 50});
  EXPECT_EQ(p.Measure(), 0.0);
}

TEST(HeadWidth, OnlyClearlyNarrowHeadsChangeTheChordParameters)
{
  const ChordParams usual;
  struct Case {
    double measured;
    bool narrows;
  };
  for (const Case& c : {Case{0.0, false}, Case{1.3, false}, Case{1.12, false}, Case{1.45, false}, Case{1.0, true},
                        Case{0.9, true}}) {
    const ChordParams p = ParamsForHeadWidth(usual, c.measured);
    if (c.narrows) {
      EXPECT_NEAR(p.headWidth, c.measured, 1e-9) << c.measured;
      EXPECT_NEAR(p.hollowWidth / p.headWidth, usual.hollowWidth / usual.headWidth, 1e-9) << c.measured;
    } else {
      EXPECT_EQ(p.headWidth, usual.headWidth) << c.measured;
      EXPECT_EQ(p.hollowWidth, usual.hollowWidth) << c.measured;
    }
  }
}

}  // namespace

namespace {

TEST(HeadWidth, RingsAFewPixelsNarrowerThanTheWindowAreHalfNotesAndBowlsAreNot)
{
  struct Case {
    Oval ring, hole;
    bool found;
  };
  const Case cases[] = {
      {{0.68, 0.45, 20}, {0.45, 0.22, 30}, true},   // the usual ring
      {{0.6, 0.42, 20}, {0.45, 0.2, 40}, true},     // a modern font's: narrower, a slanted slit
      {{0.42, 0.36, 10}, {0.26, 0.18, 30}, false},  // as narrow as a flat's bowl
  };
  for (const Case& c : cases) {
    HeadPage p(7, c.ring, c.hole);
    ASSERT_TRUE(p.Read());
    const StaveGeometry geo = p.Geometry();
    std::vector<StrokeCandidate> strokes = p.Strokes();
    std::erase_if(strokes, [](const StrokeCandidate& s) { return s.left > 1600; });  // the barline
    ASSERT_EQ(strokes.size(), p.steps.size());
    for (size_t i = 0; i < strokes.size(); ++i)
      EXPECT_EQ(IsHollowHeadAt(p.band, geo, strokes[i], false, p.steps[i], {}), c.found)
          << "ring " << c.ring.Width() << " wide at step " << p.steps[i];
  }
}

}  // namespace
