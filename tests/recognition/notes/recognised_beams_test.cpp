// Beam groups of recognised chords on an engraved page: the measure solver
// gives every group its beam records.
#include <gtest/gtest.h>

#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"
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
// are read a pixel or two off the beam.
TEST(RecognisedBeams, GroupsOfEngravedPagesGetBeamRecords)
{
  struct Case {
    const char* page;
    int beamedStems, groups;
  } cases[] = {{"single-staff-scales.300dpi.tif", 126, 32}, {"piano-arpeggios.300dpi.tif", 120, 30}};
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

}  // namespace
