#include <gtest/gtest.h>

#include "score/progress.h"
#include "score/score_header.h"
#include "score/store_alloc.h"

namespace {

// A display whose pump lets another document's work make its score current,
// as re-entered event dispatch may.
class ReenteringDisplay : public kv::ProgressDisplay {
 public:
  explicit ReenteringDisplay(ScoreHeaderBuffer* other) : m_other(other) {}
  bool Pump() override
  {
    CurScoreSet(m_other);
    return true;
  }
  void Close() override { CurScoreSet(m_other); }

 private:
  ScoreHeaderBuffer* m_other;
};

TEST(ScoreProgress, EndProgressMakesTheScoreCurrentAgainThatWasCurrentWhenItBegan)
{
  auto mine = AllocScoreHeader();
  auto other = AllocScoreHeader();
  ReenteringDisplay display(other.get());
  kv::ScopedProgressDisplay scope(display);
  ScopedCurrentScore current(mine.get());
  ASSERT_EQ(BeginProgress("Converting", true), 1);
  ASSERT_EQ(BeginProgress("Inner", true), 1);
  EXPECT_EQ(CurScoreGet(), other.get());
  CurScoreSet(mine.get());  // the caller makes its score current again
  EXPECT_EQ(StepProgress(), 1);
  CurScoreSet(mine.get());
  EXPECT_EQ(EndProgress(), 1);
  EXPECT_EQ(CurScoreGet(), mine.get());
  EXPECT_EQ(EndProgress(), 1);  // closing the display switched scores too
  EXPECT_EQ(CurScoreGet(), mine.get());
  EXPECT_EQ(EndProgress(), 0);
}

}  // namespace
