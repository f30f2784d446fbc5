// Cancel inside a page: the symbol, note and curve stages report their
// progress staff by staff and stop at the user's Cancel.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/progress.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "score/score_header.h"
#include "support/test_paths.h"

namespace {

// The note stage, counting the measures it recognises.
class CountingStage : public NoteRecognitionStage {
 public:
  int RecognizeMeasure(PageContext& ctx, ScoreBuffer* score, const MeasureRegion& region) override
  {
    ++measures;
    return NoteRecognitionStage::RecognizeMeasure(ctx, score, region);
  }
  int measures = 0;
};

// Presses Cancel at the n-th report of the measure pass (the bar inside its
// share of the page), and notes how many measures were recognised by then.
class CancelInMeasurePass : public kv::ProgressDisplay {
 public:
  CancelInMeasurePass(int at, const CountingStage& stage) : m_at(at), m_stage(stage) {}
  void ShowBar(int, int, int position) override { m_position = position; }
  bool Pump() override
  {
    if (cancelled)
      return false;
    ++pumps;
    if (m_position > kMeasuresProgressFrom && m_position <= kMeasuresProgressTo && ++m_reports == m_at) {
      cancelled = true;
      measuresAtCancel = m_stage.measures;
      return false;
    }
    return true;
  }
  bool cancelled = false;
  int measuresAtCancel = -1;
  int pumps = 0;

 private:
  int m_at;
  const CountingStage& m_stage;
  int m_position = 0;
  int m_reports = 0;
};

TEST(RecognitionCancel, CancelBetweenStavesStopsThePageAndLeavesNoScore)
{
  const auto file = kvtest::FixturePath("pages/multipage-suite.300dpi.tif");
  for (int at : {1, 4, 9}) {
    kv::ResetProgressState();
    CountingStage stage;
    ScopedRecognitionStageServices services(stage);
    CancelInMeasurePass display(at, stage);
    kv::ScopedProgressDisplay shown(display);
    RecognitionJob job;
    std::string error;
    ASSERT_TRUE(JobForFiles({file}, job, error)) << error;
    ASSERT_EQ(job.pages.size(), 3u);
    const RecognitionResult result = RecognizePagesIntoNewScore(job);
    ASSERT_TRUE(display.cancelled) << "cancel at report " << at;
    EXPECT_EQ(result.status, RecognitionStatus::Cancelled) << "cancel at report " << at;
    EXPECT_EQ(result.header, nullptr);
    // The staff in progress was the last: no measure was recognised after.
    EXPECT_EQ(stage.measures, display.measuresAtCancel) << "cancel at report " << at;
    EXPECT_FALSE(kv::CurrentProgressState().shown);
  }
  kv::ResetProgressState();
}

// When the curve pass is cancelled: never, at its first report (the one
// after the measure pass's last, both at the measure pass's end), or at the
// first report inside the pass's share of the page.
enum class CurveCancel { kNever, kFirstReport, kInsideThePass };

class CancelInCurvePass : public kv::ProgressDisplay {
 public:
  explicit CancelInCurvePass(CurveCancel when) : m_when(when) {}
  void ShowBar(int, int, int position) override { m_position = position; }
  bool Pump() override
  {
    const bool inPass = m_position >= kMeasuresProgressTo && m_position < kCurvesProgressTo;
    m_reports += inPass ? 1 : 0;
    if (!cancelled && m_when == CurveCancel::kFirstReport && inPass && m_reports == 2)
      cancelled = true;
    if (!cancelled && m_when == CurveCancel::kInsideThePass && inPass && m_position > kMeasuresProgressTo)
      cancelled = true;
    return !cancelled;
  }
  bool cancelled = false;

 private:
  CurveCancel m_when;
  int m_position = 0;
  int m_reports = 0;
};

// The curves a page's run inserted, with the curve pass cancelled when told.
int CurvesOfRun(const std::filesystem::path& file, CurveCancel when, RecognitionStatus& status, bool& cancelled)
{
  kv::ResetProgressState();
  CountingStage stage;
  ScopedRecognitionStageServices services(stage);
  CancelInCurvePass display(when);
  kv::ScopedProgressDisplay shown(display);
  RecognitionJob job;
  std::string error;
  if (!JobForFiles({file}, job, error))
    return -1;
  status = RecognizePagesIntoNewScore(job).status;
  cancelled = display.cancelled;
  kv::ResetProgressState();
  return stage.tiesInserted + stage.slursInserted + stage.hairpinsInserted;
}

TEST(RecognitionCancel, CancelInTheCurvePassStopsItAtTheNextStaff)
{
  const auto file = kvtest::FixturePath("pages/slurs-and-breaks.300dpi.tif");
  RecognitionStatus status{};
  bool cancelled = false;
  const int whole = CurvesOfRun(file, CurveCancel::kNever, status, cancelled);
  ASSERT_FALSE(cancelled);
  ASSERT_EQ(status, RecognitionStatus::Done);
  // A cancel at the pass's first report comes once the first staff is
  // read: its curves are in; those of the staves after it are not looked
  // for.
  for (CurveCancel when : {CurveCancel::kFirstReport, CurveCancel::kInsideThePass}) {
    const int stopped = CurvesOfRun(file, when, status, cancelled);
    ASSERT_TRUE(cancelled) << int(when);
    EXPECT_EQ(status, RecognitionStatus::Cancelled) << int(when);
    EXPECT_GT(stopped, 0) << int(when);
    EXPECT_LT(stopped, whole) << int(when);
  }
}

// Headless, nothing is shown and nothing is cancelled: the three pages are
// recognised whole.
TEST(RecognitionCancel, WithoutADisplayEveryPageIsRecognised)
{
  kv::ResetProgressState();
  RecognitionResult result;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath("pages/multipage-suite.300dpi.tif")}, result, error))
      << error;
  EXPECT_EQ(result.pages, 3);
}

}  // namespace
