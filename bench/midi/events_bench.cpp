// Node list growth and track data reading and writing.
#include <benchmark/benchmark.h>

#include "midi/event_factory.h"
#include "midi/global_mem_list.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_stream.h"
#include "midi/midi_track.h"

namespace {

// The same pointer is appended each time. It only has to be non-null, because the walk takes a
// null from GetNext as the end of the list. Building and destroying the list both fall inside the
// timed loop.
void BM_ListAddTailAndWalk(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  int marker = 0;
  for (auto _ : state) {
    CGlobalMemList list;
    for (int i = 0; i < count; ++i) list.AddTail(&marker);
    // Positions are 16 bits wide, so the larger argument, 60000, stays below the 65536 values they
    // can hold.
    uint16_t position = list.HeadIndex();
    int seen = 0;
    while (list.GetNext(position, 0) != nullptr) ++seen;
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ListAddTailAndWalk)->Arg(1000)->Arg(60000);

// Track data of `notes` notes on changing keys, with running status.
std::vector<uint8_t> NoteTrack(int notes)
{
  std::vector<uint8_t> bytes = {0x00, 0x90};
  for (int i = 0; i < notes; ++i) {
    const uint8_t key = static_cast<uint8_t>(36 + i % 48);
    // Follows on from the leading delta 0 and status 0x90: strike, delta 96, release by velocity
    // 0, then the delta 0 of the next note. One note gives 00 90 24 40 60 24 00 once the last
    // delta, which no event follows, is dropped.
    bytes.insert(bytes.end(), {key, 0x40, 0x60, key, 0x00, 0x00});
  }
  bytes.resize(bytes.size() - 1);
  return bytes;
}

// Stops when the bytes run out, an event fails to read or the stream throws; the events linked
// before that stay in the track.
void ReadInto(const std::vector<uint8_t>& bytes, CMidiTrack& track)
{
  MidiInStream in(bytes);
  try {
    while (!in.AtEnd()) {
      const int32_t delta = static_cast<int32_t>(MidiReadVarLen(in));
      const uint8_t status = MidiReadStatus(in);
      auto event = MidiCreateEventForStatus(status);
      if (!event || !event->Read(in, status, delta))
        break;
      event->LinkToTrack(track, false, 0);
    }
  } catch (const CMidiObject::CmmioError&) {
  }
}

void BM_ReadTrack(benchmark::State& state)
{
  const std::vector<uint8_t> bytes = NoteTrack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CMidiTrack track(0);
    ReadInto(bytes, track);
    benchmark::DoNotOptimize(track.GetEventCount());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadTrack)->Arg(10000);

void BM_WriteTrack(benchmark::State& state)
{
  const std::vector<uint8_t> bytes = NoteTrack(static_cast<int>(state.range(0)));
  CMidiTrack track(0);
  ReadInto(bytes, track);
  for (auto _ : state) {
    // The stream, running status and last time start afresh so that every pass begins from the
    // same state.
    MidiOutStream out;
    uint8_t running = 0;
    int32_t last = 0;
    uint16_t position = track.Events().TailIndex();
    while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1)))
      event->Write(out, running, last, 0, 1);
    benchmark::DoNotOptimize(out.Bytes().size());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_WriteTrack)->Arg(10000);

}  // namespace
