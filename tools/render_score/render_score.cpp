// render_score: paints a score's pages into PNG files.
//
//   render_score --demo single|grand|four|dense [--zoom N/D] [--out DIR]
//   render_score --vav FILE [--zoom N/D] [--out DIR]
//
// Demo scores are the ones the pictures and benchmarks use; a score file is
// read as the program reads it. Each page of the first part is written as
// <name>-<page>.png, the name being the demo's or the file's base name.
#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <map>
#include <string>

#include "platform/core/block_table.h"
#include "platform/qt/program_fonts.h"
#include "render_page.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "support/demo_scores.h"

namespace {

// Returns 2 so that main can end with `return Usage()`; a failed read or write returns 1 instead,
// which lets a calling script tell the two apart.
int Usage()
{
  std::fprintf(stderr,
               "usage: render_score --demo single|grand|four|dense [--zoom N/D] [--out DIR]\n"
               "       render_score --vav FILE [--zoom N/D] [--out DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  // Built before the arguments are read because Qt takes out the options it knows from argc and
  // argv, and before the fonts are loaded because Qt's font handling needs the application object.
  QGuiApplication app(argc, argv);
  std::string demo;
  std::string file;
  std::string out = ".";
  int num = 1, den = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument with nothing after it is refused before its
    // name is looked at.
    if (i + 1 >= argc)
      return Usage();
    const char* value = argv[++i];
    if (arg == "--demo") {
      demo = value;
    } else if (arg == "--vav") {
      file = value;
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--zoom") {
      // The ratio must be positive and at most 16: 32/2 passes, as 32 is not above 16 * 2, while
      // 33/2 is refused.
      if (std::sscanf(value, "%d/%d", &num, &den) != 2 || num <= 0 || den <= 0 || num > 16 * den)
        return Usage();
    } else {
      return Usage();
    }
  }
  // Equal emptiness means that both sources were given or neither was; exactly one is needed.
  if (demo.empty() == file.empty())
    return Usage();
  const std::map<std::string, kvtest::DemoScore> demos = {{"single", kvtest::DemoScore::SingleStaff},
                                                          {"grand", kvtest::DemoScore::GrandStaff},
                                                          {"four", kvtest::DemoScore::FourStaves},
                                                          {"dense", kvtest::DemoScore::DensePage}};
  const auto found = demos.find(demo);
  if (file.empty() && found == demos.end())
    return Usage();
  if (!kv::LoadProgramFonts())
    std::fprintf(stderr, "render_score: the music font was not found; notes are drawn without it\n");
  // Both holders sit outside the branch because score is a plain pointer into one of them and is
  // used until the last page is painted.
  std::optional<kvtest::ScoreBuilder> built;
  kv::FileScore read;
  ScoreBuffer* score = nullptr;
  std::string name = demo;
  if (file.empty()) {
    built.emplace(kvtest::BuildDemoScore(found->second));
    score = built->Score();
  } else {
    if (!read.Read(file)) {
      std::fprintf(stderr, "render_score: %s was not read\n", file.c_str());
      return 1;
    }
    score = read.Score();
    name = std::filesystem::path(file).stem().string();
  }
  if (!QDir().mkpath(QString::fromStdString(out))) {
    std::fprintf(stderr, "render_score: cannot create %s\n", out.c_str());
    return 1;
  }
  const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(score).Part(0));
  const int pages = ConstPartView(part).PageCount();
  kv::PageRenderer renderer;
  for (int p = 0; p < pages; ++p) {
    // The reference is to the renderer's one kept image, so each page must be saved before the
    // next turn paints over it.
    const QImage& image = renderer.Render(score, {0, p}, CRatio(num, den));
    // Pages count from 0 but file names from 1: page 0 of the grand demo becomes ./grand-1.png by
    // default.
    const std::string path = out + "/" + name + "-" + std::to_string(p + 1) + ".png";
    if (image.isNull() || !image.save(QString::fromStdString(path))) {
      std::fprintf(stderr, "render_score: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
