// Signs after a barline on the key-change page: naturals count only when
// they cancel more than half of the key in force, of its own kind; the new
// key and meter follow them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/score_writer.h"
#include "recognition/symbols/clef_changes.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/measure_signs.h"
#include "recognition/symbols/profiles.h"
#include "recognition/symbols/time_signatures.h"
#include "support/test_paths.h"

namespace {

// A page's structure, its staves and barlines found.
class StructuredPage : public ::testing::Test {
 protected:
  void Load(const char* file, int staves)
  {
    kv::ImagingErrorList errors;
    auto image = kv::LoadImagePage(kvtest::FixturePath(file), 1, errors);
    ASSERT_TRUE(image.has_value());
    ASSERT_NE(RecognizePageStructure(ctx, PageBitmapFromDib(image->Dib())), 0);
    ASSERT_NE(RepairStaveSamples(ctx), 0);
    ASSERT_EQ(ctx.staveTable.count, staves);
    work.assign(3 * 4000, 0);
  }
  const StaveRecord& Stave(int k) const { return ctx.staveTable.records[size_t(k)]; }
  PageContext ctx;
  std::vector<int16_t> work;
};

class KeyChangePage : public StructuredPage {
 protected:
  void SetUp() override { Load("pages/key-time-changes.300dpi.tif", 4); }
  // The right (or left) edge of the first barline at or right of x on
  // stave k.
  int BarlineAt(int k, int x, bool leftEdge = false) const
  {
    const BarlineBlock& bars = ctx.barlineTable.block[size_t(k)];
    for (int j = 1; j <= bars.Count(); ++j)
      if (bars[j].x1 >= x)
        return leftEdge ? bars[j].x0 : bars[j].x1;
    return -1;
  }
  // The signs after the barline at or right of near on a treble stave,
  // with previousKey in force; key and time as wanted.
  MeasureStartSigns ExpectSigns(int stave, int near, int previousKey, int key, int time)
  {
    SCOPED_TRACE(stave);
    MeasureStartSigns signs;
    const int x = BarlineAt(stave, near);
    EXPECT_GT(x, 0);
    EXPECT_TRUE(RecognizeMeasureStartSigns(ctx, Stave(stave), x, kClefTreble, previousKey, signs, work));
    EXPECT_EQ(signs.key, key);
    EXPECT_EQ(signs.time, time);
    return signs;
  }
};

// The third stave cancels its two sharps at the barline near 884.
TEST_F(KeyChangePage, NaturalsCountWhenTheyCancelMoreThanHalfTheKey)
{
  const int x = BarlineAt(2, 880);
  ASSERT_GT(x, 0);
  struct Case {
    int previousKey, want;
  } cases[] = {
      {2 | kKeySharps, 2},
      {3 | kKeySharps, 3},  // two of three naturals are enough
      {4 | kKeySharps, 0},  // two of four are not
      {2 | kKeyFlats, 0},   // naturals of the other kind's places
      {0, 0},               // nothing to cancel
  };
  for (const Case& c : cases) {
    Rect16 box = MakeRect16(x, 0, x, 0);
    EXPECT_EQ(RecognizeCancellingNaturals(ctx, Stave(2), kClefTreble, c.previousKey, box, work), c.want)
        << std::hex << c.previousKey;
    if (c.want == 0)
      EXPECT_EQ(box.right, x);
    else
      EXPECT_GT(box.right, x + 20);
  }
}

TEST_F(KeyChangePage, NaturalsThenTheNewKeyAndMeter)
{
  struct Case {
    int stave, near, previousKey, key, time;
  } cases[] = {
      {0, 1480, 1 | kKeySharps, 1 | kKeyFlats, 3 * 256 + 4},
      {1, 1025, 1 | kKeyFlats, 2 | kKeySharps, 6 * 256 + 8},
      {3, 1368, 4 | kKeySharps, 4 | kKeyFlats, 4},  // four naturals set tightly, then common time
  };
  for (const Case& c : cases) {
    const MeasureStartSigns signs = ExpectSigns(c.stave, c.near, c.previousKey, c.key, c.time);
    EXPECT_GT(signs.slot[8].left, signs.slot[c.key & 0xff].left);
  }
  // Without naturals a key is a change only when it adds accidentals of
  // the key's kind: after the first stave's new flat nothing more is read.
  MeasureStartSigns signs;
  const int x = BarlineAt(0, 1480);
  RecognizeMeasureStartSigns(ctx, Stave(0), x, kClefTreble, 2 | kKeyFlats, signs, work);
  EXPECT_EQ(signs.key, 0);
}

// The 3/8 after the barline near 1715 on the third stave: its 3 and 8 meet
// in thin strokes that leave a stray dot of ink in the gap of their column
// profile; the digit box spans both halves all the same. Searched from the
// barline before, it lies past the next barline and is not read there.
TEST_F(KeyChangePage, MeterIsReadAtItsOwnBarlineOnly)
{
  const int before = BarlineAt(2, 1585), own = BarlineAt(2, 1710);
  ASSERT_GT(before, 0);
  ASSERT_GT(own, before);
  const int next = BarlineAt(2, own + 1, true);
  ASSERT_GT(next, own);
  MeasureStartSigns signs;
  ASSERT_TRUE(RecognizeMeasureStartSigns(ctx, Stave(2), own, kClefTreble, 0, signs, work, next));
  EXPECT_EQ(signs.time, 3 * 256 + 8);
  EXPECT_GT(signs.slot[8].right - signs.slot[8].left, 25);  // both halves of the 8
  EXPECT_LT(signs.slot[8].right, next);
  EXPECT_FALSE(
      RecognizeMeasureStartSigns(ctx, Stave(2), before, kClefTreble, 0, signs, work, BarlineAt(2, own, true)));
  EXPECT_EQ(signs.time, 0);
}

// A meter stands close after its barline: searched from a staff height
// before it, inside the measure, the 3/8 is the measure's ink, not a meter.
TEST_F(KeyChangePage, MeterFarFromWhereTheSearchStartsIsNotRead)
{
  const int own = BarlineAt(2, 1710);
  ASSERT_GT(own, 0);
  const int height = Stave(2).samples[0].y[4] - Stave(2).samples[0].y[0];
  MeasureStartSigns signs;
  RecognizeMeasureStartSigns(ctx, Stave(2), own - height, kClefTreble, 0, signs, work);
  EXPECT_EQ(signs.time, 0);
}

class SmallKeyChangePage : public KeyChangePage {
 protected:
  void SetUp() override { Load("pages/key-time-changes.150dpi.tif", 4); }
};

// At 150 dpi the thin strokes of an 8 are a pixel wide, and of four tight
// naturals the right stroke of one touches the left stroke of the next;
// the signs are read all the same.
TEST_F(SmallKeyChangePage, SignsOfOnePixelStrokesAreRead)
{
  struct Case {
    int stave, near, previousKey, key, time;
  } cases[] = {
      {1, 515, 1 | kKeyFlats, 2 | kKeySharps, 6 * 256 + 8},
      {2, 855, 2 | kKeyFlats, 0, 3 * 256 + 8},
      {3, 685, 4 | kKeySharps, 4 | kKeyFlats, kTimeCommon},
  };
  for (const Case& c : cases) ExpectSigns(c.stave, c.near, c.previousKey, c.key, c.time);
}

// Start-repeat dots between a barline and a new key: the dots are no ink
// crowding the key, so the key and the meter after it are read, clean and
// with salt-and-pepper noise.
TEST_F(StructuredPage, KeyAndMeterAfterRepeatDotsAreRead)
{
  struct Case {
    int stave, near, previousKey, key, time;
  } cases[] = {
      {0, 1425, 1 | kKeySharps, 4 | kKeySharps, 3 * 256 + 8},  // .|: then four sharps
      {1, 1050, 4 | kKeySharps, 2 | kKeyFlats, 2 * 256 + 4},   // .|: then naturals, two flats
  };
  for (const char* file : {"pages/repeat-key-meter.300dpi.tif", "pages/repeat-key-meter.300dpi.noise.tif"}) {
    SCOPED_TRACE(file);
    Load(file, 2);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.stave);
      const BarlineBlock& bars = ctx.barlineTable.block[size_t(c.stave)];
      int x = -1;
      for (int j = 1; j <= bars.Count() && x < 0; ++j)
        if (bars[j].x1 >= c.near)
          x = bars[j].x1;
      ASSERT_GT(x, 0);
      MeasureStartSigns signs;
      EXPECT_TRUE(RecognizeMeasureStartSigns(ctx, Stave(c.stave), x, kClefTreble, c.previousKey, signs, work));
      EXPECT_EQ(signs.key, c.key);
      EXPECT_EQ(signs.time, c.time);
    }
    ctx = PageContext{};
  }
}

class ClefChangePage : public StructuredPage {
 protected:
  void SetUp() override { Load("pages/clefs-and-strokes.300dpi.tif", 1); }
};

// The curls of the small alto clef before the barline near 2153 read like a
// 3 over an 8; standing a unit right of the clef's thin stroke, they are no
// time signature, whether searched from its thick stroke (x 2087, the
// column a stroke taken for a barline leaves) or from the thin one.
TEST_F(ClefChangePage, CurlsOfAnAltoClefAreNoTimeSignature)
{
  for (int x : {2087, 2100}) {
    SCOPED_TRACE(x);
    const symbolprofiles::Lines l = symbolprofiles::LinesAt(Stave(0), x);
    Rect16 box = MakeRect16(x, l.y[0], x, l.y[4]);
    EXPECT_EQ(RecognizeTimeSignature(ctx, Stave(0), box, work), 0);
    MeasureStartSigns signs;
    EXPECT_FALSE(RecognizeMeasureStartSigns(ctx, Stave(0), x, kClefTreble, 0, signs, work));
  }
}

// Over the measures that end with them (up to the real barlines near 628,
// 1225 and 2153), the small alto clefs are found as alto clef changes; the
// measures with a bass or a treble clef change hold no C clef.
TEST_F(ClefChangePage, SmallAltoClefsAreClefChanges)
{
  struct Case {
    int left, right, code, x;
  } cases[] = {
      {444, 624, kClefChangeFlag | kClefAlto, 566},
      {1067, 1222, kClefChangeFlag | kClefAlto, 1164},
      {1979, 2150, kClefChangeFlag | kClefAlto, 2091},
      {632, 786, kClefChangeBass, 730},
      {921, 1059, kClefChangeTreble, 1005},
  };
  const StaveRecord& stave = Stave(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    const Rect16 region = MakeRect16(c.left, stave.samples[0].y[0] - 40, c.right, stave.samples[0].y[4] + 40);
    std::vector<FoundClefChange> found;
    RecognizeClefChanges(ctx, stave, region, nullptr, work, &found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, c.code);
    EXPECT_NEAR(found[0].box.left, c.x, 6);
  }
}

// Before the half note of measure 5 (barline near 617), the flag of a grace
// eighth, the end of its slur and the half note's stem and head make a
// column profile like a bass clef's; the stem standing across the staff
// marks it as no clef.
class GracePage : public StructuredPage {
 protected:
  void SetUp() override { Load("pages/tuplets-and-graces.300dpi.tif", 2); }
};

TEST_F(GracePage, GraceNoteBeforeAHalfNoteIsNoClefChange)
{
  const StaveRecord& stave = Stave(1);
  ASSERT_NEAR(stave.samples[0].y[0], 597, 4);
  const Rect16 region = MakeRect16(450, stave.samples[0].y[0] - 40, 612, stave.samples[0].y[4] + 40);
  std::vector<FoundClefChange> found;
  RecognizeClefChanges(ctx, stave, region, nullptr, work, &found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
