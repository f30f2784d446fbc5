// Notes recognised from every engraved page against the note truth of its
// piece (from LilyPond's MIDI). Each page has a known F1 below which it must
// not fall; a page that does better than its entry fails too, until the
// table is raised to what it now reaches.
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <map>

#include "note_scoring.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"

namespace fs = std::filesystem;

namespace {

// Measured F1 per page image.
const std::map<std::string, double> kKnownF1 = {
    {"clefs-and-strokes.300dpi", 0.704},
    {"dense-etude.150dpi", 1.000},
    {"dense-etude.300dpi", 0.997},
    {"dense-etude.300dpi.rot-m1_0", 0.961},
    {"dense-etude.400dpi", 0.918},
    {"key-time-changes.150dpi", 0.653},
    {"key-time-changes.300dpi", 0.718},
    {"key-time-changes.300dpi.noise", 0.673},
    {"key-time-changes.400dpi", 0.995},
    {"multipage-suite.150dpi", 0.873},
    {"multipage-suite.300dpi", 0.996},
    {"multipage-suite.300dpi.rot-p0_5", 0.993},
    {"narrow-staff.300dpi", 1.000},
    {"piano-arpeggios.150dpi", 0.911},
    {"piano-arpeggios.300dpi", 0.988},
    {"piano-arpeggios.300dpi.minisblack", 0.988},
    {"piano-arpeggios.300dpi.noise", 0.982},
    {"piano-arpeggios.300dpi.rot-m1_0", 0.940},
    {"piano-arpeggios.300dpi.rot-p0_5", 0.997},
    {"piano-arpeggios.400dpi", 0.988},
    {"piano-arpeggios.600dpi", 0.988},
    {"repeats-and-endings.150dpi", 1.000},
    {"repeats-and-endings.300dpi", 1.000},
    {"repeats-and-endings.300dpi.rot-p0_5", 1.000},
    {"repeats-and-endings.400dpi", 1.000},
    {"rest-values.300dpi", 1.000},
    {"rest-values.400dpi", 0.991},
    {"satb-chorale.150dpi", 0.936},
    {"satb-chorale.300dpi", 1.000},
    {"satb-chorale.300dpi.rot-m1_0", 0.936},
    {"satb-chorale.300dpi.rot-p0_5", 0.985},
    {"satb-chorale.400dpi", 1.000},
    {"short-last-system.300dpi", 0.987},
    {"single-staff-scales.150dpi", 0.985},
    {"single-staff-scales.300dpi", 1.000},
    {"single-staff-scales.300dpi.noise", 1.000},
    {"single-staff-scales.300dpi.rot-m1_0", 0.992},
    {"single-staff-scales.300dpi.rot-p0_5", 0.970},
    {"single-staff-scales.400dpi", 1.000},
    {"single-staff-scales.600dpi", 1.000},
    {"sparse-hymn.150dpi", 1.000},
    {"sparse-hymn.300dpi", 1.000},
    {"sparse-hymn.400dpi", 1.000},
    {"stacked-beams.300dpi", 0.758},
    {"string-quartet.150dpi", 0.906},
    {"string-quartet.300dpi", 0.996},
    {"string-quartet.300dpi.noise", 0.974},
    {"string-quartet.300dpi.rot-m1_0", 0.951},
    {"string-quartet.400dpi", 1.000},
    {"string-quartet.600dpi", 1.000},
    {"thin-piano-lines.300dpi", 0.874},
    {"two-bar-systems.300dpi", 1.000},
    {"voices-and-ties.300dpi", 0.992},
    {"voices-over-piano.300dpi", 1.000},
};

class EngravedNotes : public ::testing::TestWithParam<fs::path> {};

TEST_P(EngravedNotes, F1AsKnown)
{
  notetest::EngravedPage page;
  ASSERT_TRUE(notetest::LoadEngravedPage(GetParam(), page));
  const std::string& stem = page.stem;
  if (!fs::exists(page.notesFile))
    GTEST_SKIP() << stem << " has no music";
  std::vector<ListedNote> notes;
  std::string error;
  ASSERT_TRUE(RecognizeNotesOfFiles({page.image}, notes, error)) << error;
  const notetest::NoteScore score = notetest::ScoreNotes(notes, notetest::LoadNoteTruth(page.notesFile));
  std::cout << std::fixed << std::setprecision(3) << "F1 " << stem << " P " << score.Precision() << " R "
            << score.Recall() << " F1 " << score.F1() << "\n";
  notetest::ExpectKnownF1(kKnownF1, stem, score.F1());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedNotes, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

}  // namespace
