// Notes recognised from pages of a second engraver, in several music fonts
// and resolutions (tests/fixtures/other-pages, made by
// tools/engrave/kern_pages.py), against the note truth of each piece. Each
// page has a known F1 it must keep; a page that does better fails until its
// entry is raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>

#include "note_scoring.h"
#include "recognition/notes/recognize_files.h"

namespace fs = std::filesystem;

namespace {

const std::map<std::string, double> kKnownF1 = {
    // Unbeamed flags of every count: flags and the dots beyond an eighth's
    // flag are read right in every font; a head read a step high in a run
    // of sixteenths (Gootville at 400 dpi) and a thirty-second run into the
    // quarter after it (Leland at 400 dpi) cost the rest. The strokes of
    // the 2/4 make no key (Bravura at 300 dpi, Gootville at 400 dpi).
    {"flag-runs.bravura.300dpi", 1.000},
    {"flag-runs.bravura.400dpi", 1.000},
    {"flag-runs.gootville.300dpi", 1.000},
    {"flag-runs.gootville.400dpi", 0.988},
    {"flag-runs.leipzig.300dpi", 1.000},
    {"flag-runs.leipzig.400dpi", 1.000},
    {"flag-runs.leland.300dpi", 1.000},
    {"flag-runs.leland.400dpi", 0.976},
    {"four-part-chorale.bravura.300dpi", 1.000},
    {"four-part-chorale.bravura.400dpi", 1.000},
    {"four-part-chorale.gootville.300dpi", 0.989},
    {"four-part-chorale.gootville.400dpi", 0.989},
    {"four-part-chorale.leipzig.300dpi", 0.995},
    {"four-part-chorale.leipzig.400dpi", 1.000},
    {"four-part-chorale.leland.300dpi", 0.957},
    {"four-part-chorale.leland.400dpi", 0.957},
    {"evening-song.bravura.300dpi", 1.000},
    {"evening-song.bravura.400dpi", 1.000},
    {"evening-song.gootville.300dpi", 1.000},
    {"evening-song.gootville.400dpi", 1.000},
    {"evening-song.leipzig.300dpi", 1.000},
    {"evening-song.leipzig.400dpi", 1.000},
    {"evening-song.leland.300dpi", 1.000},
    {"evening-song.leland.400dpi", 1.000},
    {"little-waltz.bravura.300dpi", 1.000},
    {"little-waltz.bravura.400dpi", 1.000},
    {"little-waltz.gootville.300dpi", 1.000},
    {"little-waltz.gootville.400dpi", 1.000},
    {"little-waltz.leipzig.300dpi", 1.000},
    {"little-waltz.leipzig.400dpi", 1.000},
    {"little-waltz.leland.300dpi", 1.000},
    {"little-waltz.leland.400dpi", 1.000},
    {"pastorale.bravura.300dpi", 1.000},
    {"pastorale.bravura.400dpi", 1.000},
    {"pastorale.gootville.300dpi", 1.000},
    {"pastorale.gootville.400dpi", 1.000},
    {"pastorale.leipzig.300dpi", 1.000},
    {"pastorale.leipzig.400dpi", 1.000},
    {"pastorale.leland.300dpi", 1.000},
    {"pastorale.leland.400dpi", 1.000},
    // Naturals and sharps set close against falling stems, seconds on
    // falling stems: no sign is taken for a head left of the stem.
    {"signs-by-stems.bravura.300dpi", 1.000},
    {"signs-by-stems.bravura.400dpi", 1.000},
    {"signs-by-stems.gootville.300dpi", 1.000},
    {"signs-by-stems.gootville.400dpi", 1.000},
    {"signs-by-stems.leipzig.300dpi", 1.000},
    {"signs-by-stems.leipzig.400dpi", 1.000},
    {"signs-by-stems.leland.300dpi", 1.000},
    {"signs-by-stems.leland.400dpi", 1.000},
    {"violin-sonatina.bravura.300dpi", 1.000},
    {"violin-sonatina.bravura.400dpi", 1.000},
    {"violin-sonatina.gootville.300dpi", 1.000},
    {"violin-sonatina.gootville.400dpi", 1.000},
    {"violin-sonatina.leipzig.300dpi", 1.000},
    {"violin-sonatina.leipzig.400dpi", 1.000},
    {"violin-sonatina.leland.300dpi", 1.000},
    {"violin-sonatina.leland.400dpi", 1.000},
    // Gootville at 300 dpi and Leland still lose some whole-note heads.
    {"whole-notes.bravura.300dpi", 1.000},
    {"whole-notes.bravura.400dpi", 1.000},
    {"whole-notes.gootville.300dpi", 0.911},
    {"whole-notes.gootville.400dpi", 1.000},
    {"whole-notes.leipzig.300dpi", 1.000},
    {"whole-notes.leipzig.400dpi", 1.000},
    {"whole-notes.leland.300dpi", 0.873},
    {"whole-notes.leland.400dpi", 0.873},
};

std::vector<fs::path> OtherPages()
{
  std::vector<fs::path> pages;
  const fs::path dir = kvtest::FixturePath("other-pages");
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".tif")
        pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string PageName(const ::testing::TestParamInfo<fs::path>& info)
{
  return pagetest::TestNameOf(info.param.stem().string());
}

class OtherEngravers : public ::testing::TestWithParam<fs::path> {};

TEST_P(OtherEngravers, F1AsKnown)
{
  const std::string stem = GetParam().stem().string();
  const fs::path notesFile = GetParam().parent_path() / (stem.substr(0, stem.find('.')) + ".notes.tsv");
  ASSERT_TRUE(fs::exists(notesFile)) << notesFile;
  std::vector<ListedNote> notes;
  std::string error;
  ASSERT_TRUE(RecognizeNotesOfFiles({GetParam()}, notes, error)) << error;
  const notetest::NoteScore score = notetest::ScoreNotes(notes, notetest::LoadNoteTruth(notesFile));
  std::cout << std::fixed << std::setprecision(3) << "F1 " << stem << " P " << score.Precision() << " R "
            << score.Recall() << " F1 " << score.F1() << "\n";
  notetest::ExpectKnownF1(kKnownF1, stem, score.F1());
}

TEST(OtherEngraverPages, EveryPieceHasItsPages)
{
  const std::vector<fs::path> pages = OtherPages();
  if (pages.empty())
    GTEST_SKIP() << "no other-engraver pages";
  for (const auto& [stem, f1] : kKnownF1)
    EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [&](const fs::path& p) { return p.stem() == stem; }))
        << stem << " has an entry but no page";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherEngravers, ::testing::ValuesIn(OtherPages()), PageName);

}  // namespace
