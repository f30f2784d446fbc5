/*
 * Checks that the recorder keeps the caption and icon of the messages shown and hands out scripted
 * answers first, then falls back to a default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_questions.h"

namespace kv {
namespace {

TEST(Questions, RecorderSeesTheMessageAndGivesScriptedThenSafeAnswers)
{
  kvtest::QuestionsRecorder questions;
  questions.answers.push_back(MessageAnswer::Yes);
  EXPECT_EQ(ShowMessage("Save?", "Score", MessageIcon::Question, MessageButtons::YesNoCancel),
            MessageAnswer::Yes);
  // No scripted answer is left, so the recorder gives No.
  EXPECT_EQ(ShowMessage("Again?", "", MessageIcon::Question, MessageButtons::YesNo), MessageAnswer::No);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[0].caption, "Score");
  EXPECT_EQ(questions.shown[1].icon, MessageIcon::Question);
}

}  // namespace
}  // namespace kv
