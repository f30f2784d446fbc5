// Converting a large score into its MIDI mirror: pages of 8 systems of 4
// staves, each staff 10 measures of four quarter notes in 4/4, over 8 to 64
// pages. Reported per measure so that growth is seen to be linear; the
// mirror is emptied and built again from the score in each iteration.
#include <benchmark/benchmark.h>

#include "bench/score/large_score.h"
#include "midi/midi_doc.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "score/score_header.h"
#include "score/store_alloc.h"

namespace {

constexpr int kMeasures = 10;

void BM_ConvertScoreToMirror(benchmark::State& state)
{
  const int pages = int(state.range(0));
  ScoreMidiLinkFacade link;
  ScopedScoreMidiFacade installed(link);
  auto header = AllocScoreHeader();
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = InitScore(header.get());
  kvbench::BuildLargeScore(header.get(), score, pages,
                           [](ScoreBuffer* s) { kvbench::FillQuarterMeasures(s, kMeasures); });
  ResetCursor(score, 0);
  if (!CreateScoreMidDoc(header.get(), score)) {
    state.SkipWithError("no mirror");
    return;
  }
  int result = 0;
  for (auto _ : state) result = ConvertScoreToMidi(score, 0, 0);
  if (!result)
    state.SkipWithError("conversion failed");
  const double measures = double(pages) * kvbench::kLargeScoreSystems * kvbench::kLargeScoreStaves * (kMeasures + 1);
  int64_t events = 0;
  CMidDoc* mirror = FindScoreMidDoc(header.get(), score);
  for (int t = mirror->m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = mirror->m_song.NextTrack(t))
    events += mirror->m_song.GetTrack(t)->GetEventCount();
  state.counters["measures"] = measures;
  state.counters["events"] = double(events);
  state.counters["per_measure"] =
      benchmark::Counter(measures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = kvbench::PeakMemoryMiB();
  ResetScoreMidiLinks();
}
BENCHMARK(BM_ConvertScoreToMirror)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
