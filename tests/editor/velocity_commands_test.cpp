// Reset Velocity and Normalize Velocity over every head of a score.
#include "editor/velocity_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/score_session.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"

namespace {

// The members are built in declaration order and destroyed in reverse, so the score must stay
// declared first: the current-score scope and the session both take its header.
class VelocityCommandsTest : public ::testing::Test {
 protected:
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  ScopedCurrentScore current{b.Header()};
  CScoreSession session{b.Header(), b.Score()};

  // The heads of the score in order: (velocity in use, stored velocity).
  std::vector<std::pair<int, int>> Velocities(const std::vector<int>* set = nullptr)
  {
    // With a set, every head is overwritten before it is read, so the returned pairs show the new
    // values. Without one, the walk only reads.
    std::vector<std::pair<int, int>> out;
    // The walk has no count of systems or staves: each loop stops at the first position that
    // GoToPosition cannot reach.
    for (int system = 0; GoToPosition(b.Score(), 1, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(b.Score(), 1, 0, 0, system, staff, 0, false); ++staff) {
        const StaffRecords r = StaffRecords::OfRow(b.Score(), 1);
        for (int off = 0; r && off >= 0; off = r.Next(off))
          if (uint8_t* note = r.AtKind(off, kKindNote, chord::kNoteLength)) {
            if (set) {
              note[chord::kNoteVelocity] = 85;
              // The size of the result so far is the index of this head, so the values repeat in
              // score order: with {40, 100, 70}, head 4 gets 100. The set must not be empty, as
              // its size is the divisor.
              note[chord::kNoteStoredVelocity] = uint8_t((*set)[out.size() % set->size()]);
            }
            out.push_back({note[chord::kNoteVelocity], note[chord::kNoteStoredVelocity]});
          }
      }
    return out;
  }
};

TEST_F(VelocityCommandsTest, NormalizeDrawsStoredVelocitiesTowardTheMiddleOfTheirRange)
{
  const std::vector<int> values{40, 100, 70};
  const size_t heads = Velocities(&values).size();
  // More than three heads means that each of the three values is stored at least once and the
  // cycle wraps.
  ASSERT_GT(heads, 3u);
  ASSERT_EQ(NormalizeVelocities(session, 0.5), 1);
  // mid 70: 40 + trunc(15.5) = 55; 100 + trunc(-14.5) = 86; 70 stays.
  const std::vector<std::pair<int, int>> after = Velocities();
  for (size_t i = 0; i < heads; ++i) {
    const int expected[] = {55, 86, 70};
    EXPECT_EQ(after[i].second, expected[i % 3]) << i;
    EXPECT_EQ(after[i].first, 85) << i;  // the velocity in use is left alone
  }
}

TEST_F(VelocityCommandsTest, NormalizeOutsideItsRangeOrOnEqualVelocitiesChangesNothing)
{
  const std::vector<int> spread{40, 100};
  Velocities(&spread);
  const auto before = Velocities();
  // The range is open: 0.0 and 1.0 are refused just like the values beyond them.
  for (double factor : {0.0, 1.0, -0.5, 1.5}) EXPECT_EQ(NormalizeVelocities(session, factor), 0) << factor;
  const std::vector<int> equal{64};
  Velocities(&equal);
  EXPECT_EQ(NormalizeVelocities(session, 0.5), 0);
  Velocities(&spread);
  EXPECT_EQ(Velocities(), before);
}

TEST_F(VelocityCommandsTest, ResetGivesEveryHead85AndReportsWhetherAnyChanged)
{
  const std::vector<int> values{40, 100};
  // The velocity in use is already 85 after this call, so the change reported below comes from the
  // stored values alone.
  Velocities(&values);
  EXPECT_EQ(ResetVelocities(session), 1);
  for (const auto& [inUse, stored] : Velocities()) {
    EXPECT_EQ(inUse, 85);
    EXPECT_EQ(stored, 85);
  }
  // All heads now hold 85, so a second reset finds nothing to change.
  EXPECT_EQ(ResetVelocities(session), 0);
}

}  // namespace
