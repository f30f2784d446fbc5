/*
 * Checks the nesting and cancel rules of the progress base class through a subclass that logs its
 * hooks, and the recorder that answers message boxes in tests. Begin and End count depth, and the
 * show and hide hooks run only for the outermost pair.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/progress.h"
#include "support/recording_questions.h"

namespace kv {
namespace {

class LoggingProgress : public Progress {
 public:
  std::vector<std::string> log;
  bool cancelAfterStep = false;

 protected:
  void OnShow(std::string_view text, int total) override { log.push_back("show " + std::string(text) + " " + std::to_string(total)); }
  void OnStep(int position) override { log.push_back("step " + std::to_string(position)); }
  // Reports a cancel only while the newest log entry is a step, so a test can make the poll say no
  // again by logging something else.
  bool OnPollCancel() override { return cancelAfterStep && !log.empty() && log.back().starts_with("step"); }
  void OnHide() override { log.push_back("hide"); }
};

TEST(Progress, NestedBeginsShareTheOutermostDisplay)
{
  LoggingProgress p;
  p.Begin("outer", 10);
  p.Begin("inner", 3);
  p.Step(2);
  p.End();
  EXPECT_EQ(p.Depth(), 1);
  p.End();
  p.End();  // unbalanced End is ignored
  EXPECT_EQ(p.log, (std::vector<std::string>{"show outer 10", "step 2", "hide"}));
}

TEST(Progress, CancelStaysSetUntilTheOutermostEnd)
{
  LoggingProgress p;
  p.cancelAfterStep = true;
  InstallProgress(&p);
  {
    ProgressScope scope("work", 5);
    EXPECT_FALSE(scope.Cancelled());
    scope.Step(1);
    EXPECT_TRUE(scope.Cancelled());
    // From here the poll itself answers false, so the next true can only come from the remembered
    // cancel.
    p.log.push_back("other");
    EXPECT_TRUE(scope.Cancelled());
  }
  EXPECT_FALSE(p.Cancelled());
  InstallProgress(nullptr);
}

TEST(Questions, RecorderSeesTheMessageAndGivesScriptedThenSafeAnswers)
{
  kvtest::QuestionsRecorder questions;
  questions.answers.push_back(MessageAnswer::Yes);
  EXPECT_EQ(ShowMessage("Save?", "Score", MessageIcon::Question, MessageButtons::YesNoCancel), MessageAnswer::Yes);
  // The one scripted answer is used up, so a Yes/No question now gets No.
  EXPECT_EQ(ShowMessage("Again?", "", MessageIcon::Question, MessageButtons::YesNo), MessageAnswer::No);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[0].caption, "Score");
  EXPECT_EQ(questions.shown[1].icon, MessageIcon::Question);
}

}  // namespace
}  // namespace kv
