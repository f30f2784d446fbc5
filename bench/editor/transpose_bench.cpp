// Transposing scores of dense pages (six four-staff systems of 25 chords a
// staff, 600 chords a page), 8 to 64 pages, up and back down a major second
// each iteration; the time should grow linearly with the notes.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "editor/score_editor.h"
#include "editor/transposer.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"

namespace {

void TransposePages(benchmark::State& state)
{
  kvtest::ScoreBuilder b = kvtest::BuildDensePages(int(state.range(0)));
  CScoreEditor editor(b.Header(), b.Score());
  ScopedCurrentScore current(b.Header());
  GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
  int staves = 0;
  for (auto _ : state) {
    for (int halfSteps : {2, -2}) {
      CTransposer transposer(editor, 0, -1, -1, -1, -1, false, true, CTransposer::kKeepIntervals);
      transposer.TransposeByPitch(halfSteps, 0, 0);
      if (transposer.Failed())
        state.SkipWithError("transposition failed");
      staves = transposer.CountStaves();
    }
  }
  state.counters["staves"] = staves;
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * 600 * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(TransposePages)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
