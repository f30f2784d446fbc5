/*
 * Checks the progress functions against a display that logs what it is shown. BeginProgress opens
 * the display or joins the open one, the calls in between move a bar whose state
 * CurrentProgressState reports, and the outermost EndProgress closes it. The calls answer zero
 * when no display is open, which is also how a cancel reaches the caller. A cancel enters through
 * Pump, whose calls the display counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/progress.h"

namespace kv {
namespace {

// A display that logs what it is asked to show and cancels on request.
class LoggingDisplay : public ProgressDisplay {
 public:
  std::vector<std::string> log;
  int pumps = 0;
  int cancelAtPump = -1;  // the pump (counted from 1) at which the user cancels
  bool open = false;

  bool Open(bool cancelEnabled) override
  {
    open = true;
    log.push_back(cancelEnabled ? "open cancel" : "open icon");
    return true;
  }
  bool IsOpen() const override { return open; }
  void ShowText(std::string_view text) override { log.push_back("text " + std::string(text)); }
  // Counts first and then compares, so the first pump is number 1 and the default of -1 matches
  // none.
  bool Pump() override { return ++pumps != cancelAtPump; }
  void ShowStatus(std::string_view text) override { status = std::string(text); }
  void Close() override
  {
    open = false;
    log.push_back("close");
  }
  std::string status;
};

class Progress : public ::testing::Test {
 protected:
  LoggingDisplay display;
  // Declared after display and so destroyed before it, which means the API never holds a display
  // that is already gone.
  ScopedProgressDisplay scope{display};
};

// The fixture installs a display, but without a Begin it is not open, so the calls answer zero and
// log nothing.
TEST_F(Progress, EveryCallAnswersZeroWithoutADisplay)
{
  EXPECT_EQ(EndProgress(), 0);
  EXPECT_EQ(StepProgress(), 0);
  EXPECT_EQ(SetProgressPos(5), 0);
  EXPECT_EQ(DeltaProgress(5), 0);
  EXPECT_EQ(SetProgressText("x"), 0);
  EXPECT_EQ(SetProgressStep(5), 0);
  EXPECT_EQ(SetProgressRange(0, 5), 0);
  EXPECT_TRUE(display.log.empty());
}

TEST_F(Progress, NestedBeginsShareOneDisplayAndTheInnerEndResetsTheBar)
{
  ASSERT_EQ(BeginProgress("outer", true), 1);
  EXPECT_EQ(SetProgressPos(400), 1);
  ASSERT_EQ(BeginProgress("inner", true), 1);
  EXPECT_EQ(CurrentProgressState().nesting, 2);
  // The inner Begin moves the shared bar from 400 back to 0.
  EXPECT_EQ(CurrentProgressState().position, 0);
  EXPECT_EQ(SetProgressPos(300), 1);
  EXPECT_EQ(EndProgress(), 1);
  // One display, the inner text kept, the bar back at 0 to 1000.
  EXPECT_EQ(display.log, (std::vector<std::string>{"open cancel", "text outer", "text inner"}));
  EXPECT_EQ(CurrentProgressState().text, "inner");
  EXPECT_EQ(CurrentProgressState().position, 0);
  EXPECT_EQ(CurrentProgressState().high, 1000);
  EXPECT_EQ(EndProgress(), 1);
  EXPECT_EQ(display.log.back(), "close");
  EXPECT_EQ(display.status, "Ready");
  EXPECT_EQ(EndProgress(), 0);
}

TEST_F(Progress, CancelMakesEveryLaterCallAnswerZeroUntilTheNextBegin)
{
  // The outermost Begin does not pump, so the two steps below are pumps 1 and 2.
  display.cancelAtPump = 2;
  // A Begin given the number 0 shows the default waiting text.
  ASSERT_EQ(BeginProgress(uint32_t(0), true), 1);
  EXPECT_EQ(CurrentProgressState().text, "Time consuming operation, please wait...");
  EXPECT_EQ(StepProgress(), 1);
  EXPECT_EQ(StepProgress(), 0);  // the user pressed Cancel
  EXPECT_FALSE(display.open);
  EXPECT_EQ(display.status, "Ready");  // no "please wait" left behind
  // The cancel has closed the display, so the rest of a long operation, its End included, gets
  // zero without any special handling.
  EXPECT_EQ(StepProgress(), 0);
  EXPECT_EQ(SetProgressText("more"), 0);
  EXPECT_EQ(EndProgress(), 0);
  display.cancelAtPump = -1;
  EXPECT_EQ(BeginProgress("again", true), 1);
  EXPECT_EQ(StepProgress(), 1);
  EXPECT_EQ(EndProgress(), 1);
}

TEST_F(Progress, WithoutCancelNothingIsPumpedAndTheIconShows)
{
  display.cancelAtPump = 1;
  ASSERT_EQ(BeginProgress("fixed", false), 1);
  EXPECT_EQ(display.log.front(), "open icon");
  // With cancelAtPump at 1 a single pump would cancel, so three answers of 1 show that none took
  // place.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StepProgress(), 1);
  EXPECT_EQ(display.pumps, 0);
  EXPECT_EQ(EndProgress(), 1);
}

TEST_F(Progress, ADisplayDestroyedBehindTheApiIsForgottenAtTheNextBegin)
{
  ASSERT_EQ(BeginProgress("one", true), 1);
  // Clears the flag directly, as if the window had been destroyed without EndProgress.
  display.open = false;
  // This Begin finds the display gone, answers zero and drops the old state, and only the next one
  // opens a new display.
  EXPECT_EQ(BeginProgress("two", true), 0);
  EXPECT_EQ(EndProgress(), 0);
  EXPECT_EQ(BeginProgress("three", true), 1);
}

TEST_F(Progress, TheBarStepsWrapsAndClampsWithinItsRange)
{
  ASSERT_EQ(BeginProgress("bar", true), 1);
  EXPECT_EQ(SetProgressRange(10, 50), 1);
  // The answer is the previous step, here the default of 10.
  EXPECT_EQ(SetProgressStep(15), 10);
  EXPECT_EQ(SetProgressPos(10), 1);
  StepProgress();
  EXPECT_EQ(CurrentProgressState().position, 25);
  // The steps give 25, 40 and 55. The last is 5 past the upper limit, and those 5 are added to the
  // lower limit of 10.
  StepProgress();
  StepProgress();
  EXPECT_EQ(CurrentProgressState().position, 15);  // 55 runs past 50 and starts again
  // Unlike a step, a delta does not wrap: 15 + 100 is held at 50.
  DeltaProgress(100);
  EXPECT_EQ(CurrentProgressState().position, 50);
  SetProgressPos(-3);
  EXPECT_EQ(CurrentProgressState().position, 10);
  EXPECT_EQ(EndProgress(), 1);
}

TEST_F(Progress, ScopeEndsWhatItBeganAndSeesTheCancel)
{
  display.cancelAtPump = 3;
  {
    ProgressScope outer("work", 5);
    EXPECT_TRUE(outer.Step(1));
    {
      ProgressScope inner("part", 2);  // pump 2
      EXPECT_FALSE(inner.Step(1));     // pump 3: cancelled
    }
    // The cancel happened inside the inner scope, yet the outer one sees it too, because both
    // share the same state.
    EXPECT_FALSE(outer.Step(2));
  }
  EXPECT_FALSE(CurrentProgressState().shown);
  EXPECT_EQ(EndProgress(), 0);
}

}  // namespace
}  // namespace kv
