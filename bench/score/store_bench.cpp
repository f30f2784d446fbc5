// Building and walking a large score: 64 pages of 8 systems of 4 staves,
// 200 records per staff, through the store's own insertion and stream code.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "score/cursors.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"

namespace {

constexpr int kPages = 64;
constexpr int kSystems = 8;
constexpr int kStaves = 4;
constexpr int kRecords = 200;

double PeakMemoryMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void BuildScore(ScoreHeaderBuffer* header, ScoreBuffer* score)
{
  LoadDefaultStaffTypeTable(ScoreView(score).StaffTypes(), 0, 0);
  LevelDescriptor(ScoreView(score).Descriptor()).SetAll(kDefaultPageDescriptor);
  InsertPart(header, score, 0, "Strings", "Str");
  uint8_t* list = PartView(CursorBlock(score, 0, kLevelPart)).DefaultStaffList();
  LoadDefaultStaffList(list, 1, 0);
  StaffList(list).Append(2, true);
  StaffList(list).Append(3, true);
  for (int page = 0; page < kPages; ++page) {
    InsertPage(header, score, page == 0 ? 0 : 1);
    for (int system = 0; system < kSystems; ++system) {
      InsertSystem(header, score, system == 0 ? 0 : 1, Rect16{0, 0, 2400, 400});
      BuildStavesFromStaffList(score);
      for (int staff = 0; staff < kStaves; ++staff) {
        SeekStaff(score, 0, staff);
        for (int r = 0; r < kRecords; ++r) CreateObjectAt(score, 0, 100 + 10 * r, 18, kKindClef);
      }
      CloseStaff(score, 0);
    }
    CloseSystem(score, 0);
  }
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

void BM_BuildLargeScore(benchmark::State& state)
{
  for (auto _ : state) {
    auto header = AllocScoreHeader();
    ScopedCurrentScore current(header.get());
    ScoreBuffer* score = InitScore(header.get());
    BuildScore(header.get(), score);
    benchmark::DoNotOptimize(score);
  }
  state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(BM_BuildLargeScore)->Unit(benchmark::kMillisecond);

void BM_WalkLargeScore(benchmark::State& state)
{
  auto header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  BuildScore(header.get(), score);
  int64_t records = 0;
  for (auto _ : state) benchmark::DoNotOptimize(records = WalkScore(score));
  state.counters["records"] = double(records);
  state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(BM_WalkLargeScore)->Unit(benchmark::kMillisecond);

}  // namespace
