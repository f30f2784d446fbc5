// Every engraved page recognised and converted into its MIDI mirror: the
// mirror's notes score against the piece's note truth as the recognised
// notes do, so that the conversion loses, adds and moves no note. The mirror
// may do better where the printed list places a measure wrongly (it cuts an
// overfull measure that lacks a barline short; the mirror plays it whole).
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <map>
#include <string>

#include "note_scoring.h"
#include "recognition/page/engraved_truth.h"
#include "tools/recognize/recognized_midi.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSlack = 0.005;

// Pages whose mirror falls behind the listed notes, with the reason. Their
// mirror is reported and must stay behind until the reason is mended.
const std::map<std::string, std::string> kKnownMirrorShortfalls = {
    {"clefs-and-strokes.300dpi",
     "the curl of each C-clef change lies outside the clef record's box and is read as a half rest: "
     "the listing cuts the overfull measure, the mirror plays the rest"},
};

class MirrorNotes : public ::testing::TestWithParam<fs::path> {};

TEST_P(MirrorNotes, ScoreAsTheRecognisedNotes)
{
  notetest::EngravedPage page;
  ASSERT_TRUE(notetest::LoadEngravedPage(GetParam(), page));
  const std::string& stem = page.stem;
  if (!fs::exists(page.notesFile))
    GTEST_SKIP() << stem << " has no music";
  const std::vector<ListedNote> truthNotes = notetest::LoadNoteTruth(page.notesFile);
  std::vector<ListedNote> listed, played;
  std::string error;
  ASSERT_TRUE(RecognizeFilesToNotesAndMirrorNotes({page.image}, listed, played, error)) << error;
  const notetest::NoteScore recognised = notetest::ScoreNotes(listed, truthNotes);
  const notetest::NoteScore mirrored = notetest::ScoreNotes(played, truthNotes);
  std::cout << std::fixed << std::setprecision(3) << "F1 " << stem << " recognised " << recognised.F1()
            << " mirror " << mirrored.F1() << " (" << played.size() << " of " << listed.size() << " notes)\n";
  if (const auto known = kKnownMirrorShortfalls.find(stem); known != kKnownMirrorShortfalls.end()) {
    std::cout << stem << " (known mirror shortfall: " << known->second << ")\n";
    EXPECT_LT(mirrored.F1(), recognised.F1() - kSlack) << stem << ": the mirror now scores as the listing";
  } else {
    EXPECT_GE(mirrored.F1(), recognised.F1() - kSlack) << stem << ": the conversion lost or moved notes";
  }
  EXPECT_EQ(played.size(), listed.size()) << stem << ": the conversion made or dropped notes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MirrorNotes, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

}  // namespace
