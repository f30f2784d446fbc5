// The page-structure stage (run-length encoding through barline alignment)
// on 300 dpi letter pages, beside the G4 decode of the same page. The stage
// benchmark reports its time as a multiple of the decode time and the bytes
// its tables hold; the whole-page run (load, structure, writing the score)
// likewise.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/page_recognizer.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/grid_boxes.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/page_symbols.h"
#include "recognition/symbols/time_signatures.h"
#include "score/score_header.h"
#include "support/test_paths.h"

namespace {

// Indexed by the benchmark argument, so the DenseRange(0, 3) registrations below must stay within
// these four entries.
const char* const kPages[] = {"dense-etude.300dpi.tif", "piano-arpeggios.300dpi.tif",
                              "satb-chorale.300dpi.tif", "key-time-changes.300dpi.tif"};

// A page that cannot be read comes back as an empty vector, which the callers test for; the error
// list is dropped.
std::vector<uint8_t> ReadPage(int index)
{
  kv::ImagingErrorList errors;
  auto data = kv::ReadWholeFile(kvtest::FixturePath(std::string("pages/") + kPages[index]), errors);
  return data ? *data : std::vector<uint8_t>{};
}

double DecodeSeconds(const std::vector<uint8_t>& data)
{
  // The best of several decodes, so that the ratio is not skewed by a cold
  // first run.
  double best = 1e9;
  // The clock is read before the image goes out of scope, so freeing it is not part of the
  // measured time.
  for (int k = 0; k < 10; ++k) {
    kv::ImagingErrorList errors;
    const auto start = std::chrono::steady_clock::now();
    auto image = kv::DecodeImagePage(data, 1, errors);
    benchmark::DoNotOptimize(image);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The decoded page; a skipped benchmark when it cannot be read.
std::optional<kv::Image> DecodePage(const std::vector<uint8_t>& data, benchmark::State& state)
{
  kv::ImagingErrorList errors;
  // Empty data goes straight to the skip without a call to the decoder.
  std::optional<kv::Image> image = data.empty() ? std::nullopt : kv::DecodeImagePage(data, 1, errors);
  // The skip is recorded here, so a caller that gets an empty optional has only to return.
  if (!image)
    state.SkipWithError("page not found");
  return image;
}

// Unlike DecodeSeconds, this also times the release of the image and the error list, since both
// end inside the loop body.
void BM_DecodeG4(benchmark::State& state)
{
  const std::vector<uint8_t> data = ReadPage(static_cast<int>(state.range(0)));
  if (data.empty()) {
    state.SkipWithError("page not found");
    return;
  }
  for (auto _ : state) {
    kv::ImagingErrorList errors;
    auto image = kv::DecodeImagePage(data, 1, errors);
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(kPages[state.range(0)]);
}

void BM_PageStructure(benchmark::State& state)
{
  const std::vector<uint8_t> data = ReadPage(static_cast<int>(state.range(0)));
  const std::optional<kv::Image> image = DecodePage(data, state);
  if (!image)
    return;
  // Converted once ahead of the loop, so the time covers the structure stage alone.
  const PageBitmap bits = PageBitmapFromDib(image->Dib());
  // One context serves the passes and is read after the loop for the stave count and the table
  // sizes.
  auto context = std::make_unique<PageContext>();
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // The stage is timed by hand beside the library's own clock, because the ratio to the decode
    // needs the mean time inside this function.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RecognizePageStructure(*context, bits));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const PageContext& g = *context;
  // Capacity rather than size counts the memory really held, spare room included; sizeof adds the
  // fixed part of the context.
  const double tables =
      static_cast<double>(g.rle.words.capacity() * sizeof(int16_t) +
                          g.bandCounts.counts.capacity() * sizeof(uint16_t) + sizeof(PageContext));
  state.counters["stave_count"] = g.staveTable.count;
  // Mean stage time over best decode time: 0.5 s in 100 runs is 5 ms, and against a 2 ms decode
  // that reports 2.5. The decodes run here, after the loop, so they do not enter the benchmark's
  // time.
  state.counters["x_decode"] = (total / static_cast<double>(runs)) / DecodeSeconds(data);
  state.counters["table_MB"] = tables / (1 << 20);
  // The peak belongs to the whole process so far, earlier benchmarks and the decodes just above
  // included, so it depends on which benchmarks ran before. Linux gives ru_maxrss in kilobytes,
  // hence the division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetLabel(kPages[state.range(0)]);
}

// Page structure, then the clef, key and time of every stave.
void BM_PageStructureClefsKeysTimes(benchmark::State& state)
{
  const std::vector<uint8_t> data = ReadPage(static_cast<int>(state.range(0)));
  const std::optional<kv::Image> image = DecodePage(data, state);
  if (!image)
    return;
  const PageBitmap bits = PageBitmapFromDib(image->Dib());
  auto context = std::make_unique<PageContext>();
  // Scratch space shared by the three recognisers, allocated once outside the timing and sized by
  // the longer side: a page of 2550 by 3300 pixels gets 9900 entries.
  std::vector<int16_t> work(3 * static_cast<size_t>(std::max(bits.width, bits.height)));
  double total = 0;
  int64_t runs = 0;
  int clefs = 0, keys = 0, times = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RecognizePageStructure(*context, bits);
    // Reset on each pass, so the counters describe one page and not the sum over the passes.
    clefs = keys = times = 0;
    for (int k = 0; k < context->staveTable.count; ++k) {
      const StaveRecord& stave = context->staveTable.records[static_cast<size_t>(k)];
      Rect16 box{};
      // The searches build on each other from here: the clef's kind and box go into the key
      // search, and the time search starts from what those two found.
      const int kind = RecognizeClef(*context, stave, box, work);
      AccidentalBoxes accidentals{};
      clefs += kind != kClefNone;
      // The key search needs a clef kind, so a stave without a clef counts as having no key.
      const int key =
          kind != kClefNone ? RecognizeKeySignature(*context, stave, kind, box, true, accidentals, work) : 0;
      keys += key != 0;
      // The low byte of the key is used as the number of accidentals, and the time search starts
      // from the last one: 3 picks accidentals[2]. With 0 the clef's box is taken instead, which
      // also keeps the index from falling below zero.
      Rect16 after = (key & 0xff) ? accidentals[size_t((key & 0xff) - 1)] : box;
      times += RecognizeTimeSignature(*context, stave, after, work) != 0;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["clefs"] = clefs;
  state.counters["keys"] = keys;
  state.counters["times"] = times;
  state.counters["x_decode"] = (total / static_cast<double>(runs)) / DecodeSeconds(data);
  state.SetLabel(kPages[state.range(0)]);
}

// Load, page structure and the score written from it, through the driver;
// with symbols: the symbol stage writes clefs, keys, times and clef changes.
void BM_RecognizeIntoScore(benchmark::State& state, bool symbols)
{
  // Declared before the scope that is given it, so the stage is destroyed after that scope ends.
  // The scope stays empty for the run without symbols and otherwise lasts until the function
  // returns.
  PageSymbolStage stage;
  std::optional<ScopedRecognitionStageServices> scope;
  if (symbols)
    scope.emplace(stage);
  // These bytes serve only the check that the page exists and the decode time at the end; the job
  // is given the path instead.
  const std::vector<uint8_t> data = ReadPage(static_cast<int>(state.range(0)));
  if (data.empty()) {
    state.SkipWithError("page not found");
    return;
  }
  RecognitionJob job;
  job.pages.push_back({kvtest::FixturePath(std::string("pages/") + kPages[state.range(0)]), 1});
  double total = 0;
  int64_t runs = 0;
  int pages = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The result is released after the hand-taken time is added, so x_decode leaves that release
    // out while the benchmark's own time includes it.
    RecognitionResult result = RecognizePagesIntoNewScore(job);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pages = result.pages;
    ++runs;
  }
  state.counters["pages"] = pages;
  state.counters["x_decode"] = (total / static_cast<double>(runs)) / DecodeSeconds(data);
  state.SetLabel(kPages[state.range(0)]);
}

}  // namespace

// The search set-up of every stave of a page (zones, ruled grids above and
// below, obstacles), the page structure found once; the cost the symbol
// driver adds per page.
void BM_StaffSearchSetUp(benchmark::State& state)
{
  // This benchmark has its own page list, so its argument runs over 0 and 1 only.
  const char* const pages[] = {"chord-diagrams.300dpi.tif", "dense-etude.300dpi.tif"};
  const char* page = pages[state.range(0)];
  kv::ImagingErrorList errors;
  const auto data = kv::ReadWholeFile(kvtest::FixturePath(std::string("pages/") + page), errors);
  // An unreadable file becomes an empty vector, which DecodePage turns into a skipped benchmark.
  const std::optional<kv::Image> image = DecodePage(data ? *data : std::vector<uint8_t>{}, state);
  if (!image)
    return;
  auto context = std::make_unique<PageContext>();
  // Run once before the loop, because the set-up below walks the stave table that it fills.
  RecognizePageStructure(*context, PageBitmapFromDib(image->Dib()));
  auto work = std::make_unique<RecognitionWorkArea>();
  int grids = 0;
  for (auto _ : state) {
    // Preparing the work area is part of the cost per page, so it is repeated and timed on each
    // pass.
    work->Prepare(*context);
    grids = 0;
    for (int k = 0; k < context->staveTable.count; ++k) {
      StaffZones zones;
      PrepareStaffObstacles(*context, NeighboursOf(context->staveTable, k), *work, zones);
      // Read straight after this stave's set-up, since the same work area goes on to the next
      // stave.
      grids += work->gridBoxes.Count();
    }
  }
  state.counters["staves"] = context->staveTable.count;
  state.counters["grids"] = grids;
  state.SetLabel(page);
}

BENCHMARK(BM_DecodeG4)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaffSearchSetUp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStructure)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// The captured flag gives two benchmarks over the same pages; the difference between them is the
// cost of the symbol stage.
BENCHMARK_CAPTURE(BM_RecognizeIntoScore, structure, false)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecognizeIntoScore, with_symbols, true)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStructureClefsKeysTimes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
