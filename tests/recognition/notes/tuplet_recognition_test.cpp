// Tuplets recognised from their printed numbers: the group a number stands
// over or under (its beam group or the chords under its bracket) becomes a
// tuplet of the count its values add up to.
#include <gtest/gtest.h>

#include <string>

#include "note_scoring.h"
#include "recognition/notes/tuplets.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/staff_stream.h"

namespace {

TEST(TupletRatio, CountsTheShortestValueAndTakesThePowerOfTwoBelow)
{
  using Values = std::vector<std::pair<int, int>>;
  const Values eighths3(3, {kValueEighth, 0}), sixteenths5(5, {kValueSixteenth, 0}),
      sixteenths6(6, {kValueSixteenth, 0}), sixteenths7(7, {kValueSixteenth, 0}), eighths4(4, {kValueEighth, 0});
  struct Case {
    Values values;
    bool tuplet;
    int actual, normal;
  } cases[] = {
      {eighths3, true, 3, 2},
      {{{kValueQuarter, 0}, {kValueEighth, 0}}, true, 3, 2},
      {sixteenths5, true, 5, 4},
      {sixteenths6, true, 6, 4},
      {sixteenths7, true, 7, 4},
      {eighths4, false, 0, 0},
      {{{kValueQuarter, 0}, {kValueQuarter, 0}}, false, 0, 0},
      {{{kValueEighth, 1}, {kValueSixteenth, 0}}, false, 0, 0},  // a dotted pair fills a quarter
      {{{kValueQuarter, 1}, {kValueQuarter, 1}, {kValueQuarter, 1}}, true, 9, 8},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    int actual = 0, normal = 0;
    EXPECT_EQ(TupletRatio(c.values, actual, normal), c.tuplet) << c.values.size() << " values";
    if (c.tuplet) {
      EXPECT_EQ(actual, c.actual);
      EXPECT_EQ(normal, c.normal);
    }
  }
}

// Each system's tuplets as "n:m" with the stems they span, "b" when the
// number is below: "3:2x3b 5:4x5b".
std::vector<std::string> ScoreTuplets(ScoreBuffer* score)
{
  std::vector<std::string> out;
  notetest::ForEachSystemsFirstStaff(score, [&](int, const StaffRecords& r) {
    std::string line;
    for (int off = 0; off >= 0; off = r.Next(off))
      if (uint8_t* t = r.AtKind(off, kKindTupl, 30))
        line += (line.empty() ? "" : " ") + std::to_string(t[chord::kTupletActual]) + ":" +
                std::to_string(t[chord::kTupletNormal]) + "x" + std::to_string(GroupHeadRecordView(t).Count()) +
                ((t[29] & 0x80) ? "b" : "");
    out.push_back(line);
  });
  return out;
}

// The page's triplets of beamed eighths and of bracketed quarters,
// quintuplets and a sextuplet of sixteenths: every number makes its tuplet,
// over the stems it spans, its number on its side.
TEST(RecognisedTuplets, EveryPrintedNumberMakesItsTuplet)
{
  const notetest::RecognisedPage page("pages/tuplets-and-graces.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  const std::vector<std::string> got = ScoreTuplets(page.score);
  const std::vector<std::string> want = {
      "3:2x3b 3:2x3b 3:2x3b 5:4x5b 6:4x6b",
      "3:2x3b 3:2x3b 3:2x3b 3:2x3b 3:2x3b 5:4x5b 3:2x3b 3:2x3b 3:2x3b",
  };
  EXPECT_EQ(got, want);
}

}  // namespace
