// Reading and writing large Standard MIDI Files in memory. Files of 1 MB and
// 32 MB are built from tracks of the same shape, so MB/s should not depend on
// the size; two shapes: dense notes, and a mix of every kind of event.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "midi/song_doc.h"

namespace {

// File shapes.
enum Shape : int {
  kNotes = 0,  // notes under running status (note-on with velocity 0 ends
               // a note), a controller every 16 events
  kMixed = 1,  // notes, controllers, pitch bends, text and tempo meta
               // events and SysEx, running status wherever the status repeats
};

// One track of about 5 bytes per event. A status byte is written only when
// it differs from the last channel status; SysEx and meta events cancel
// running status.
void AppendTrack(std::vector<uint8_t>& out, int events, int channel, Shape shape)
{
  std::vector<uint8_t> data;
  data.reserve(size_t(events) * 8 + 16);
  uint8_t running = 0;
  auto status = [&](uint8_t value) {
    if (value != running)
      data.push_back(value);
    running = value;
  };
  for (int i = 0; i < events; ++i) {
    data.push_back(uint8_t(i % 7));  // delta
    const int slot = i % 16;
    if (shape == kMixed && slot == 15) {
      data.push_back(0xF0);
      data.push_back(20);
      for (int b = 0; b < 19; ++b) data.push_back(uint8_t(b));
      data.push_back(0xF7);
      running = 0;
    } else if (shape == kMixed && slot == 11) {
      const uint8_t text[] = {0xFF, 0x01, 0x04, 'c', 'u', 'e', '!'};
      data.insert(data.end(), text, text + sizeof text);
      running = 0;
    } else if (shape == kMixed && slot == 3) {
      const uint8_t tempo[] = {0xFF, 0x51, 0x03, 0x07, 0xA1, uint8_t(i & 0x7F)};
      data.insert(data.end(), tempo, tempo + sizeof tempo);
      running = 0;
    } else if (shape == kMixed && (slot == 5 || slot == 6)) {
      status(uint8_t(0xE0 | channel));
      data.push_back(uint8_t(i & 0x7F));
      data.push_back(0x40);
    } else if (slot == 7) {
      status(uint8_t(0xB0 | channel));
      data.push_back(7);
      data.push_back(uint8_t(i & 0x7F));
    } else {
      status(uint8_t(0x90 | channel));
      data.push_back(uint8_t(36 + (i / 2) % 48));
      data.push_back((i & 1) == 0 ? 0x40 : 0x00);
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

std::vector<uint8_t> BuildFile(size_t megabytes, Shape shape)
{
  constexpr int kEventsPerTrack = 50000;
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0x01, 0xE0};
  int tracks = 0;
  while (out.size() < megabytes * 1024 * 1024 && tracks < 127) {
    AppendTrack(out, kEventsPerTrack, tracks % 16, shape);
    ++tracks;
  }
  out[10] = uint8_t(tracks >> 8);
  out[11] = uint8_t(tracks);
  return out;
}

void BM_ReadFile(benchmark::State& state)
{
  const std::vector<uint8_t> file = BuildFile(size_t(state.range(0)), Shape(state.range(1)));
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
  const std::vector<uint8_t> file = BuildFile(size_t(state.range(0)), Shape(state.range(1)));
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
    ->ArgsProduct({{1, 32}, {kNotes, kMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_WriteFile)
    ->ArgsProduct({{1, 32}, {kNotes, kMixed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
