// The symbol driver hands every measure the obstacles around its staff: on
// the chord-diagram page each staff has the four fret diagrams above it as
// grid boxes; pages without diagrams have none.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "recognition/page/engraved_truth.h"
#include "recognition/page/page_recognizer.h"
#include "recognition/symbols/page_symbols.h"
#include "score/score_header.h"
#include "support/test_paths.h"

namespace {

// Records, per staff, the obstacles its measures are handed. Without the
// note stage no notes are written, so the obstacles are the grid boxes
// alone.
class ObstacleRecorder : public PageSymbolStage {
 public:
  int RecognizeMeasure(PageContext& ctx, ScoreBuffer*, const MeasureRegion& region) override
  {
    std::vector<Rect16> boxes;
    for (int i = 0; i < Obstacles().Count(); ++i) boxes.push_back(Obstacles().Entry(i));
    obstacles[region.stave] = boxes;
    staves[region.stave] = ctx.staveTable.records[size_t(region.stave)];
    return 1;
  }
  std::map<int, std::vector<Rect16>> obstacles;
  std::map<int, StaveRecord> staves;
};

void Recognise(const char* image, ObstacleRecorder& stage)
{
  ScopedRecognitionStageServices scope(stage);
  RecognitionJob job;
  job.pages.push_back({kvtest::FixturePath(std::string("pages/") + image), 1});
  ASSERT_EQ(RecognizePagesIntoNewScore(job).status, RecognitionStatus::Done);
}

TEST(StaffObstacles, FretDiagramsAboveEveryStaffBecomeGridBoxes)
{
  ObstacleRecorder stage;
  ASSERT_NO_FATAL_FAILURE(Recognise("chord-diagrams.300dpi.tif", stage));
  ASSERT_EQ(stage.staves.size(), 3u);
  for (const auto& [k, boxes] : stage.obstacles) {
    SCOPED_TRACE(k);
    const StaveRecord& stave = stage.staves[k];
    const int s = stave.staffSpace;
    ASSERT_EQ(boxes.size(), 4u);  // one diagram per measure
    int previousRight = -1;
    for (const Rect16& b : boxes) {
      EXPECT_GT(b.left, previousRight);
      previousRight = b.right;
      // Six strings about 0.8 spaces apart; stretched up over the margin,
      // ending above the staff's top line.
      EXPECT_GE(b.right - b.left, 3 * s);
      EXPECT_LE(b.right - b.left, 6 * s);
      EXPECT_LT(b.bottom, stave.samples[0].y[0]);
      EXPECT_GT(b.bottom, stave.samples[0].y[0] - 4 * s);
    }
  }
}

TEST(StaffObstacles, PagesWithoutDiagramsHaveNoGridBoxes)
{
  for (const char* image :
       {"piano-arpeggios.300dpi.tif", "voices-over-piano.300dpi.tif", "dense-etude.300dpi.tif",
        "string-quartet.300dpi.tif", "rest-values.300dpi.tif"}) {
    SCOPED_TRACE(image);
    ObstacleRecorder stage;
    ASSERT_NO_FATAL_FAILURE(Recognise(image, stage));
    ASSERT_FALSE(stage.obstacles.empty());
    for (const auto& [k, boxes] : stage.obstacles) EXPECT_TRUE(boxes.empty()) << "stave " << k;
  }
}

}  // namespace
