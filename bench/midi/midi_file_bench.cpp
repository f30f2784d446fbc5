// Reading and writing large Standard MIDI Files in memory: files of 1 MB and
// 32 MB of the two shapes of bench_midi_files.h.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/midi/bench_midi_files.h"
#include "midi/song_doc.h"

namespace {

using kvbench::BuildMidiFile;
using kvbench::MidiFileShape;

void BM_ReadFile(benchmark::State& state)
{
  const std::vector<uint8_t> file = BuildMidiFile(size_t(state.range(0)), MidiFileShape(state.range(1)));
  {
    // Warm-up: the first load of a large file also grows the heap.
    MidiSongDoc warm;
    ScopedMidiDoc scope(warm);
    warm.m_song.LoadImage(file);
  }
  for (auto _ : state) {
    auto doc = std::make_unique<MidiSongDoc>();
    ScopedMidiDoc scope(*doc);
    if (!doc->m_song.LoadImage(file))
      state.SkipWithError("load failed");
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["file_MB"] = double(file.size()) / (1024.0 * 1024.0);
}

void BM_WriteFile(benchmark::State& state)
{
  const std::vector<uint8_t> file = BuildMidiFile(size_t(state.range(0)), MidiFileShape(state.range(1)));
  MidiSongDoc doc;
  ScopedMidiDoc scope(doc);
  if (!doc.m_song.LoadImage(file)) {
    state.SkipWithError("load failed");
    return;
  }
  std::vector<uint8_t> out;
  doc.m_song.SaveImage(out, kSaveFormat1);  // warm-up
  for (auto _ : state) {
    if (!doc.m_song.SaveImage(out, kSaveFormat1))
      state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["file_MB"] = double(out.size()) / (1024.0 * 1024.0);
}

// Arguments: megabytes, shape.
BENCHMARK(BM_ReadFile)
    ->ArgsProduct({{1, 32}, {kvbench::kMidiNotes, kvbench::kMidiMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_WriteFile)
    ->ArgsProduct({{1, 32}, {kvbench::kMidiNotes, kvbench::kMidiMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
