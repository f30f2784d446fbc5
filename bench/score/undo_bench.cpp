// Recording and undoing one staff edit (a scope-512 checkpoint: the staff
// before, the cursor set, the staff after) in scores of 8 to 64 pages. Only
// the edited staff is copied, so the time and memory per step stay flat as
// the score grows.
#include <benchmark/benchmark.h>

#include "editor/score_editor.h"
#include "editor/swap_files.h"
#include "bench/score/large_score.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/staff_stream.h"
#include "score/store_alloc.h"
#include "score/undo_log.h"

namespace {

void BM_RecordAndUndoStaffEdit(benchmark::State& state)
{
  const int pages = int(state.range(0));
  SwapFileServices swaps;
  ScopedScoreDocumentServices swapScope(swaps);
  auto header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  kvbench::BuildLargeScore(header.get(), score, pages, [](ScoreBuffer* s) {
    for (int r = 0; r < 50; ++r)
      CreateObjectAt(s, 0, 100 + r, 18, kKindClef);
  });
  if (!MakeInitialSnapshot(header.get())) {
    state.SkipWithError("no initial snapshot (temporary folder)");
    return;
  }
  CScoreEditor editor(header.get(), score);
  // A staff in the middle of the score.
  ClosePart(score, 0);
  SeekPart(score, 0, 0);
  SeekPage(score, 0, pages / 2);
  SeekSystem(score, 0, 3);
  SeekStaff(score, 0, 1);
  kv::BlockTable& table = kv::BlockTable::Global();
  size_t bytesBefore = table.LiveBytes();
  int64_t undone = 0;
  for (auto _ : state) {
    editor.BeginUndoStep(512);
    CreateObjectAt(score, 0, 500, 32, kKindBarl);
    editor.EndUndoStep(1);
    ScoreBuffer* after = nullptr;
    undone += ScoreUndo(header.get(), &after) != 0;
  }
  if (undone != int64_t(state.iterations()))
    state.SkipWithError("an undo was refused");
  state.counters["live_KiB_after"] = double(table.LiveBytes() - bytesBefore) / 1024.0;
  state.counters["peak_MiB"] = kvbench::PeakMemoryMiB();
  CloseScoreHeader(header.get());
}
BENCHMARK(BM_RecordAndUndoStaffEdit)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
