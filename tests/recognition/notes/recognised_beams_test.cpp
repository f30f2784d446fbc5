// Beam groups of recognised chords on an engraved page: the measure solver
// gives every group its beam records.
#include <gtest/gtest.h>

#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognised_beams.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "score_records.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"

namespace fs = std::filesystem;

namespace {

struct BeamCounts {
  int groups = 0;        // "beam" records
  int continuations = 0; // "bea~" records
  int beamedStems = 0;   // stems flagged beamed
};

BeamCounts CountBeams(ScoreBuffer* score)
{
  BeamCounts n;
  ForEachStaffRecord(score, [&](const StaffRecords& r, int off) {
    const int kind = r.KindAt(off);
    n.groups += kind == kKindBeam;
    n.continuations += kind == kKindBeamCont;
    if (const uint8_t* stem = r.AtKind(off, kKindStem, ConstStemRecordView::kSize))
      n.beamedStems += (stem[ConstStemRecordView::kFlags] & chord::kStemBeamed) != 0;
  });
  return n;
}

// Every group gets one "beam" record on its first stem and a "bea~" on each
// further stem. single-staff-scales: 126 beamed eighths in 32 groups (two per
// full measure, a four and a two in measure 4). piano-arpeggios: fifteen
// measures of two groups of four eighths on sloping beams, whose stem ends
// are read a pixel or two off the beam. wide-beamed-pairs: 19 pairs, most of
// them some fifteen spaces wide, beside a line of unbeamed eighths as far
// apart.
TEST(RecognisedBeams, GroupsOfEngravedPagesGetBeamRecords)
{
  struct Case {
    const char* page;
    int beamedStems, groups;
  } cases[] = {{"single-staff-scales.300dpi.tif", 126, 32},
               {"piano-arpeggios.300dpi.tif", 120, 30},
               {"wide-beamed-pairs.300dpi.tif", 38, 19},
               {"wide-beamed-pairs.300dpi.noise.tif", 38, 19}};
  for (const Case& c : cases) {
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath("pages") / c.page}, result, error)) << error;
    ScopedCurrentScore current(result.header.get());
    const BeamCounts n = CountBeams(GetCurrentScore(result.header.get()));
    EXPECT_EQ(n.beamedStems, c.beamedStems) << c.page;
    EXPECT_EQ(n.groups, c.groups) << c.page;
    EXPECT_EQ(n.continuations, c.beamedStems - c.groups) << c.page;
  }
}

// Three stems up under one beam, the middle stem broken: a white gap
// inside the staff between its lower part and its upper part. The middle
// chord, read as a quarter between two chords the beam joins, becomes an
// eighth of their group; a quarter whose stem has no ink up to the beam, or
// whose stem points down, is left alone.
TEST(RecognisedBeams, ChordUnderABeamWithABrokenStemJoinsTheGroup)
{
  constexpr int kSpace = 20, kTop = 300, kBeam = kTop - 30;
  struct Case {
    const char* name;
    bool ink;       // the middle stem's upper part drawn
    bool up;        // the middle chord's stem direction
    int value;      // the middle chord's value as read
    int wantValue;  // after the join
    uint8_t wantLevels;
  } cases[] = {
      {"broken stem", true, true, kValueQuarter, kValueEighth, 0x11},
      {"no stem ink up to the beam", false, true, kValueQuarter, kValueQuarter, 0},
      {"stem down", true, false, kValueQuarter, kValueQuarter, 0},
  };
  for (const Case& c : cases) {
    pagetest::TestPage page(1200, 700);
    const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 1100, kTop, kSpace, 2);
    pagetest::DrawBarline(page, staff, staff, 1099, 3);
    const int xs[3] = {400, 450, 500};
    std::vector<RecognizedChord> chords;
    for (int k = 0; k < 3; ++k) {
      RecognizedChord& chord = chords.emplace_back();
      const int x = xs[k], head = kTop + 4 * kSpace + 20;  // a ledger line below
      chord.value = k == 1 ? c.value : kValueEighth;
      chord.up = k == 1 ? c.up : true;
      chord.heads.push_back({});
      page.Fill(x - 22, head - 8, x, head + 9);
      if (k != 1) {
        page.Fill(x, kBeam, x + 3, head);
        chord.stem = MakeRect16(x, kBeam, x + 3, head);
      } else {
        page.Fill(x, head - 80, x + 3, head);
        if (c.ink)
          page.Fill(x, kBeam, x + 3, head - 95);
        chord.stem = MakeRect16(x, head - 80, x + 3, head);
      }
      chord.box = chord.stem;
    }
    page.Fill(xs[0], kBeam, xs[2] + 3, kBeam + 9);
    PageContext ctx;
    ASSERT_TRUE(RecognizePageStructure(ctx, page.View())) << c.name;
    ASSERT_EQ(ctx.staveTable.count, 1) << c.name;
    StaffBand band;
    LoadStaveBand(ctx, 0, band);
    const StaveGeometry geo(ctx.staveTable.records[0]);
    std::vector<uint8_t> levels = LinkBeamedChords(band, geo, chords);
    ASSERT_EQ(levels[0], 0x01) << c.name;
    ASSERT_EQ(levels[2], 0x10) << c.name;
    JoinChordsUnderBeams(band, geo, chords, levels);
    EXPECT_EQ(chords[1].value, c.wantValue) << c.name;
    EXPECT_EQ(levels[1], c.wantLevels) << c.name;
    if (c.wantLevels) {
      EXPECT_LE(chords[1].stem.top, kBeam + 9) << c.name;
    }
  }
}

// Two stems down joined by a beam lying on a staff line, the beam cut where
// a worn line breaks: a narrow white cut on a column the direct ink test
// samples. The beam traced from a stem still links the two; a gap wider
// than a cut, or no beam at all, does not.
TEST(RecognisedBeams, ABeamCutByABrokenStaffLineStillLinksItsStems)
{
  constexpr int kSpace = 20, kTop = 300, kBeamBottom = kTop + 3 * kSpace + 5;
  struct Case {
    const char* name;
    int cutLeft, cutRight;  // white columns across the beam
    bool beam;
    uint8_t wantFirst, wantSecond;
  } cases[] = {
      {"narrow cut", 441, 443, true, 0x01, 0x10},
      {"wide gap", 437, 447, true, 0, 0},
      {"no beam", 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    pagetest::TestPage page(1200, 700);
    const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 1100, kTop, kSpace, 2);
    pagetest::DrawBarline(page, staff, staff, 1099, 3);
    const int xs[2] = {400, 460};
    std::vector<RecognizedChord> chords;
    for (int x : xs) {
      RecognizedChord& chord = chords.emplace_back();
      chord.value = kValueEighth;
      chord.up = false;
      chord.heads.push_back({});
      page.Fill(x + 3, kTop - 8, x + 25, kTop + 9);
      page.Fill(x, kTop, x + 3, kBeamBottom);
      chord.stem = MakeRect16(x, kTop, x + 3, kBeamBottom);
      chord.box = chord.stem;
    }
    if (c.beam) {
      page.Fill(xs[0], kBeamBottom - 9, xs[1] + 3, kBeamBottom);
      page.Fill(c.cutLeft, kBeamBottom - 9, c.cutRight, kBeamBottom, false);
    }
    PageContext ctx;
    ASSERT_TRUE(RecognizePageStructure(ctx, page.View())) << c.name;
    ASSERT_EQ(ctx.staveTable.count, 1) << c.name;
    StaffBand band;
    LoadStaveBand(ctx, 0, band);
    const std::vector<uint8_t> levels =
        LinkBeamedChords(band, StaveGeometry(ctx.staveTable.records[0]), chords);
    EXPECT_EQ(levels[0], c.wantFirst) << c.name;
    EXPECT_EQ(levels[1], c.wantSecond) << c.name;
  }
}

}  // namespace
