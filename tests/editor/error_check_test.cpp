// The error check's measure walk: voices added up per measure against the
// meter in force, whole rests and measure rests, grace chords, tuplets, and
// the findings a hostile file can cause (a zero meter or tuplet count, a
// voice beyond the four) reported instead of divided by or indexed with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editor/error_check.h"
#include "support/score_builder.h"

namespace {

using error_check::Verdict;

// Record kind bytes from offset 16, as the builder writes them.
struct Rec {
  const char* tag;
  int length;
  std::vector<uint8_t> kind;
};

Rec Barline(int number)
{
  return {"barl", 32, {0, 0, 0, 0, uint8_t(number & 0xFF), uint8_t(number >> 8 & 0xFF)}};
}
Rec Meter(int numerator, int denominator)
{
  return {"tmsg", 24, {0, 0, uint8_t(numerator), uint8_t(denominator)}};
}
Rec Chord()
{
  return {"vrte", 24, {1}};
}
Rec Grace()
{
  return {"grcn", 24, {1}};
}
/// value: 2 whole, 3 half, 4 quarter, 5 eighth; heads 0 = a rest.
Rec Stem(int value, int voice = 0, int heads = 1, int dots = 0)
{
  return {"stem", 28, {uint8_t(value), uint8_t(dots), uint8_t(heads << 4), uint8_t(voice)}};
}
Rec Tuplet(int actual, int normal)
{
  return {"tupl", 30, {0, 0, 0, 0, 0, 0, 0, 0, uint8_t(actual), uint8_t(normal)}};
}

/// A score of one staff per system holding the records of each system.
kvtest::ScoreBuilder Build(const std::vector<std::vector<Rec>>& systems)
{
  kvtest::ScoreBuilder b;
  b.Part().Page();
  int y = 0;
  for (const auto& records : systems) {
    b.System(Rect16{0, int16_t(y), 2000, int16_t(y + 300)}).Staff(Rect16{150, int16_t(y + 100), 1900, int16_t(y + 200)});
    int x = 200;
    for (const Rec& r : records) {
      b.Record(r.tag, r.length, x, std::span<const uint8_t>(r.kind));
      x += 20;
    }
    y += 300;
  }
  return b;
}

struct Outcome {
  bool finished;
  error_check::Finding finding;
};

Outcome StepOnce(const kvtest::ScoreBuilder& b, CErrorMarker& marker)
{
  Outcome o;
  o.finished = error_check::Step(b.Score(), marker, o.finding);
  return o;
}

TEST(ErrorCheck, MeasuresAreJudgedAgainstTheMeterInForce)
{
  struct Case {
    const char* what;
    std::vector<Rec> measure;  // after an opening 3/4 meter
    Verdict verdict;
    std::string voices;
  };
  const Case cases[] = {
      {"a whole rest fills 3/4", {Chord(), Stem(2, 0, 0)}, Verdict::Accepted, ""},
      {"a whole note overfills 3/4", {Chord(), Stem(2)}, Verdict::TooLong, "1"},
      {"a dotted half fills 3/4", {Chord(), Stem(3, 0, 1, 1)}, Verdict::Accepted, ""},
      {"a half note leaves 3/4 short", {Chord(), Stem(3)}, Verdict::TooShort, "1"},
      {"grace chords count for nothing", {Grace(), Stem(5), Chord(), Stem(3, 0, 1, 1)}, Verdict::Accepted, ""},
      {"only grace chords", {Grace(), Stem(2)}, Verdict::Accepted, ""},
      {"a measure rest covers the rest", {Chord(), Stem(0x81, 0, 0), Chord(), Stem(2)}, Verdict::Accepted, ""},
      {"a long voice hides a short one",
       {Chord(), Stem(2, 0), Chord(), Stem(3, 1)},
       Verdict::TooLong,
       "1"},
      {"three triplet quarters and a quarter fill 3/4",
       {Chord(), Stem(4), Tuplet(3, 2), Chord(), Stem(4), Tuplet(3, 2), Chord(), Stem(4), Tuplet(3, 2), Chord(),
        Stem(4)},
       Verdict::Accepted,
       ""},
      {"a zero tuplet ratio is reported", {Chord(), Stem(4), Tuplet(0, 2)}, Verdict::Unmeasurable, "1"},
      {"a voice beyond the four is reported", {Chord(), Stem(4, 9)}, Verdict::Unmeasurable, "10"},
  };
  for (const Case& c : cases) {
    std::vector<Rec> staff = {Meter(3, 4)};
    staff.insert(staff.end(), c.measure.begin(), c.measure.end());
    staff.push_back(Barline(2));
    kvtest::ScoreBuilder b = Build({staff});
    CErrorMarker marker;
    const Outcome o = StepOnce(b, marker);
    EXPECT_EQ(o.finished, c.verdict == Verdict::Accepted) << c.what;
    EXPECT_EQ(o.finding.verdict, c.verdict) << c.what;
    EXPECT_EQ(error_check::VoicesText(o.finding), c.voices) << c.what;
    if (!o.finished) {
      EXPECT_EQ(o.finding.measureNumber, 1) << c.what;  // closing barline 2, minus one
    }
  }
}

TEST(ErrorCheck, AZeroMeterDenominatorIsReportedAndSymbolMetersCountAsFourOrTwo)
{
  kvtest::ScoreBuilder zero = Build({{Meter(3, 0), Chord(), Stem(4)}});
  CErrorMarker marker;
  Outcome o = StepOnce(zero, marker);
  ASSERT_FALSE(o.finished);
  EXPECT_EQ(o.finding.verdict, Verdict::Unmeasurable);
  EXPECT_EQ(o.finding.measureNumber, 0);  // no barline at either end

  // Common time is 4/4 and cut time 2/2: a whole note fills either.
  for (const int denominator : {4, 2}) {
    kvtest::ScoreBuilder b = Build({{Meter(0, denominator), Chord(), Stem(2)}});
    CErrorMarker m;
    EXPECT_TRUE(StepOnce(b, m).finished) << denominator;
  }
}

TEST(ErrorCheck, TheWalkStopsAtEachFindingResumesOrSkipsAndCarriesTheMeterAcrossSystems)
{
  // System 0: 3/4 | good | over-full | under-full ; system 1: good in 3/4.
  kvtest::ScoreBuilder b = Build({
      {Barline(1), Meter(3, 4), Chord(), Stem(3, 0, 1, 1), Barline(2), Chord(), Stem(2), Barline(3), Chord(), Stem(3),
       Barline(4)},
      {Barline(4), Chord(), Stem(3, 0, 1, 1), Barline(5)},
  });
  CErrorMarker marker;
  Outcome o = StepOnce(b, marker);
  ASSERT_FALSE(o.finished);
  EXPECT_EQ(o.finding.verdict, Verdict::TooLong);
  EXPECT_EQ(o.finding.measureNumber, 2);
  EXPECT_EQ(marker.m_nMeasure, 2);

  // Resume examines the same measure again.
  o = StepOnce(b, marker);
  ASSERT_FALSE(o.finished);
  EXPECT_EQ(o.finding.measureNumber, 2);

  ++marker.m_nMeasure;  // Ignore
  o = StepOnce(b, marker);
  ASSERT_FALSE(o.finished);
  EXPECT_EQ(o.finding.verdict, Verdict::TooShort);
  EXPECT_EQ(o.finding.measureNumber, 3);

  ++marker.m_nMeasure;
  o = StepOnce(b, marker);
  EXPECT_TRUE(o.finished) << "system 1 is measured in the 3/4 of system 0";
  EXPECT_EQ(marker.m_nPart, 1);

  // A marker left on a staff that no longer exists walks on to the end.
  CErrorMarker gone;
  gone.m_nSystem = 7;
  EXPECT_TRUE(StepOnce(b, gone).finished);
}

}  // namespace
