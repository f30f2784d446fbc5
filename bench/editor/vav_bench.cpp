// Reading a 50-page score file into the store: 50 pages of 6 systems of 2
// staves, each staff holding the test writer's record mix three times (about
// 130 records), written by the test writer in the newest version.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "editor/score_session.h"
#include "editor/vav_reader.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"
#include "support/vav_scores.h"
#include "support/vav_writer.h"

namespace {

double PeakMemoryMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

const std::vector<uint8_t>& FiftyPageFile()
{
  static const std::vector<uint8_t> file = [] {
    auto score = kvtest::BuildVavSampleScore(287, {.pages = 50, .systems = 6, .staves = 2, .repeats = 3});
    return kvtest::WriteVav(score->Score());
  }();
  return file;
}

void ReadFiftyPages(benchmark::State& state)
{
  const std::vector<uint8_t>& file = FiftyPageFile();
  for (auto _ : state) {
    std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
    CScoreSession session(header.get(), nullptr);
    VavScoreReader reader(session);
    if (reader.ReadVavBytes(file, "bench.vav") != 1)
      state.SkipWithError("the file did not read");
    benchmark::DoNotOptimize(session.m_pScore);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["file_MB"] = double(file.size()) / 1e6;
  state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(ReadFiftyPages)->Unit(benchmark::kMillisecond);

}  // namespace
