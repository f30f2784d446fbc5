// A dense page (six four-staff systems, 600 chords) laid out and painted at
// 100 % zoom into a QImage: the whole (into a kept image and into a fresh
// one), the layout alone and the drawing alone.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "notation/page_layout.h"
#include "notation/page_painting.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/qt_painter.h"
#include "render_page.h"
#include "support/demo_scores.h"

namespace {

constexpr int kPageWidth = 2550;
constexpr int kPageHeight = 3300;

// Page after page into the renderer's one image, as the page tools do.
void BM_LayOutAndPaintDensePage(benchmark::State& state)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::DensePage);
  kv::PageRenderer renderer;
  for (auto _ : state) {
    const QImage& image = renderer.Render(b.Score(), {0, 0}, CRatio(1, 1));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_LayOutAndPaintDensePage)->Unit(benchmark::kMillisecond);

// Each page into a fresh image: the cost of memory touched the first time.
void BM_LayOutAndPaintDensePageFreshImage(benchmark::State& state)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::DensePage);
  for (auto _ : state) {
    QImage image = kv::RenderScorePage(b.Score(), {0, 0}, CRatio(1, 1));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_LayOutAndPaintDensePageFreshImage)->Unit(benchmark::kMillisecond);

void BM_LayOutDensePage(benchmark::State& state)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::DensePage);
  int chords = 0;
  for (auto _ : state)
    chords = LayoutScorePage(b.Score(), {0, 0});
  state.counters["chords"] = chords;
}
BENCHMARK(BM_LayOutDensePage)->Unit(benchmark::kMillisecond);

void BM_PaintDensePage(benchmark::State& state)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::DensePage);
  LayoutScorePage(b.Score(), {0, 0});
  QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    kv::QtPainter dc(&image);
    PaintScorePage(b.Score(), {0, 0}, dc, CRatio(1, 1));
  }
}
BENCHMARK(BM_PaintDensePage)->Unit(benchmark::kMillisecond);

// The white page alone, for the share of painting that is the page itself.
void BM_FillPageImage(benchmark::State& state)
{
  QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_FillPageImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  kv::LoadProgramFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
