// The boxes of recognised accidentals join the page's box list, which the
// stages after the notes (hairpins, page text) keep off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/page_bitmap.h"
#include "recognition/page/page_recognizer.h"
#include "score/score_header.h"
#include "support/test_paths.h"

namespace {

// The page text stage as the driver calls it, noting the page's box list.
class BoxListProbe : public PageTextStage {
 public:
  void PlacePageText(PageContext& ctx, ScoreHeaderBuffer*, ScoreBuffer*, const PageBitmap&) override
  {
    for (int i = 0; i < ctx.textCandidates.Count(); ++i) boxes.push_back(ctx.textCandidates.Entry(i));
    staffSpace = ctx.staveTable.count > 0 ? int(ctx.staveTable.records[0].staffSpace) : 0;
  }
  std::vector<Rect16> boxes;
  int staffSpace = 0;
};

TEST(PageBoxList, RecognisedAccidentalsAreListedForTheStagesAfterTheNotes)
{
  RecognitionJob job;
  std::string error;
  ASSERT_TRUE(JobForFiles({kvtest::FixturePath("pages/accidentals-after-barlines.300dpi.tif")}, job, error))
      << error;
  BoxListProbe probe;
  job.text = &probe;
  NoteRecognitionStage stage;
  ScopedRecognitionStageServices scope(stage);
  const RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  ASSERT_GT(probe.staffSpace, 0);
  // The page's accidentals, each box about a sign's size.
  EXPECT_GE(probe.boxes.size(), 4u);
  for (const Rect16& box : probe.boxes) {
    EXPECT_LT(box.right - box.left, 4 * probe.staffSpace);
    EXPECT_LT(box.bottom - box.top, 6 * probe.staffSpace);
  }
}

}  // namespace
