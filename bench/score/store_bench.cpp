// Building and walking a large score: 64 pages of 8 systems of 4 staves,
// filled record by record through the store's own insertion and stream code;
// numbering its measures and scanning a staff line through it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/score/large_score.h"
#include "score/cursors.h"
#include "score/score_session_core.h"
#include "score/staff_scanner.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"
#include "score/system_records.h"

namespace {

constexpr int kPages = 64;
constexpr int kSystems = kvbench::kLargeScoreSystems;
constexpr int kStaves = kvbench::kLargeScoreStaves;
constexpr int kRecords = 200;
// Every tenth record of a staff is a barline.
constexpr int kBarlineEvery = 10;

using kvbench::PeakMemoryMiB;

void BuildScore(ScoreHeaderBuffer* header, ScoreBuffer* score, int pages, int records)
{
  kvbench::BuildLargeScore(header, score, pages, [records](ScoreBuffer* s) {
    for (int r = 0; r < records; ++r) {
      const bool barline = r % kBarlineEvery == kBarlineEvery - 1;
      CreateObjectAt(s, 0, 100 + r, barline ? 32 : 18, barline ? kKindBarl : kKindClef);
    }
  });
}

int64_t WalkScore(ScoreBuffer* score)
{
  int64_t records = 0;
  ClosePart(score, 3);
  while (SeekPart(score, 3, kNextIndex)) {
    ClosePage(score, 3);
    while (SeekPage(score, 3, kNextIndex)) {
      CloseSystem(score, 3);
      while (SeekSystem(score, 3, kNextIndex)) {
        CloseStaff(score, 3);
        while (SeekStaff(score, 3, kNextIndex)) {
          for (uint8_t* r = FirstObject(score, 3); r; r = NextObject(score, 3)) ++records;
        }
      }
    }
  }
  return records;
}

// Records per staff as the argument: the cost per record stays flat when
// records arrive in x order.
void BM_BuildLargeScore(benchmark::State& state)
{
  const int records = int(state.range(0));
  for (auto _ : state) {
    auto header = AllocScoreHeader();
    ScopedCurrentScore current(header.get());
    ScoreBuffer* score = InitScore(header.get());
    BuildScore(header.get(), score, kPages, records);
    benchmark::DoNotOptimize(score);
  }
  const double total = double(kPages) * kSystems * kStaves * records;
  state.counters["per_record"] =
      benchmark::Counter(total, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(BM_BuildLargeScore)->Arg(50)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_WalkLargeScore(benchmark::State& state)
{
  auto header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  BuildScore(header.get(), score, kPages, kRecords);
  int64_t records = 0;
  for (auto _ : state) benchmark::DoNotOptimize(records = WalkScore(score));
  state.counters["records"] = double(records);
  state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(BM_WalkLargeScore)->Unit(benchmark::kMillisecond);

// Measure numbering of the part, and a scan of one staff line through every
// system (the key in force past the last measure), over 8 to 64 pages; the
// time per system stays flat.
template <typename Run>
void PerSystem(benchmark::State& state, Run run)
{
  const int pages = int(state.range(0));
  auto header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  BuildScore(header.get(), score, pages, kRecords);
  ScoreSessionCore session(header.get(), score);
  for (auto _ : state) benchmark::DoNotOptimize(run(session));
  state.counters["per_system"] = benchmark::Counter(
      double(pages) * kSystems, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SyncSystemRecords(benchmark::State& state)
{
  PerSystem(state, [](ScoreSessionCore& session) { return SyncSystemRecords(session.m_pScore, 0); });
}
BENCHMARK(BM_SyncSystemRecords)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_StaffLineScan(benchmark::State& state)
{
  PerSystem(state, [](ScoreSessionCore& session) {
    ResetCursor(session.m_pScore, 1);
    SeekPart(session.m_pScore, 1, 0);
    return CStaffScanner(&session, 1).FindKeySigInForce(1 << 30, 0);
  });
}
BENCHMARK(BM_StaffLineScan)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
