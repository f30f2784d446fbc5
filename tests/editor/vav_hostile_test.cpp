// Damaged files: every truncation of a few files and thousands of random
// corruptions end with the reader's message or a whole score, never a crash,
// a hang or a leaked block.
#include <gtest/gtest.h>

#include <random>

#include "platform/core/block_table.h"
#include "support/score_checks.h"
#include "support/vav_scores.h"
#include "tests/editor/vav_fixture.h"

namespace vavtest {
namespace {

std::vector<std::vector<uint8_t>> FixtureFiles()
{
  std::vector<std::vector<uint8_t>> files;
  for (int v : {264, 276, 287}) {
    auto score = kvtest::BuildVavSampleScore(v, {.pages = 1, .systems = 1, .staves = 1});
    files.push_back(WriteVav(score->Score(), {.version = v}));
  }
  return files;
}

TEST_F(VavReaderTest, EveryTruncationGivesTheFileMessageAndLeavesNothing)
{
  for (const auto& file : FixtureFiles()) {
    for (size_t n = 0; n < file.size(); ++n) {
      m_questions.shown.clear();
      ASSERT_EQ(Read(std::span(file.data(), n)), 0) << n;
      ASSERT_EQ(m_questions.shown.size(), 1u) << n;
      ASSERT_EQ(Score(), nullptr);
      ASSERT_EQ(ExtraBlocks(), 0) << n;
    }
    EXPECT_EQ(Read(file), 1);
    DropScore();
  }
}

TEST_F(VavReaderTest, RandomCorruptionsGiveAMessageOrAWholeScore)
{
  std::mt19937 random(1234);
  int whole = 0, refused = 0;
  for (const auto& original : FixtureFiles()) {
    for (int trial = 0; trial < 1200; ++trial) {
      std::vector<uint8_t> file = original;
      int changes = 1 + int(random() % 4);
      for (int c = 0; c < changes; ++c) {
        size_t at = random() % file.size();
        switch (random() % 3) {
          case 0:
            file[at] = uint8_t(random());
            break;
          case 1:
            file[at] ^= uint8_t(1u << (random() % 8));
            break;
          default:
            file[at] = random() % 2 ? 0xff : 0;
            break;
        }
      }
      m_questions.shown.clear();
      if (Read(file) == 1) {
        ++whole;
        ASSERT_TRUE(kvtest::ScoreIsWhole(Score())) << trial;
        DropScore();
      } else {
        ++refused;
        ASSERT_FALSE(m_questions.shown.empty()) << trial;
        ASSERT_EQ(Score(), nullptr);
        ASSERT_EQ(ExtraBlocks(), 0) << trial;
      }
    }
  }
  // Both outcomes occur: the corruptions reach fields that matter and
  // fields that do not.
  EXPECT_GT(whole, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace vavtest
