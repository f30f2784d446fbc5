// Reading and writing large Standard MIDI Files in memory: files of 1 MB to
// 32 MB of the two shapes of bench_midi_files.h.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/midi/bench_midi_files.h"
#include "midi/song_doc.h"

namespace {

using kvbench::BuildMidiFile;
using kvbench::MidiFileShape;

// A variable-length number at p, which moves past it (at most four bytes).
inline uint32_t WalkVarLen(const uint8_t*& p, const uint8_t* end)
{
  uint32_t value = 0;
  for (int n = 0; n < 4 && p != end; ++n) {
    const uint8_t byte = *p++;
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80))
      break;
  }
  return value;
}

// The events of a file walked without building anything: chunk headers,
// deltas, running status, data bytes, SysEx and meta lengths. The reference
// the reader's and writer's rates are measured against on this machine.
// Its time on the notes shape depends on where the linker puts its loop
// (the same code has run half again as long in another build): compare
// builds against the fastest walk of one run.
uint64_t WalkFileEvents(const std::vector<uint8_t>& file)
{
  uint64_t sum = 0;
  size_t at = 14;
  while (at + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + at;
    const size_t length = size_t(chunk[4]) << 24 | size_t(chunk[5]) << 16 | size_t(chunk[6]) << 8 | chunk[7];
    const uint8_t* p = chunk + 8;
    const uint8_t* end = p + std::min(length, file.size() - at - 8);
    at += 8 + length;
    uint8_t running = 0;
    while (p < end) {
      sum += WalkVarLen(p, end);
      if (p == end)
        break;
      uint8_t status = *p;
      if (status & 0x80)
        ++p;
      else
        status = running;
      if (status == 0xFF || status == 0xF0 || status == 0xF7) {
        if (status == 0xFF && p != end)
          sum += *p++;
        const uint32_t size = WalkVarLen(p, end);
        p += std::min<size_t>(size, size_t(end - p));
        running = 0;
        continue;
      }
      running = status;
      const int data = (status & 0xE0) == 0xC0 ? 1 : 2;
      for (int i = 0; i < data && p != end; ++i) sum += *p++;
    }
  }
  return sum;
}

void BM_WalkFile(benchmark::State& state)
{
  const std::vector<uint8_t> file = BuildMidiFile(size_t(state.range(0)), MidiFileShape(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(WalkFileEvents(file));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["file_MB"] = double(file.size()) / (1024.0 * 1024.0);
}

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
BENCHMARK(BM_WalkFile)
    ->ArgsProduct({{1, 8, 32}, {kvbench::kMidiNotes, kvbench::kMidiMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_ReadFile)
    ->ArgsProduct({{1, 8, 32}, {kvbench::kMidiNotes, kvbench::kMidiMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_WriteFile)
    ->ArgsProduct({{1, 8, 32}, {kvbench::kMidiNotes, kvbench::kMidiMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
