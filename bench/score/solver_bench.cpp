// Solving every measure of a large score: pages of 8 systems of 4 staves,
// each staff 10 measures of four quarter notes in 4/4 (the shape of the
// store benchmark's score, with chords in its measures). Reported per
// measure, over 8 to 64 pages, so that growth is seen to be linear.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/score/large_score.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_alloc.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"

namespace {

constexpr int kSystems = kvbench::kLargeScoreSystems;
constexpr int kStaves = kvbench::kLargeScoreStaves;
constexpr int kMeasures = 10;

void BuildScore(ScoreHeaderBuffer* header, ScoreBuffer* score, int pages)
{
  kvbench::BuildLargeScore(header, score, pages, [](ScoreBuffer* s) { kvbench::FillQuarterMeasures(s, kMeasures); });
}

// Solves every measure that a barline opens; the number solved.
int64_t SolveAll(ScoreBuffer* score, int pages)
{
  int64_t solved = 0;
  std::vector<int> barlines;
  if (SeekPart(score, 0, 0) < 0)
    return 0;
  for (int page = 0; page < pages; ++page) {
    SeekPage(score, 0, page);
    for (int system = 0; system < kSystems; ++system) {
      SeekSystem(score, 0, system);
      for (int staff = 0; staff < kStaves; ++staff) {
        SeekStaff(score, 0, staff);
        barlines.clear();
        uint8_t* block = CursorBlock(score, 0, kLevelStaff);
        if (!block)
          continue;
        const uint8_t* stream = StaffHeadView(block).Stream();
        const int last = StaffHeadView(block).Last();
        for (int off = 0; off < last && stream[off + 4]; off += stream[off + 4])
          if (GetObjectType(stream + off) == kKindBarl)
            barlines.push_back(off);
        for (int off : barlines) solved += SolveMeasure(score, 0, off);
      }
      CloseStaff(score, 0);
    }
    CloseSystem(score, 0);
  }
  ClosePage(score, 0);
  return solved;
}

void BM_SolveEveryMeasure(benchmark::State& state)
{
  const int pages = int(state.range(0));
  auto header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  BuildScore(header.get(), score, pages);
  ResetCursor(score, 0);
  int64_t measures = 0;
  for (auto _ : state) measures = SolveAll(score, pages);
  state.counters["measures"] = double(measures);
  state.counters["per_measure"] =
      benchmark::Counter(double(measures), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SolveEveryMeasure)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
