// The playback console on a MIDI file of 64 tracks, each on its own
// channel entry with a program, volume, pan and a hundred notes: opening
// the console to its first paint, and scrolling its strips page by page
// with a repaint each step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "midi/midi_doc.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/console/track_strip.h"
#include "tests/midi/smf_builder.h"

namespace {

// Four times the 16 MIDI channels, so the channel numbers wrap and four tracks share each channel.
constexpr int kTracks = 64;

// Writes the song once per process and returns the same path afterwards, so repeated calls of a
// benchmark function do not rewrite it. The folder is declared before the path because the lambda
// writes into it, and it is removed when the statics are destroyed at exit.
std::filesystem::path SixtyFourTrackFile()
{
  static QTemporaryDir dir;
  static const std::filesystem::path path = [] {
    kvtest::SmfBuilder file;
    file.Header(1, kTracks + 1, 96);
    // A tempo track comes first, hence kTracks + 1 in the header: 07 A1 20 is 500000 microseconds
    // a quarter, or 120 quarters a minute.
    file.Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
    for (int t = 0; t < kTracks; ++t) {
      const uint8_t channel = uint8_t(t % 16);
      // Data bytes must stay below 128: the pan t * 2 reaches 126 on the last track.
      kvtest::SmfBytes events = {0x00, uint8_t(0xC0 | channel), uint8_t(t), 0x00, uint8_t(0xB0 | channel), 0x07,
                                 100, 0x00, uint8_t(0xB0 | channel), 0x0A, uint8_t(t * 2)};
      for (int n = 0; n < 100; ++n) {
        // Keys run from 48 to 71, shifted by one from track to track: t = 5, n = 20 gives 48 + 25
        // % 24 = 49.
        const uint8_t key = uint8_t(48 + (n + t) % 24);
        // The note-off comes 0x60 = 96 ticks, one quarter, after its note-on, so the hundred notes
        // follow one another without overlap.
        events.insert(events.end(), {0x00, uint8_t(0x90 | channel), key, 80, 0x60, uint8_t(0x80 | channel), key, 0});
      }
      events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
      file.Track(events);
    }
    const kvtest::SmfBytes bytes = file.Bytes();
    const std::filesystem::path made = std::filesystem::path(dir.path().toStdString()) / "tracks64.mid";
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is handed out.
    std::ofstream(made, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return made;
  }();
  return path;
}

void BM_ConsoleOpensOnSixtyFourTracks(benchmark::State& state)
{
  CMidDoc doc;
  if (doc.OpenMidiFile(SixtyFourTrackFile(), false) != 1) {
    state.SkipWithError("the file did not open");
    return;
  }
  QImage image(800, 1024, QImage::Format_RGB32);
  for (auto _ : state) {
    auto console = std::make_unique<CPlaybackConsoleDlg>(doc);
    console->show();
    console->render(&image);
    benchmark::DoNotOptimize(image.constBits());
    state.counters["strips"] = double(console->panel()->Strips().size());
    // Closing is not part of opening.
    state.PauseTiming();
    // The console is destroyed and the events it leaves are handled here, with the clock stopped,
    // so they do not count towards the next opening.
    console.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConsoleOpensOnSixtyFourTracks)->Unit(benchmark::kMillisecond);

void BM_ConsoleScrollsItsStrips(benchmark::State& state)
{
  CMidDoc doc;
  if (doc.OpenMidiFile(SixtyFourTrackFile(), false) != 1) {
    state.SkipWithError("the file did not open");
    return;
  }
  CPlaybackConsoleDlg console(doc);
  console.resize(console.width(), 400);
  console.show();
  QScrollBar* bar = console.panel()->verticalScrollBar();
  QImage image(console.size(), QImage::Format_RGB32);
  int pages = 0;
  for (auto _ : state) {
    // A step at the bottom jumps back to the top, so the benchmark can run for as many passes as
    // the library asks.
    bar->triggerAction(bar->value() >= bar->maximum() ? QAbstractSlider::SliderToMinimum
                                                      : QAbstractSlider::SliderPageStepAdd);
    console.render(&image);
    benchmark::DoNotOptimize(image.constBits());
    ++pages;
  }
  // A range of 0 would mean that there was nothing to scroll and the passes repainted one view.
  state.counters["range"] = double(bar->maximum());
}
BENCHMARK(BM_ConsoleScrollsItsStrips)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  // Qt picks its platform plugin while the application object is built, so this must come first;
  // it lets the widgets paint without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before a benchmark creates a widget. It also takes Qt's own options out of argv
  // before the benchmark library reads the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
