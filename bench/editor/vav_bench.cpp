// Reading and saving score files of 8 to 64 pages of 6 systems of 2 staves,
// each staff holding the sample record mix three times (about 130 records),
// in the newest version. Saving is timed both into memory (the writer) and
// onto disk (the writer, a new file beside the old one, flush and rename);
// both should grow linearly with the pages (records).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>

#include "editor/score_session.h"
#include "editor/vav_reader.h"
#include "editor/vav_writer.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"

namespace {

// A read takes the first undo snapshot, which has no swap files here: its
// message is answered quietly.
kvtest::QuestionsRecorder quiet;

double PeakMemoryMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

const std::vector<uint8_t>& ScoreFile(int pages)
{
  static std::map<int, std::vector<uint8_t>> files;
  auto [it, added] = files.try_emplace(pages);
  if (added) {
    auto score = kvtest::BuildVavSampleScore(287, {.pages = pages, .systems = 6, .staves = 2, .repeats = 3});
    it->second = WriteVav(score->Score());
  }
  return it->second;
}

// The score of a file, read into a store of its own.
struct ReadScore {
  explicit ReadScore(const std::vector<uint8_t>& file)
      : header(AllocScoreHeader()), session(header.get(), nullptr)
  {
    VavScoreReader reader(session);
    ok = reader.ReadVavBytes(file, "bench.vav") == 1;
  }
  std::unique_ptr<ScoreHeaderBuffer> header;
  CScoreSession session;
  bool ok = false;
};

void ReadPages(benchmark::State& state)
{
  const std::vector<uint8_t>& file = ScoreFile(int(state.range(0)));
  for (auto _ : state) {
    ReadScore read(file);
    if (!read.ok)
      state.SkipWithError("the file did not read");
    benchmark::DoNotOptimize(read.session.m_pScore);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.SetComplexityN(state.range(0));
  state.counters["file_MB"] = double(file.size()) / 1e6;
  state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(ReadPages)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void WritePages(benchmark::State& state)
{
  const std::vector<uint8_t>& file = ScoreFile(int(state.range(0)));
  ReadScore read(file);
  if (!read.ok)
    state.SkipWithError("the file did not read");
  for (auto _ : state) {
    std::vector<uint8_t> saved = WriteVav(read.session.m_pScore, {.styles = &read.session.m_Styles});
    benchmark::DoNotOptimize(saved.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(WritePages)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void SavePagesToDisk(benchmark::State& state)
{
  const std::vector<uint8_t>& file = ScoreFile(int(state.range(0)));
  ReadScore read(file);
  kvtest::ScratchDir dir;
  std::string error;
  for (auto _ : state) {
    if (!read.ok || !SaveVavFile(read.session, dir / "bench.vav", &error))
      state.SkipWithError("the score was not saved");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(SavePagesToDisk)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
