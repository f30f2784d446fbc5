// Pages turned on the scanner read as their upright page: the job levels a
// turned page before recognition, so every note comes out as it does
// upright.
#include <gtest/gtest.h>

#include <algorithm>

#include "note_scoring.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/operations.h"
#include "recognition/notes/note_stage.h"

namespace {

// The notes of one in-memory page, recognised as the program's job does.
std::vector<ListedNote> NotesOfPage(const kv::Image& page)
{
  RecognitionJob job;
  job.pages.push_back({"turned.tif", 1, &page});
  NoteRecognitionStage stage;
  ScopedRecognitionStageServices scope(stage);
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  if (result.status != RecognitionStatus::Done || !result.header)
    return {};
  ScopedCurrentScore current(result.header.get());
  return ListScoreNotes(GetCurrentScore(result.header.get()));
}

// The notes of one list that the other lacks.
std::string Missing(const std::vector<ListedNote>& from, const std::vector<ListedNote>& in)
{
  std::string text;
  for (const ListedNote& n : from)
    if (std::none_of(in.begin(), in.end(), [&](const ListedNote& m) { return notetest::SameNote(n, m); }))
      text += " staff " + std::to_string(n.staff) + " at " + std::to_string(n.onset) + " pitch " +
              std::to_string(n.pitch) + ";";
  return text;
}

class TurnedPages : public ::testing::TestWithParam<const char*> {};

// The page is turned by sampling, as a scanner or an image editor turns it,
// not by the rotation the job levels it with.
TEST_P(TurnedPages, ReadTheNotesOfTheUprightPage)
{
  kv::ImagingErrorList errors;
  const std::optional<kv::Image> upright = kv::LoadImagePage(kvtest::FixturePath(GetParam()), 1, errors);
  ASSERT_TRUE(upright);
  const std::vector<ListedNote> expected = NotesOfPage(*upright);
  ASSERT_GT(expected.size(), 20u);
  for (double angle : {-3.0, -1.5, 1.5, 3.0}) {
    SCOPED_TRACE(angle);
    kv::Image turned = *upright;
    ASSERT_TRUE(kv::RotateByAngle(turned, angle, kv::RotateMode::KeepSize, errors));
    const std::vector<ListedNote> notes = NotesOfPage(turned);
    const notetest::NoteScore score = notetest::ScoreNotes(notes, expected);
    EXPECT_EQ(score.matched, score.truth) << "missing:" << Missing(expected, notes);
    EXPECT_EQ(score.recognised, score.truth) << "extra:" << Missing(notes, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, TurnedPages,
                         ::testing::Values("pages/tilted-meters.300dpi.tif",
                                           "pages/piano-arpeggios.300dpi.tif"));

}  // namespace
