// MIDI to notation: the time to convert a song into a new score, per
// thousand notes, from 1k to 100k notes (32nd-note runs with a chord on
// every beat, on a 1/32 grid).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "editor/score_editor.h"
#include "score_midi/chord_expansion.h"
#include "score_midi/score_midi_link.h"
#include "midi/song_doc.h"
#include "score_midi/stem_expansion.h"
#include "notation/engine_callbacks.h"
#include "notation/point_edit_layout.h"
#include "score/point_edit_callbacks.h"
#include "score/score_header.h"
#include "score/signatures.h"
#include "score/store_alloc.h"
#include "score_midi/midi_to_score.h"
#include "tests/score_midi/midi_song_builder.h"

namespace {

// Tracks of at most 20k notes: a track's list holds about 32k notes.
std::vector<uint8_t> Song(int notes)
{
  constexpr int kPerTrack = 20000;
  std::vector<std::vector<kvtest::SongNote>> tracks;
  // Full tracks come first and the last takes the rest: 30000 notes make one track of 20000 and
  // one of 10000.
  for (int made = 0; made < notes;) {
    std::vector<kvtest::SongNote>& list = tracks.emplace_back();
    const int count = std::min(kPerTrack, notes - made);
    // The size is tested here and again before the chord note, so a track ends at exactly count
    // notes even when the limit falls between a run note and its chord note.
    for (int i = 0; int(list.size()) < count; ++i) {
      // Each note starts where the one before it ends. The last value climbs by 5 and wraps within
      // 24: 60, 65, 70, 75, 80, then 61.
      list.push_back({12 * i, 12, 60 + (i * 5) % 24});
      // The chord note shares its start with every eighth run note and stays within 48 to 59,
      // below the run's 60 to 83, so the two never coincide.
      if (i % 8 == 0 && int(list.size()) < count)
        list.push_back({12 * i, 12, 48 + (i / 8) % 12});
    }
    made += count;
  }
  return kvtest::SongFile(tracks);
}

void BM_ConvertMidiToScore(benchmark::State& state)
{
  // Each service is declared before the scope that takes it, so reverse destruction ends the scope
  // while its service still exists.
  NotationSignatureServices signatureLayout;
  ScopedSignatureEditServices signatureScope{signatureLayout};
  ScoreMidiLinkFacade facade;
  ScopedScoreMidiFacade facadeScope{facade};
  ChordNoteExpansion expansion;
  ScopedNoteExpansion expansionScope{expansion};
  NotationPointEditCallbacks layout;
  ScopedPointEditCallbacks layoutScope{layout};

  const int notes = int(state.range(0));
  MidiSongDoc song;
  ScopedMidiDoc scope(song);
  if (song.m_song.LoadImage(Song(notes)) != 1) {
    state.SkipWithError("song not read");
    return;
  }
  MidiToScoreOptions options;
  options.nNoteOnGrid = options.nNoteOffGrid = 8;
  for (auto _ : state) {
    // Creating the empty score and its editor is kept out of the timing; each iteration converts
    // into a fresh one.
    state.PauseTiming();
    auto header = AllocScoreHeader();
    ScopedCurrentScore current(header.get());
    ScoreBuffer* score = InitScore(header.get());
    auto editor = std::make_unique<CScoreEditor>(header.get(), score);
    state.ResumeTiming();
    const MidiToScoreOutcome outcome = ConvertMidiToScore(*editor, song.m_song, "bench", options);
    if (outcome.status != MidiToScoreStatus::kBuilt)
      state.SkipWithError(outcome.message.c_str());
    state.PauseTiming();
    // The editor was given pointers to the header and score, so it is destroyed before the header.
    editor.reset();
    header.reset();
    state.ResumeTiming();
  }
  // Seconds per thousand notes.
  state.counters["s_per_1k_notes"] = benchmark::Counter(double(state.iterations()) * notes / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["notes"] = notes;
}

// One iteration per size makes each figure a single conversion, not an average. The inverted rate
// divides wall time by thousands of notes: 30000 notes in 1.5 s give 0.05.
BENCHMARK(BM_ConvertMidiToScore)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
