// Beam layout numbers against the staff height's metrics, and beam drawing
// through the recording painter.
#include <gtest/gtest.h>

#include <algorithm>

#include "chord_stream.h"
#include "notation/beams.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "support/recording_painter.h"

namespace {

using kvtest::ChordStream;

constexpr uint8_t kUp = 0x08, kDown = 0x04, kBeamed = 0x02;

class NoNeighbours : public BeamLayoutHooks {
 public:
  std::optional<int> NeighbourStaffOffset(int) override { return std::nullopt; }
};

struct BeamedStem {
  uint8_t direction;
  int x;
  std::vector<int> steps;
};

// A beam group of one level per stem (class levels + 1) on a staff of
// height 80: o = 72, t = 10, g = 6, inner 62, outer 72.
struct Group {
  ChordStream s;
  std::vector<int> stems;
  int beam = -1;

  explicit Group(const std::vector<BeamedStem>& members, int levels = 1)
  {
    for (size_t i = 0; i < members.size(); ++i) {
      s.Chord();
      const int stem = s.Stem(5, uint8_t(members[i].direction | kBeamed), int(members[i].steps.size()),
                              members[i].x);
      const uint8_t left = i > 0 ? uint8_t(levels) : 0;
      const uint8_t right = i + 1 < members.size() ? uint8_t(levels) : 0;
      s.bytes[size_t(stem) + 20] = uint8_t(left << 4 | right);
      stems.push_back(stem);
      if (i == 0) {
        beam = s.Record("beam", 24);
        kv::StoreU16LE(s.At(beam), 16, 7);
        s.bytes[size_t(beam) + 18] = uint8_t(members.size());
        s.bytes[size_t(beam) + 19] = uint8_t(levels + 1);
      } else {
        const int cont = s.Record("bea~", 12);
        kv::StoreU16LE(s.At(cont), 8, 7);
        s.bytes[size_t(cont) + 10] = uint8_t(members.size());
        s.bytes[size_t(cont) + 11] = uint8_t(i);
      }
      for (int step : members[i].steps)
        s.Note(step);
    }
    s.Record("send", 18);
  }
  Rect16 StemRect(size_t i) const { return s.RectAt(stems[i]); }
};

CStaffDrawContext Staff(int height = 80)
{
  StaffFrameFacts facts;
  facts.frame = {0, 0, 2000, height};
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, nullptr);
  return ctx;
}

int Y(const CStaffDrawContext& ctx, int step)
{
  return ctx.StepYProportional(step);
}

TEST(Beams, LinearInterpolateNeverDividesByZero)
{
  struct Case {
    int x0, y0, x1, y1, x, expected;
  } cases[] = {
      {0, 0, 10, 20, 5, 10}, {0, 0, 10, 20, 10, 20}, {0, 0, 10, 20, 0, 0},
      {5, 3, 5, 9, 7, 3},    {0, 0, 3, -10, 1, -3},  {5, 3, 5, 9, 5, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinearInterpolate(c.x0, c.y0, c.x1, c.y1, c.x), c.expected) << c.x0 << " " << c.x1 << " " << c.x;
}

TEST(Beams, MetricsFollowTheStaffHeight)
{
  const BeamMetrics m = BeamMetrics::For(80, false);
  EXPECT_EQ(m.stem, 72);
  EXPECT_EQ(m.thickness, 10);
  EXPECT_EQ(m.gap, 6);
  EXPECT_EQ(m.Inner(1), 62);
  EXPECT_EQ(m.Outer(1), 72);
  EXPECT_EQ(m.Inner(3), 72 - 20 - 6);
  EXPECT_EQ(m.Outer(3), 72 + 16);
  const BeamMetrics grace = BeamMetrics::For(80, true);
  EXPECT_EQ(grace.stem, 36);
  EXPECT_EQ(grace.thickness, 6);
  EXPECT_EQ(grace.gap, 3);
}

TEST(Beams, ASteepSlopeIsCutToOneHalfByLengtheningTheStemNearerTheBeam)
{
  // Two up eighths a fifth apart (steps 128 and 132), 40 units apart.
  Group g({{kUp, 100, {128}}, {kUp, 140, {132}}});
  const CStaffDrawContext ctx = Staff();
  NoNeighbours hooks;
  ASSERT_EQ(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, false, ctx, hooks), g.stems[0]);
  // The line ran from 80 - 62 to 40 - 62 and its left end was raised by 19
  // to a slope of 21 over 43; the tighter right stem then gets exactly its
  // inner length and both stems reach the outer edge, 10 higher. The line
  // starts a line unit right of the up first stem, which ends on the line
  // carried on to it, one lower.
  EXPECT_EQ(g.StemRect(1).top, Y(ctx, 132) - 72);
  EXPECT_EQ(g.StemRect(0).top, -12);
  EXPECT_EQ(g.s.bytes[size_t(g.beam) + 19], 0x22);  // ascending, class 2
  const std::optional<BeamLine> line = ReadBeamLine(g.s.bytes, g.beam, ctx, false);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->y0, -13);
  EXPECT_EQ(line->y1, -34);
  EXPECT_EQ(line->x1 - line->x0, 40);  // the up stem's side moves the line's left end by u
}

// The stems are fitted to the line as it is read back from the beam's box,
// which starts a line unit in from an up first stem and ends one in from a
// down last stem: on a sloped beam every stem ends on that line.
TEST(Beams, SlopedStemsEndOnTheLineReadBackFromTheBeam)
{
  const struct {
    const char* name;
    uint8_t direction;
    std::vector<int> steps;
  } cases[] = {
      {"up, rising", kUp, {128, 130, 132}},
      {"up, falling", kUp, {132, 130, 128}},
      {"down, rising", kDown, {134, 136, 138}},
      {"down, falling", kDown, {138, 136, 134}},
  };
  const CStaffDrawContext ctx = Staff();
  const int hw = CGlyphPainter(ctx).GlyphWidth(13);  // a black head
  NoNeighbours hooks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Group g({{c.direction, 100, {c.steps[0]}}, {c.direction, 300, {c.steps[1]}}, {c.direction, 500, {c.steps[2]}}});
    ASSERT_EQ(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, false, ctx, hooks), g.stems[0]);
    const std::optional<BeamLine> line = ReadBeamLine(g.s.bytes, g.beam, ctx, false);
    ASSERT_TRUE(line);
    ASSERT_NE(line->y0, line->y1);
    for (size_t i = 0; i < 3; ++i) {
      const int x = GetRecordAnchorX(g.s.At(g.stems[i]), hw, nullptr);
      const int onLine = LinearInterpolate(line->x0, line->y0, line->x1, line->y1, x);
      const int end = c.direction == kUp ? g.StemRect(i).top : g.StemRect(i).bottom;
      EXPECT_EQ(end, onLine) << i;
    }
  }
}

TEST(Beams, TheTightestStemOfAOneWayGroupGetsExactlyItsLength)
{
  Group g({{kDown, 100, {134}}, {kDown, 150, {138}}, {kDown, 200, {131}}});
  const CStaffDrawContext ctx = Staff();
  NoNeighbours hooks;
  ASSERT_GE(LayoutBeamGroupRecords(g.s.bytes, g.stems[1], 1, false, ctx, hooks), 0);
  const int steps[] = {134, 138, 131};
  std::vector<int> lengths;
  for (size_t i = 0; i < 3; ++i)
    lengths.push_back(g.StemRect(i).bottom - Y(ctx, steps[i]));
  EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), 72);
  EXPECT_EQ(g.s.bytes[size_t(g.beam) + 19] & 0xF0, 0x10);  // descending to the right
}

TEST(Beams, AKneedBeamIsCentredBetweenItsStems)
{
  // A down stem high above the staff and an up stem far below it: a level
  // beam fits between them.
  Group g({{kDown, 100, {150}}, {kUp, 160, {112}}});
  const CStaffDrawContext ctx = Staff();
  NoNeighbours hooks;
  ASSERT_GE(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, false, ctx, hooks), 0);
  const int downRoom = g.StemRect(0).bottom - Y(ctx, 150);
  const int upRoom = Y(ctx, 112) - g.StemRect(1).top;
  EXPECT_GE(downRoom, 72);
  EXPECT_GE(upRoom, 62);
  EXPECT_LE(std::abs((downRoom - 72) - (upRoom - 62 - 10)), 2);
}

TEST(Beams, ModeThreeFlipsADownStemOfAnUnfittableKneedGroup)
{
  // An up stem on a high note between two down stems on low ones: no line
  // satisfies all three.
  Group g({{kDown, 100, {126}}, {kUp, 140, {142}}, {kDown, 180, {126}}});
  const CStaffDrawContext ctx = Staff();
  NoNeighbours hooks;
  Group unchanged = g;
  ASSERT_GE(LayoutBeamGroupRecords(unchanged.s.bytes, unchanged.stems[0], 1, false, ctx, hooks), 0);
  EXPECT_EQ(unchanged.s.bytes[size_t(unchanged.stems[0]) + 18] & 0x0C, kDown);

  ASSERT_GE(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 3, false, ctx, hooks), 0);
  const uint8_t* stem = g.s.At(g.stems[0]);
  EXPECT_EQ(stem[18] & 0x0C, kUp);
  EXPECT_EQ(stem[27] & 0x08, 0x08);
  EXPECT_EQ(g.s.bytes[chord::NoteOffsets(g.s.bytes, size_t(g.stems[0]))[0] + 10] & 0xC0, 0xC0);
}

TEST(Beams, GroupsThatCannotBeLaidOutAreLeftAlone)
{
  Group g({{kUp, 100, {128}}, {kUp, 140, {132}}}, 0);  // class 1
  const std::vector<uint8_t> before = g.s.bytes;
  const CStaffDrawContext ctx = Staff();
  NoNeighbours hooks;
  EXPECT_EQ(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, false, ctx, hooks), -1);
  EXPECT_EQ(LayoutBeamGroupRecords(g.s.bytes, -1, 1, false, ctx, hooks), -1);
  EXPECT_EQ(LayoutBeamGroupRecords(g.s.bytes, g.beam, 1, false, ctx, hooks), -1);
  EXPECT_EQ(g.s.bytes, before);
}

TEST(Beams, EachLevelIsAStackOfOnePixelLines)
{
  // View height 100: 13 lines per level and a gap of 8 (7 and 4 for grace).
  for (const bool grace : {false, true}) {
    Group g({{kUp, 100, {128}}, {kUp, 160, {130}}}, 2);
    const CStaffDrawContext ctx = Staff(100);
    NoNeighbours hooks;
    ASSERT_GE(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, grace, ctx, hooks), 0);
    kvtest::RecordingPainter dc;
    ASSERT_EQ(DrawBeamGroupRecords(dc, g.s.bytes, g.beam, ctx, 0, grace), 1);
    const std::vector<std::string> moves = dc.OpsStartingWith("MoveTo");
    const size_t lines = grace ? 7 : 13;
    ASSERT_EQ(moves.size(), 2 * lines);
    auto y = [](const std::string& op) { return std::stoi(op.substr(op.find(',') + 1)); };
    EXPECT_EQ(y(moves[lines]) - y(moves[0]), int(lines) + (grace ? 4 : 8));
    EXPECT_EQ(y(moves[1]) - y(moves[0]), 1);  // stacked downward under an up stem's beam
    EXPECT_TRUE(dc.OpsStartingWith("Rectangle").empty());
  }
}

// In Edit Shape mode the beam line's two ends show the squares a drag takes
// them by: six units wide, the left one from the line's left end down.
TEST(Beams, DragHandlesMarkTheLinesEnds)
{
  Group g({{kUp, 100, {128}}, {kUp, 160, {130}}}, 2);
  const CStaffDrawContext ctx = Staff(100);
  NoNeighbours hooks;
  ASSERT_GE(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, false, ctx, hooks), 0);
  kvtest::RecordingPainter dc;
  ASSERT_EQ(DrawBeamGroupRecords(dc, g.s.bytes, g.beam, ctx, 0, false, true), 1);
  const std::vector<std::string> squares = dc.OpsStartingWith("Rectangle");
  ASSERT_EQ(squares.size(), 2u);
  // Six by six, both on the line the first beam level is drawn along.
  const auto numbers = [](const std::string& op) {
    std::vector<int> n;
    for (size_t at = op.find(' '); at != std::string::npos; at = op.find(',', at + 1))
      n.push_back(std::stoi(op.substr(at + 1)));
    return n;
  };
  const std::vector<int> left = numbers(squares[0]), right = numbers(squares[1]);
  const std::vector<int> from = numbers(dc.OpsStartingWith("MoveTo").at(0));
  const std::vector<int> to = numbers(dc.OpsStartingWith("LineTo").at(0));
  ASSERT_EQ(left.size(), 4u);
  ASSERT_EQ(right.size(), 4u);
  ASSERT_NE(to[0], from[0]);
  EXPECT_EQ(left[2] - left[0], 6);
  EXPECT_EQ(left[3] - left[1], 6);
  EXPECT_GT(right[0], left[0] + 30);
  const auto lineY = [&](int x) { return from[1] + (to[1] - from[1]) * (x - from[0]) / (to[0] - from[0]); };
  EXPECT_NEAR(left[1], lineY(left[0]), 1);
  EXPECT_NEAR(right[1], lineY(right[0] + 5), 1);
}

// The line a beam is drawn along: the end heights stored in its record
// when it has them, else its rectangle less the stack of levels (class 2 on
// a staff 80 high: 26), made level when the rise is below 1/1024 of the
// width or nothing is left of it.
TEST(Beams, TheBeamLineComesFromStoredHeightsOrFromTheRectangle)
{
  struct Case {
    const char* name;
    uint8_t direction;
    Rect16 box;
    uint8_t slope;
    int storedLeft, storedRight;
    int y0, y1;
  } cases[] = {
      {"stored heights", kUp, {100, -30, 140, 10}, 0x10, -40, -25, -40, -25},
      {"a stored 0 kept as -1", kDown, {100, 80, 140, 120}, 0x00, -1, 30, -1, 30},
      {"sloped", kUp, {100, -30, 140, 0}, 0x10, 0, 0, -30, -26},
      {"rising", kUp, {100, -30, 140, 0}, 0x20, 0, 0, -26, -30},
      {"nearly level", kUp, {100, -30, 2000, -3}, 0x10, 0, 0, -30, -30},
      {"down, shorter than its stack", kDown, {100, 50, 140, 60}, 0x20, 0, 0, 60, 60},
  };
  const CStaffDrawContext ctx = Staff();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g({{c.direction, 100, {128}}, {c.direction, 140, {130}}});
    g.s.SetRect(g.beam, c.box);
    uint8_t* beam = g.s.At(g.beam);
    beam[19] = uint8_t(c.slope | 2);
    kv::StoreI16LE(beam, 20, int16_t(c.storedLeft));
    kv::StoreI16LE(beam, 22, int16_t(c.storedRight));
    const std::optional<BeamLine> line = ReadBeamLine(g.s.bytes, g.beam, ctx, false);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->y0, c.y0);
    EXPECT_EQ(line->y1, c.y1);
    // Drawn along it: the handles at its ends (down stems: a thickness, 10,
    // higher).
    kvtest::RecordingPainter dc;
    ASSERT_EQ(DrawBeamGroupRecords(dc, g.s.bytes, g.beam, ctx, 0, false, true), 1);
    const std::vector<std::string> squares = dc.OpsStartingWith("Rectangle");
    ASSERT_EQ(squares.size(), 2u);
    const auto top = [](const std::string& op) {
      const size_t first = op.find(',');
      return std::stoi(op.substr(first + 1, op.find(',', first + 1) - first - 1));
    };
    const int edge = c.direction == kUp ? 0 : 10;
    EXPECT_EQ(top(squares[0]), c.y0 - edge);
    EXPECT_EQ(top(squares[1]), c.y1 - edge);
  }
}

}  // namespace
