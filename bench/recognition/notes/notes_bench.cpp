// Whole-page recognition with notes of 300 dpi letter pages, single-threaded,
// beside the G4 decode of the same page, and where its time goes: decode,
// page structure, the chords of every stave, and the whole run into a score
// (structure, clefs and keys, notes, solving, listing).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/page_preparation.h"
#include "support/test_paths.h"

namespace {

const char* const kPages[] = {"dense-etude.300dpi.tif", "piano-arpeggios.300dpi.tif",
                              "single-staff-scales.300dpi.tif", "voices-and-ties.300dpi.tif"};

std::filesystem::path PagePath(int index)
{
  return kvtest::FixturePath(std::string("pages/") + kPages[index]);
}

std::optional<kv::Image> Decode(int index)
{
  kv::ImagingErrorList errors;
  return kv::LoadImagePage(PagePath(index), 1, errors);
}

void BM_G4Decode(benchmark::State& state)
{
  kv::ImagingErrorList errors;
  auto data = kv::ReadWholeFile(PagePath(int(state.range(0))), errors);
  if (!data) {
    state.SkipWithError("page not found");
    return;
  }
  for (auto _ : state) {
    auto image = kv::DecodeImagePage(*data, 1, errors);
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(kPages[state.range(0)]);
}
BENCHMARK(BM_G4Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_PageStructure(benchmark::State& state)
{
  std::optional<kv::Image> image = Decode(int(state.range(0)));
  if (!image) {
    state.SkipWithError("page not found");
    return;
  }
  PageContext ctx;
  for (auto _ : state) benchmark::DoNotOptimize(RecognizePageStructure(ctx, PageBitmapFromDib(image->Dib())));
  state.SetLabel(kPages[state.range(0)]);
}
BENCHMARK(BM_PageStructure)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The chords of every stave of a page whose structure is known.
void BM_StaveChords(benchmark::State& state)
{
  std::optional<kv::Image> image = Decode(int(state.range(0)));
  PageContext ctx;
  if (!image || !RecognizePageStructure(ctx, PageBitmapFromDib(image->Dib()))) {
    state.SkipWithError("page not recognised");
    return;
  }
  size_t chords = 0;
  for (auto _ : state) {
    chords = 0;
    for (int k = 0; k < ctx.staveTable.count; ++k)
      chords += RecognizeStaveChords(ctx, k, ctx.staveTable.records[size_t(k)].xLeft + 200, true).size();
  }
  state.counters["chords"] = double(chords);
  state.SetLabel(kPages[state.range(0)]);
}
BENCHMARK(BM_StaveChords)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// File to note list: the decode, the page driver with every stage (ties,
// slurs and hairpins included), the solver and the listing.
void BM_WholePageToNotes(benchmark::State& state)
{
  const std::filesystem::path path = PagePath(int(state.range(0)));
  size_t notes = 0;
  for (auto _ : state) {
    std::vector<ListedNote> listed;
    std::string error;
    if (!RecognizeNotesOfFiles({path}, listed, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    notes = listed.size();
  }
  state.counters["notes"] = double(notes);
  state.SetLabel(kPages[state.range(0)]);
}
BENCHMARK(BM_WholePageToNotes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The recognize_notes tool as a process, start-up and loading included: its
// wall time per page and, where GNU time is installed, its peak resident
// memory. A child spawned from this process would count this process's pages
// in its own peak, so the peak comes from time, a small parent of the tool.
void BM_RecognizeNotesProcess(benchmark::State& state)
{
  const std::string tool = std::string(KV_BUILD_DIR) + "/tools/recognize/recognize_notes";
  const std::string page = PagePath(int(state.range(0))).string();
  if (!std::filesystem::exists(tool)) {
    state.SkipWithError("recognize_notes is not built");
    return;
  }
  const std::string timer = "/usr/bin/time";
  const bool peaks = std::filesystem::exists(timer);
  const std::string peakFile =
      (std::filesystem::temp_directory_path() / ("recognize_notes_peak." + std::to_string(getpid()))).string();
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  long peak = 0;
  for (auto _ : state) {
    std::vector<std::string> args;
    if (peaks)
      args = {timer, "-f", "%M", "-o", peakFile};
    args.insert(args.end(), {tool, page});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("recognize_notes could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("recognize_notes failed");
      break;
    }
    if (peaks) {
      state.PauseTiming();
      if (std::FILE* f = std::fopen(peakFile.c_str(), "r")) {
        long kB = 0;
        if (std::fscanf(f, "%ld", &kB) == 1)
          peak = std::max(peak, kB);
        std::fclose(f);
      }
      state.ResumeTiming();
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  std::filesystem::remove(peakFile);
  if (peaks)
    state.counters["peak_kB"] = double(peak);
  state.SetLabel(kPages[state.range(0)]);
}
BENCHMARK(BM_RecognizeNotesProcess)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
