// The engraved test pages: their truth files, the pages known to fall short
// of their truth in page-structure recognition, and reading a truth file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "support/test_paths.h"

namespace pagetest {

namespace fs = std::filesystem;

// Pages (truth file stems) that fall short of the truth, with the reason.
// Their results are reported, not asserted.
inline const std::map<std::string, std::string> kKnownShortfalls = {
    {"old-print.300dpi.degraded",
     "staff lines broken every few spaces under spread ink: the second staff is found to start 20 pixels left of "
     "its lines, and a thick stem in the third is read as a barline"},
    {"worn-print.300dpi.degraded",
     "uneven spread ink and staff lines broken every two spaces on a turned piano page: the last system's "
     "barlines and final line are read with the wrong lines or widths"},
    {"worn-print.400dpi.degraded",
     "uneven spread ink and staff lines broken every two spaces on a turned piano page: the last system's "
     "barlines and final line are read with the wrong lines or widths"},
    {"beam-gaps.300dpi.degraded",
     "ink thinned to one or two pixels and tilted: one or two barlines inside each line are missed (the note "
     "listing keeps those measures from the meter)"},
    {"shared-head-runs.300dpi.degraded", "ink thinned to one or two pixels and tilted: no brace is found"},
    {"thin-stem-sixteenths.300dpi.degraded",
     "ink thinned to one or two pixels and tilted: most barlines inside each line are missed (the note listing "
     "keeps those measures from the meter)"},
    {"dots-before-repeats.300dpi.degraded", "ink thinned to one or two pixels and tilted: no brace is found"},
    {"clef-shapes.300dpi.degraded",
     "ink thinned and tilted: two barlines of one line are missed (the note listing keeps those measures from "
     "the meter)"},
    {"tight-lyric-words.300dpi.degraded",
     "ink thinned and tilted: a barline of the second line is missed (the note listing keeps that measure from "
     "the meter)"},
    {"clef-shapes.400dpi.degraded",
     "ink thinned and tilted: a barline of one line is missed (the note listing keeps that measure from the "
     "meter)"},
    {"ledger-chord-accidentals.300dpi",
     "chords on ledger lines fill the gap of the piano system: no span bar is found"},
    {"ledger-chord-accidentals.300dpi.noise",
     "chords on ledger lines fill the gap of the piano system: no span bar is found"},
    {"ledger-head-ties.300dpi",
     "chords on ledger lines fill the gap of the piano system: no span bar is found; a thick line is read "
     "two "
     "pixels high beside tied chords"},
    {"ledger-head-ties.300dpi.noise",
     "chords on ledger lines fill the gap of the piano system: no span bar is found; a thick line is read "
     "two "
     "pixels high beside tied chords"},
};

// The list goes out sorted and is empty when the pages folder is absent, so a checkout without the
// fixtures gives no pages instead of an exception.
inline std::vector<fs::path> TruthFiles()
{
  std::vector<fs::path> files;
  const fs::path dir = kvtest::FixturePath("pages");
  // directory_iterator throws on a path that is not there, so the folder is tested before the
  // loop.
  if (!fs::is_directory(dir))
    return files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The suffix is 11 characters long. Asking for more than 11 leaves out a file named just
    // ".truth.json", whose stem would be empty.
    if (name.size() > 11 && name.ends_with(".truth.json"))
      files.push_back(e.path());
  }
  // The order of directory iteration is unspecified; sorting gives the tests the same order on
  // every run and file system.
  std::sort(files.begin(), files.end());
  return files;
}

// Cuts the whole ".truth.json", where fs::path::stem() would take off ".json" alone.
// "clef-shapes.300dpi.degraded.truth.json" gives "clef-shapes.300dpi.degraded", the form of the
// keys in kKnownShortfalls. The path should be one that TruthFiles lets through, since the suffix
// is not checked again here.
inline std::string Stem(const fs::path& truth)
{
  std::string name = truth.filename().string();
  return name.substr(0, name.size() - std::string(".truth.json").size());
}

// A test name from a truth file's stem.
// A test name from a page's stem: every character but letters and digits
// made '_'.
inline std::string TestNameOf(std::string s)
{
  // GoogleTest takes letters, digits and underscores in parameter names, so
  // "old-print.300dpi.degraded" becomes "old_print_300dpi_degraded". Stems that differ only in
  // punctuation would get the same name, and GoogleTest needs the names to be unique. The cast is
  // there because isalnum is undefined for negative char values.
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return s;
}

// Has the signature GoogleTest expects of a name generator for tests whose parameter is a truth
// file path.
inline std::string TruthTestName(const ::testing::TestParamInfo<fs::path>& info)
{
  return TestNameOf(Stem(info.param));
}

// The truth file parsed; false when it cannot be read.
inline bool LoadTruth(const fs::path& path, Json& truth)
{
  std::ifstream in(path);
  std::stringstream buf;
  buf << in.rdbuf();
  // A file that did not open has failbit set and stops here. An empty one goes on to the parser,
  // which refuses it. The parser keeps a view of the temporary string, which lives until the end
  // of this expression, long enough for Parse. After a failed parse, truth may be partly filled.
  return in.good() || in.eof() ? JsonParser(buf.str()).Parse(truth) : false;
}

}  // namespace pagetest
