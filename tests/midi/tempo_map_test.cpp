/*
 * Checks how a MIDI division, tempo and meter become a table of bars, and how repeat marks are
 * then written onto those bars. FromDivision yields the TimeState that MakeBarRecord and
 * BuildBarMap work from. BuildBarMap lays a time-ordered list of changes out as bars in a CBarMap,
 * while ReadRepeatMarks needs a map that already holds bars. BarMapEndTick takes no map, so it is
 * read straight after the build it belongs to.
 */
#include "midi/tempo_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace tempo_map {
namespace {

TEST(TempoMap, DivisionGivesTimeBaseAndTickRate)
{
  // The time base counts ticks per whole note, so 480 per quarter gives 1920. The metrical rows
  // all keep a rate of 192, since a division carries no tempo; TickRateFor derives a rate from
  // one.
  struct {
    uint16_t division;
    bool smpte;
    uint32_t timeBase, tickRate, fps;
  } cases[] = {
      {96, false, 384, 192, 0},
      {480, false, 1920, 192, 0},
      {0, false, 384, 192, 0},
      {0x7FFF, false, 4 * 0x7FFF, 192, 0},
      {uint16_t(0xE728), true, 384, 1000, 25},  // -25 fps, 40 ticks per frame
      {uint16_t(0xE200), true, 384, 192, 30},   // 0 ticks per frame
  };
  for (auto c : cases) {
    TimeState s = FromDivision(c.division);
    EXPECT_EQ(s.smpte, c.smpte) << c.division;
    EXPECT_EQ(s.timeBase, c.timeBase) << c.division;
    EXPECT_EQ(s.tickRate, c.tickRate) << c.division;
    EXPECT_EQ(s.framesPerSecond, c.fps) << c.division;
  }
  EXPECT_EQ(ToDivision(FromDivision(96)), 96);
  // The state holds enough to rebuild the low byte: 1000 ticks per second / 25 frames = 40.
  EXPECT_EQ(ToDivision(FromDivision(uint16_t(0xE728))), 0xE728);
}

TEST(TempoMap, TickRateAndTimeBaseFollowTheTempo)
{
  // Tempo here is microseconds per quarter note, unlike Meter's microsPerWhole: 384 / 4 * 1000000
  // / 500000 = 192.
  EXPECT_EQ(TickRateFor(384, 500000), 192u);
  EXPECT_EQ(TickRateFor(384, 1000000), 96u);
  EXPECT_EQ(TickRateFor(384, 0), 192u);               // tempo 0 read as the default
  EXPECT_EQ(TickRateFor(4 * 0x7FFF, 1), UINT32_MAX);  // saturates, never wraps
  // The inverse: a whole note lasts 2 s at this tempo, so 192 ticks per second make 384.
  EXPECT_EQ(TimeBaseFor(192, 500000), 384u);
  EXPECT_EQ(TimeBaseFor(1000, 500000), 2000u);
}

TEST(TempoMap, BarRecordsOfMeterAndTempo)
{
  TimeState metrical = FromDivision(96);
  Meter meter;
  meter.numerator = 6;
  // The denominator is 2 to this power, so a 6/8 bar lasts 384 * 6 / 8 = 288 ticks.
  meter.power = 3;
  meter.key = -2;
  meter.minor = true;
  meter.microsPerWhole = 4 * 1000000;
  BAR_INFO bar = MakeBarRecord(768, meter, metrical);
  EXPECT_EQ(bar.start, 768);
  EXPECT_EQ(bar.length, 288u);
  EXPECT_EQ(bar.tickRate, 96u);
  EXPECT_EQ(bar.beats, 6);
  EXPECT_EQ(bar.DenominatorPower(), 3);
  EXPECT_TRUE(bar.IsMinor());
  EXPECT_EQ(bar.key, -2);

  TimeState smpte = FromDivision(uint16_t(0xE728));
  meter = Meter{};
  // Under an SMPTE division the frames fix the ticks per second, so the length does not follow
  // from the time base of 384.
  BAR_INFO s = MakeBarRecord(0, meter, smpte);
  EXPECT_EQ(s.tickRate, 1000u);
  EXPECT_EQ(s.length, 2000u);  // 2 s of 1000 ticks per second

  // Values that would divide by zero or give an empty bar.
  meter.numerator = 0;
  meter.power = 9;
  meter.microsPerWhole = 0;
  // Each unusable field falls back to its default, 4/4 at 500000 microseconds per quarter, hence
  // 384 ticks at 192 per second.
  BAR_INFO odd = MakeBarRecord(0, meter, metrical);
  EXPECT_EQ(odd.length, 384u);
  EXPECT_EQ(odd.beats, 4);
  EXPECT_EQ(odd.tickRate, 192u);
  // 4 * 1 / 128 rounds down to 0, but a bar is kept at least one tick long so that the next one
  // starts later.
  EXPECT_EQ(BarLength(4, 1, 7), 1u);
}

TEST(TempoMap, ThreeFourFillsBarsToOneBarPastTheSongEnd)
{
  CBarMap map;
  std::vector<Change> changes = {{0, Change::kTimeSignature, 0, 3, 2}};
  ASSERT_TRUE(BuildBarMap(map, changes, 1000, FromDivision(96)));
  // The bar from 864 to 1152 holds the song end, and one more bar follows it up to 1440.
  ASSERT_EQ(map.GetCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(map.GetBarStart(i), 288 * i);
  EXPECT_EQ(BarMapEndTick(), 1440);
  EXPECT_EQ(map.GetCapacity(), 5);
}

TEST(TempoMap, ChangesInsideABarTakeEffectAtTheNextBarline)
{
  CBarMap map;
  // A stale map with more bars is cut to the new length.
  for (int i = 0; i < 20; ++i) map.SetAt(BAR_INFO{});
  Change key{};
  key.time = 400;
  key.kind = Change::kKeySignature;
  key.key = 2;
  std::vector<Change> changes = {
      {100, Change::kTimeSignature, 0, 3, 2},
      key,
      {800, Change::kTempo, 4 * 1000000, 4, 2},
  };
  // Each change waits for the first barline after it: the meter at 100 for 384, the key at 400 for
  // 672, the tempo at 800 for 960.
  ASSERT_TRUE(BuildBarMap(map, changes, 1000, FromDivision(96)));
  // Table: start, length, key, tick rate.
  struct {
    int32_t start;
    uint32_t length;
    int key;
    uint32_t rate;
  } expected[] = {
      {0, 384, 0, 192}, {384, 288, 0, 192}, {672, 288, 2, 192}, {960, 288, 2, 96}, {1248, 288, 2, 96}};
  ASSERT_EQ(map.GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    BAR_INFO bar = map.GetBar(i);
    EXPECT_EQ(bar.start, expected[i].start) << i;
    EXPECT_EQ(bar.length, expected[i].length) << i;
    EXPECT_EQ(bar.key, expected[i].key) << i;
    EXPECT_EQ(bar.tickRate, expected[i].rate) << i;
  }
  EXPECT_EQ(BarMapEndTick(), 1536);
}

TEST(TempoMap, HugeSongEndOrTinyBarsStopAtTheBarLimit)
{
  CBarMap map;
  std::vector<Change> changes = {{0, Change::kTimeSignature, 0, 1, 7}};
  TimeState tiny = FromDivision(1);  // 4 ticks per whole: bars of 1 tick at 1/128
  // False reports that the bars ran out before the song end, yet the map keeps those already made.
  // Each is one tick long, so the end tick equals their count.
  EXPECT_FALSE(BuildBarMap(map, changes, 0x7FFFFFFF, tiny));
  EXPECT_EQ(map.GetCount(), CBarMap::kMaxBars);
  EXPECT_EQ(BarMapEndTick(), CBarMap::kMaxBars);
}

}  // namespace
}  // namespace tempo_map

namespace tempo_map {
namespace {

TEST(RepeatMarks, BarlinesBecomeRepeatEndingAndJumpDataOfTheBars)
{
  CBarMap map;
  for (int i = 0; i < 6; ++i) {
    BAR_INFO bar;
    bar.start = i * 384;
    bar.length = 384;
    map.SetAt(bar);
  }
  std::vector<RepeatMark> marks(6);
  for (int i = 0; i < 6; ++i) marks[size_t(i)].time = i * 384;
  marks[0].flags = BAR_INFO::kRepeatStart;
  marks[0].repeatCount = 2;
  marks[1].flags = BAR_INFO::kEnding;
  marks[1].endingMask = 1;
  // Two marks of one barline are combined.
  RepeatMark second = marks[2];
  marks[2].flags = BAR_INFO::kRepeatEnd;
  second.flags = BAR_INFO::kEnding;
  second.endingMask = 2;
  // Inserting the copy beside its twin keeps the marks in time order but shifts the later ones:
  // marks[4] is now barline 3 and marks[6] barline 5.
  marks.insert(marks.begin() + 3, second);
  marks[4].flags = BAR_INFO::kEndingEnd;
  marks[4].jumpFlags = 0x01;         // a mark for jumps to find
  marks[6].jumpFlags = 0x80 | 0x10;  // back to the beginning, stop at the mark
  ASSERT_TRUE(ReadRepeatMarks(map, marks));

  // Closing flags land on the bar before their barline, opening ones on the bar after it. Of the
  // marks at 768, kRepeatEnd goes to bar 1 and kEnding to bar 2.
  struct {
    uint8_t flags;
    uint8_t count;
    uint32_t ending;
    uint16_t target;
    uint16_t stop;
  } expected[] = {
      {BAR_INFO::kRepeatStart, 2, 0, BAR_INFO::kNoJump, 0},
      {BAR_INFO::kEnding | BAR_INFO::kRepeatEnd, 0, 1, BAR_INFO::kNoJump, 0},
      {BAR_INFO::kEnding | BAR_INFO::kEndingEnd, 0, 2, BAR_INFO::kNoJump, 0},
      {BAR_INFO::kMark1, 0, 0, BAR_INFO::kNoJump, 0},
      {0, 0, 0, BAR_INFO::kNoJump, 0},
      {0, 0, 0, BAR_INFO::kTargetBeginning, 0x10},
  };
  for (int i = 0; i < 6; ++i) {
    BAR_INFO bar = map.GetBar(i);
    EXPECT_EQ(bar.flags, expected[i].flags) << i;
    EXPECT_EQ(bar.repeatCount, expected[i].count) << i;
    EXPECT_EQ(bar.endingMask, expected[i].ending) << i;
    EXPECT_EQ(bar.jumpTarget, expected[i].target) << i;
    EXPECT_EQ(bar.stopMask, expected[i].stop) << i;
  }
}

TEST(RepeatMarks, ClosingWithoutAStartRepeatsFromBarZeroAndThirdEndingsRaiseTheCount)
{
  CBarMap map;
  for (int i = 0; i < 4; ++i) {
    BAR_INFO bar;
    bar.start = i * 384;
    bar.length = 384;
    map.SetAt(bar);
  }
  std::vector<RepeatMark> marks(4);
  for (int i = 0; i < 4; ++i) marks[size_t(i)].time = i * 384;
  marks[2].flags = BAR_INFO::kEnding;
  marks[2].endingMask = 0x5;  // endings 1 and 3
  ASSERT_TRUE(ReadRepeatMarks(map, marks));
  // No mark opens a repeat, so bar 0 receives the start, with a count of 3 to reach the highest
  // ending in the mask.
  EXPECT_EQ(map.GetBar(0).flags & BAR_INFO::kRepeatStart, BAR_INFO::kRepeatStart);
  EXPECT_EQ(map.GetBar(0).repeatCount, 3);

  CBarMap empty;
  EXPECT_FALSE(ReadRepeatMarks(empty, marks));
}

}  // namespace
}  // namespace tempo_map
