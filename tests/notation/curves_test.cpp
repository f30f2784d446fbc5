// Ties and slurs: curve shapes from the note positions, the halves of a tie
// across a system break, slur ends over their chords, and drawing widths.
#include <gtest/gtest.h>

#include "chord_stream.h"
#include "notation/curves.h"
#include "platform/core/bytes.h"
#include "support/recording_painter.h"

namespace {

using kvtest::ChordStream;

// A staff at page (100, 200), height 80: s = 20, q = 5.
CStaffDrawContext Staff()
{
  StaffFrameFacts facts;
  facts.frame = {100, 200, 2100, 280};
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, nullptr);
  return ctx;
}

kv::Point PointAt(const ChordStream& s, int record, int i)
{
  return {kv::LoadI16LE(s.bytes.data(), size_t(record + 20 + 4 * i)),
          kv::LoadI16LE(s.bytes.data(), size_t(record + 22 + 4 * i))};
}

struct TieCase {
  const char* name;
  int y1;        // first head centre, page y
  bool below;
  int endY;      // expected staff-relative y of both ends
};

TEST(Curves, AShortTieIsTwoSpacesLongAndMovedOffItsNotes)
{
  // Heads 40 apart (less than 4s - q): m < s, a curve 2s long centred
  // between them, its ends (2s)/3 + q from the head centre, plus s/2 when
  // the head sits on a line inside the staff.
  const TieCase cases[] = {
      {"on a line, below", 240, true, 40 + 13 + 10 + 5},
      {"in a space, below", 250, true, 50 + 13 + 5},
      {"on a line, above", 240, false, 40 - 13 - 10 - 5},
      {"below the staff, on a ledger line", 300, true, 100 + 13 + 5},
  };
  for (const TieCase& c : cases) {
    ChordStream s;
    s.Record("sbeg", 18);  // offset 0 is never a tie record
    const int a = s.Record("tieb", 40);
    const int b = s.Record("tie-", 40);
    const CStaffDrawContext ctx = Staff();
    ASSERT_EQ(LayoutTieCurveRecords(s.bytes, a, b, 500, c.y1, 540, c.below, ctx), a) << c.name;
    const kv::Point start = PointAt(s, a, 0), end = PointAt(s, a, 3);
    const int mid = (500 + 540 + 5) / 2;
    EXPECT_EQ(start.x, mid - 20 - 100) << c.name;
    EXPECT_EQ(end.x, mid + 20 - 100) << c.name;
    EXPECT_EQ(start.y, c.endY) << c.name;
    EXPECT_EQ(end.y, c.endY) << c.name;
    // The control points bulge away from the notes, a sixth of a space further.
    const kv::Point cp = PointAt(s, a, 1);
    EXPECT_TRUE(c.below ? cp.y > start.y : cp.y < start.y) << c.name;
    // The end record is a copy with its own tag.
    EXPECT_EQ(std::memcmp(s.At(b), "tie-", 4), 0);
    EXPECT_EQ(std::memcmp(s.At(a) + 5, s.At(b) + 5, 35), 0) << c.name;
  }
}

TEST(Curves, ATieAcrossASystemBreakIsLaidOutInTwoHalves)
{
  ChordStream s;
  s.Record("sbeg", 18);
  const int a = s.Record("tieb", 40);
  const CStaffDrawContext ctx = Staff();
  // The first half runs from the note to the staff's right end.
  ASSERT_EQ(LayoutTieCurveRecords(s.bytes, a, -1, 1800, 250, 2100, true, ctx), a);
  EXPECT_LT(PointAt(s, a, 0).x, PointAt(s, a, 3).x);
  EXPECT_GE(PointAt(s, a, 3).x, 2100 - 100 - 20);
  // The second half alone.
  ChordStream t;
  t.Record("sbeg", 18);
  const int b = t.Record("tie-", 40);
  ASSERT_EQ(LayoutTieCurveRecords(t.bytes, -1, b, 160, 250, 400, true, ctx), b);
  // It starts a space after the given x, less the sixth of a space a long tie below moves out.
  EXPECT_EQ(PointAt(t, b, 0).x, 160 + 20 - 3 - 100);
  // Neither record: nothing to lay out.
  EXPECT_EQ(LayoutTieCurveRecords(t.bytes, -1, -1, 160, 250, 400, true, ctx), -1);
}

TEST(Curves, ASlurSpansTheChordsBetweenItsRecords)
{
  ChordStream s;
  const int slur = s.Record("slur", 40);
  kv::StoreU16LE(s.At(slur), 16, 4);
  const int c1 = s.Chord();
  s.SetRect(c1, Rect16{100, 10, 130, 70});
  const int c2 = s.Chord();
  s.SetRect(c2, Rect16{300, 20, 330, 90});
  const int end = s.Record("slu-", 40);
  const CStaffDrawContext ctx = Staff();
  ASSERT_EQ(ShapeSlurRecords(s.bytes, slur, end, 1, nullptr, ctx), slur);
  EXPECT_EQ(PointAt(s, slur, 0).x, 100);  // the first chord's left
  EXPECT_EQ(PointAt(s, slur, 0).y, 70 + 20);
  EXPECT_EQ(PointAt(s, slur, 3).x, 330);  // the last chord's right
  EXPECT_EQ(PointAt(s, slur, 3).y, 90 + 20);
  EXPECT_GT(PointAt(s, slur, 1).y, 90);  // bulging below
  EXPECT_EQ(std::memcmp(s.At(end), "slu-", 4), 0);
  // Above: the ends go a space above the chords' tops.
  ASSERT_EQ(ShapeSlurRecords(s.bytes, slur, end, -1, nullptr, ctx), slur);
  EXPECT_EQ(PointAt(s, slur, 0).y, 10 - 20);
  EXPECT_LT(PointAt(s, slur, 1).y, -10);

  // Fewer than two chords and no ends: nothing shaped.
  ChordStream lone;
  const int ls = lone.Record("slur", 40);
  lone.Chord();
  const int le = lone.Record("slu-", 40);
  EXPECT_EQ(ShapeSlurRecords(lone.bytes, ls, le, 1, nullptr, ctx), -1);
}

TEST(Curves, CurvesAreFilledAndShowTheirHandlesWhileDragged)
{
  const CStaffDrawContext ctx = Staff();
  for (const char* tag : {"tieb", "slur"}) {
    const bool slur = tag[0] == 's';
    ChordStream s;
    s.Record("sbeg", 18);
    const int r = s.Record(tag, 40);
    const int e = s.Record(slur ? "slu-" : "tie-", 40);
    const std::array<kv::Point, 2> ends{kv::Point{200, 60}, kv::Point{600, 60}};
    if (slur)
      ASSERT_EQ(ShapeSlurRecords(s.bytes, r, e, 1, &ends, ctx), r);
    else
      ASSERT_EQ(LayoutTieCurveRecords(s.bytes, r, e, 300, 250, 700, true, ctx), r);
    kvtest::RecordingPainter dc;
    ASSERT_EQ(DrawCurveRecord(dc, s.bytes, r, ctx, 0, false), 1);
    EXPECT_FALSE(dc.OpsStartingWith("Polygon").empty()) << tag;
    EXPECT_TRUE(dc.OpsStartingWith("Rectangle").empty()) << tag;
    dc.Clear();
    ASSERT_EQ(DrawCurveRecord(dc, s.bytes, r, ctx, 0, true), 1);
    // Handles on both control points, and on the ends of a slur.
    EXPECT_EQ(dc.OpsStartingWith("Rectangle").size(), slur ? 4u : 2u) << tag;
  }
}

}  // namespace
