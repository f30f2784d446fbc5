// Reading and writing large Standard MIDI Files in memory. Files of 1 MB and
// 32 MB are built from tracks of the same shape, so MB/s should not depend on
// the size.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "midi/song_doc.h"

namespace {

// One track: notes with and without running status, controllers, and a
// 20-byte SysEx every 16 events; about 5 bytes per event.
void AppendTrack(std::vector<uint8_t>& out, int events, int channel)
{
  std::vector<uint8_t> data;
  data.reserve(size_t(events) * 6 + 16);
  for (int i = 0; i < events; ++i) {
    data.push_back(uint8_t(i % 7));  // delta
    switch (i % 16) {
      case 15:
        data.push_back(0xF0);
        data.push_back(20);
        for (int b = 0; b < 19; ++b) data.push_back(uint8_t(b));
        data.push_back(0xF7);
        break;
      case 7:
        data.push_back(uint8_t(0xB0 | channel));
        data.push_back(7);
        data.push_back(uint8_t(i & 0x7F));
        break;
      default: {
        bool on = (i & 1) == 0;
        data.push_back(uint8_t((on ? 0x90 : 0x80) | channel));
        data.push_back(uint8_t(36 + (i / 2) % 48));
        data.push_back(0x40);
      }
    }
  }
  const uint8_t end[4] = {0x00, 0xFF, 0x2F, 0x00};
  data.insert(data.end(), end, end + 4);
  const char tag[4] = {'M', 'T', 'r', 'k'};
  out.insert(out.end(), tag, tag + 4);
  uint32_t size = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(size >> shift));
  out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> BuildFile(size_t megabytes)
{
  constexpr int kEventsPerTrack = 50000;
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0x01, 0xE0};
  int tracks = 0;
  while (out.size() < megabytes * 1024 * 1024 && tracks < 127) {
    AppendTrack(out, kEventsPerTrack, tracks % 16);
    ++tracks;
  }
  out[10] = uint8_t(tracks >> 8);
  out[11] = uint8_t(tracks);
  return out;
}

void BM_ReadFile(benchmark::State& state)
{
  const std::vector<uint8_t> file = BuildFile(size_t(state.range(0)));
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
  const std::vector<uint8_t> file = BuildFile(size_t(state.range(0)));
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

BENCHMARK(BM_ReadFile)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteFile)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
