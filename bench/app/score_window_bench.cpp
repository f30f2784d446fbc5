// The score window on a 50-page score file (50 dense pages of six
// four-staff systems, about 600 chords a page, written by the test writer):
// opening
// the file to the first painted page, and the repaint of one page while
// turning through all of them at 100 %, in each of the window's three
// layouts (argument: 0 one page at a time, 1 vertical strip, 2 horizontal
// strip).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "editor/swap_files.h"
#include "platform/qt/program_fonts.h"
#include "support/demo_scores.h"
#include "editor/vav_writer.h"

namespace {

const QString& FiftyPagePath()
{
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath("fifty.vav");
    const kvtest::ScoreBuilder score = kvtest::BuildDensePages(50);
    if (!WriteVavFile(file.toStdString(), score.Score()))
      return QString();
    return file;
  }();
  return path;
}

constexpr QSize kWindow{1000, 800};

void PaintWindow(CEMFView& view, QImage& image)
{
  image.fill(Qt::black);
  view.viewport()->render(&image);
  benchmark::DoNotOptimize(image.constBits());
}

void BM_OpenFiftyPagesToFirstPaint(benchmark::State& state)
{
  const QString& path = FiftyPagePath();
  QImage image(kWindow, QImage::Format_RGB32);
  for (auto _ : state) {
    CEMFDoc doc;
    if (!doc.OnOpenDocument(path)) {
      state.SkipWithError("the file did not open");
      break;
    }
    CEMFView view(doc);
    view.resize(kWindow);
    PaintWindow(view, image);
  }
}
BENCHMARK(BM_OpenFiftyPagesToFirstPaint)->Unit(benchmark::kMillisecond);

// One iteration: the next page brought to the window's top-left and the
// window repainted.
void BM_ScrollRepaintPerPage(benchmark::State& state)
{
  CEMFDoc doc;
  if (!doc.OnOpenDocument(FiftyPagePath())) {
    state.SkipWithError("the file did not open");
    return;
  }
  CEMFView view(doc);
  view.resize(kWindow);
  view.SetZoomIndex(9);  // 100 %
  view.SetLayout(int(state.range(0)));
  QImage image(kWindow, QImage::Format_RGB32);
  const int pages = doc.PageCount();
  int page = 0;
  for (auto _ : state) {
    view.ScrollToPage(page);
    PaintWindow(view, image);
    page = (page + 1) % pages;
  }
  state.counters["pages"] = pages;
  if (qEnvironmentVariableIsSet("KV_BENCH_PICTURE"))
    image.save(qEnvironmentVariable("KV_BENCH_PICTURE"));
}
BENCHMARK(BM_ScrollRepaintPerPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kv::LoadProgramFonts();
  // The undo logs of the opened scores swap into a folder of the run's own,
  // as the program's do.
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  SwapFileServices swapFiles;
  ScopedScoreDocumentServices swapScope{swapFiles};
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
