// What Text Recognition adds to a page: the whole recognition of an engraved
// page with title, tempo word and lyrics into a score, without and with the
// page text stage (Tesseract, one thread). The engine is set up once before
// the timed runs, as the program keeps it from page to page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/text/page_text_stage.h"
#include "recognition/text/text_recognizer.h"
#include "score/score_header.h"
#include "support/test_paths.h"

namespace {

const char* const kPages[] = {"lyrics-and-title.300dpi.tif", "sparse-hymn.300dpi.tif"};

void BM_RecognizePage(benchmark::State& state)
{
  setenv("OMP_THREAD_LIMIT", "1", 1);
  const bool withText = state.range(1) != 0;
  RecognitionJob job;
  std::string error;
  if (!JobForFiles({kvtest::FixturePath(std::string("pages/") + kPages[state.range(0)])}, job, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  TextRecognition().Reset();
  RecognizedPageText text(0);
  if (withText)
    job.text = &text;
  NoteRecognitionStage stage;
  ScopedRecognitionStageServices scope(stage);
  // One run outside the timing: the engine loads its language data.
  RecognitionResult warm = RecognizePagesIntoNewScore(job);
  for (auto _ : state) {
    RecognitionResult result = RecognizePagesIntoNewScore(job);
    benchmark::DoNotOptimize(result.header);
  }
  state.SetLabel(std::string(kPages[state.range(0)]) + (withText ? " with text" : " without text"));
  TextRecognition().Reset();
}
BENCHMARK(BM_RecognizePage)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
