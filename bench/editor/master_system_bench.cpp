// Master System Apply on scores of 8 to 64 pages of 6 systems of 2 staves
// (the score-file sample scores): a staff added to the master and shown in
// every system, a part renamed and a voice given another program, written
// into a scratch copy of the score as the document's transaction does. It
// should grow linearly with the systems.
#include <benchmark/benchmark.h>

#include <map>

#include "editor/master_system.h"
#include "editor/score_editor.h"
#include "editor/structural_edit.h"
#include "editor/vav_reader.h"
#include "editor/vav_writer.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "support/recording_questions.h"
#include "support/vav_scores.h"

namespace {

kvtest::QuestionsRecorder quiet;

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

void MasterSystemApply(benchmark::State& state)
{
  const std::vector<uint8_t>& file = ScoreFile(int(state.range(0)));
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  CScoreEditor editor(header.get(), nullptr);
  VavScoreReader reader(editor);
  if (reader.ReadVavBytes(file, "bench.vav") != 1) {
    state.SkipWithError("the file did not read");
    return;
  }
  ScopedCurrentScore current(header.get());
  ScoreBuffer* score = editor.m_pScore;
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 0);
  SeekStaff(score, 0, 0);
  MasterSystemState pending;
  if (!LoadMasterSystem(editor, pending, true, true) || pending.MasterCount() == 0) {
    state.SkipWithError("no master system");
    return;
  }
  InsertMasterStaff(pending, pending.MasterCount());
  CommitPartName(pending, 0, "Melody");
  SetMasterVoiceProgram(pending, 0, 0, 56);
  int systems = 0;
  for (auto _ : state) {
    CScoreSession context(header.get(), nullptr);
    if (!BeginStructuralEdit(context)) {
      state.SkipWithError("no scratch copy");
      break;
    }
    if (!WriteMasterSystem(context, pending))
      state.SkipWithError("nothing written");
    systems = 0;
    for (int g = 0; g < GetPageCount(context.m_pScore, 0); ++g)
      if (SeekPage(context.m_pScore, 0, g) >= 0)
        systems += GetSystemCount(context.m_pScore, 0);
    CancelStructuralEdit(editor);
  }
  state.SetComplexityN(state.range(0));
  state.counters["systems"] = systems;
}
BENCHMARK(MasterSystemApply)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
