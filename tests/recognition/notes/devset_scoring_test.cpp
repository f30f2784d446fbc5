// The development set's scoring: by onset and by sequence, and the opt-in
// run over the whole set (KV_OMR_DEVSET=1; the set at ../shared/omr-dev
// beside the checkout or at KV_OMR_DEV_DIR), which holds the set's means at
// the figures recognition has reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <iostream>

#include "tools/recognize/devset_scoring.h"

namespace {

ListedNote Note(double onset, double duration, int pitch)
{
  ListedNote n;
  n.onset = onset;
  n.duration = duration;
  n.pitch = pitch;
  return n;
}

TEST(DevSetScoring, OneMissedNoteCostsOneNoteBySequenceButEveryLaterOneByOnset)
{
  // A scale of eighths; the recognition lost the second note, so the rest
  // start an eighth early.
  std::vector<ListedNote> truth, recognised;
  for (int i = 0; i < 8; ++i) truth.push_back(Note(0.5 * i, 0.5, 60 + i));
  for (int i = 0; i < 8; ++i)
    if (i != 1)
      recognised.push_back(Note(0.5 * (i - (i > 1)), 0.5, 60 + i));
  const DevSetScore onset = ScoreByOnset(recognised, truth), sequence = ScoreBySequence(recognised, truth);
  EXPECT_EQ(onset.matched, 1);
  EXPECT_EQ(sequence.matched, 7);
  EXPECT_NEAR(sequence.F1(), 14.0 / 15.0, 1e-9);
}

TEST(DevSetScoring, NotesMatchOnlyWithTheirPitchOnsetAndDuration)
{
  struct Case {
    const char* what;
    ListedNote recognised;
    int onsetMatches, sequenceMatches;
  };
  const ListedNote truth = Note(2, 1, 64);
  const Case cases[] = {
      {"the same note", Note(2, 1, 64), 1, 1},
      {"within a 64th", Note(2.05, 1.05, 64), 1, 1},
      {"a step off", Note(2, 1, 65), 0, 0},
      {"twice as long", Note(2, 2, 64), 0, 0},
      {"an eighth late", Note(2.5, 1, 64), 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScoreByOnset({c.recognised}, {truth}).matched, c.onsetMatches) << c.what;
    EXPECT_EQ(ScoreBySequence({c.recognised}, {truth}).matched, c.sequenceMatches) << c.what;
  }
  // A chord's notes pair once each, whatever order they were listed in.
  const std::vector<ListedNote> chord = {Note(0, 1, 60), Note(0, 1, 64), Note(0, 1, 67)};
  const std::vector<ListedNote> reversed = {chord[2], chord[1], chord[0]};
  EXPECT_EQ(ScoreByOnset(reversed, chord).matched, 3);
  EXPECT_EQ(ScoreBySequence(reversed, chord).matched, 3);
  EXPECT_EQ(ScoreByOnset({chord[0], chord[0]}, {chord[0]}).matched, 1);
  EXPECT_DOUBLE_EQ(ScoreByOnset({}, {}).F1(), 1.0);
  EXPECT_DOUBLE_EQ(ScoreByOnset({}, chord).F1(), 0.0);
}

TEST(DevSetScoring, DriftIsWhereLaterOnsetsMoveForGood)
{
  // Quarters in measures of three; the recognition read the third measure
  // a quarter too long, and in the first it put one note late.
  std::vector<ListedNote> truth, recognised;
  for (int i = 0; i < 18; ++i) {
    truth.push_back(Note(i, 1, 60 + i % 5));
    recognised.push_back(Note(i + (i >= 9 ? 1 : 0) + (i == 1 ? 0.5 : 0), 1, 60 + i % 5));
  }
  const DevSetDrift drift = FindFirstDrift(recognised, truth);
  ASSERT_TRUE(drift.found);
  EXPECT_DOUBLE_EQ(drift.truthOnset, 9);
  EXPECT_DOUBLE_EQ(drift.recognisedOnset, 10);
  EXPECT_DOUBLE_EQ(drift.shift, 1);
  // The notes shown start at the last note still in time.
  ASSERT_FALSE(drift.truthNotes.empty());
  EXPECT_DOUBLE_EQ(drift.truthNotes.front().onset, 8);
  EXPECT_DOUBLE_EQ(drift.recognisedNotes.front().onset, 8);
  EXPECT_FALSE(FindFirstDrift(truth, truth).found);
}

std::filesystem::path DevSetRoot()
{
  const char* env = std::getenv("KV_OMR_DEV_DIR");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path(KV_SOURCE_DIR) / "../shared/omr-dev";
}

// The means the set reaches today, per image kind: a run below one of them
// fell back.
struct DevSetFloor {
  const char* image;
  double onset, sequence;
  int belowEighty;  // pieces below 0.80 by sequence, at most
};

TEST(DevSet, MeansHoldTheirFigures)
{
  const char* optIn = std::getenv("KV_OMR_DEVSET");
  if (!optIn || std::string(optIn) != "1")
    GTEST_SKIP() << "set KV_OMR_DEVSET=1 to recognise the development set";
  const std::vector<std::filesystem::path> pieces = DevSetPieces(DevSetRoot());
  if (pieces.empty())
    GTEST_SKIP() << "no development set at " << DevSetRoot();
  const DevSetFloor floors[] = {
      {"score-300.tif", 0.51, 0.80, 13},
      {"score-300-degraded.tif", 0.40, 0.75, 14},
  };
  for (const DevSetFloor& floor : floors) {
    double onset = 0, sequence = 0;
    int below = 0;
    for (const auto& piece : pieces) {
      const DevSetPageResult r = RecognizeDevSetImage(piece, floor.image);
      std::cout << std::fixed << std::setprecision(3) << r.piece << " " << floor.image << " onset " << r.onset.F1()
                << " sequence " << r.sequence.F1() << "\n";
      onset += r.onset.F1();
      sequence += r.sequence.F1();
      below += r.sequence.F1() < 0.80;
    }
    onset /= double(pieces.size());
    sequence /= double(pieces.size());
    std::cout << "mean " << floor.image << " onset " << onset << " sequence " << sequence << "\n";
    EXPECT_GE(onset, floor.onset) << floor.image;
    EXPECT_GE(sequence, floor.sequence) << floor.image;
    EXPECT_LE(below, floor.belowEighty) << floor.image;
  }
}

}  // namespace
