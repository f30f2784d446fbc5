// Tuplet brackets: placement above and below, along the beam, stacking of
// overlapping tuplets, the number shown and the bracket drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chord_stream.h"
#include "notation/beams.h"
#include "notation/glyph_painter.h"
#include "notation/tuplets.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "support/recording_painter.h"

namespace {

using kvtest::ChordStream;

// Stem flag bits. The beam test writes byte 18 of a stem directly, with 0x02 in place of kFlagged.
constexpr uint8_t kUp = 0x08, kDown = 0x04, kFlagged = 0x01;

// Four gaps in a height of 80 give spacing 20, the unit behind the offsets expected below. The
// frame starts at 0,0 without zoom, so drawn and stored heights can be compared directly.
CStaffDrawContext Staff()
{
  StaffFrameFacts facts;
  facts.frame = {0, 0, 2000, 80};  // spacing 20
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, nullptr);
  return ctx;
}

// Chords with one head each at x; stems spanning top..bottom.
struct Stems {
  // Builds a stream chord by chord: Add opens a chord with its stem, Tuplet or Cont ties it to a
  // tuplet, and Note writes the head last. Records are kept as byte offsets, because a pointer
  // into the vector may dangle once another record is appended.
  ChordStream s;
  std::vector<int> stems;
  void Add(int x, uint8_t dir, int top, int bottom)
  {
    s.Chord();
    const int stem = s.Stem(5, uint8_t(dir | kFlagged), 1, x);
    s.SetRect(stem, Rect16{int16_t(x), int16_t(top), int16_t(x + 2), int16_t(bottom)});
    stems.push_back(stem);
  }
  // The id ties this record to its "tup~" records; n and m go to bytes 24 and 25. Byte 29 starts
  // with 0x80 for a bracket below, and the stacking test reads the stacking level from the same
  // byte.
  int Tuplet(uint16_t id, int n, int m, bool below)
  {
    const int t = s.Record("tupl", 30);
    kv::StoreU16LE(s.At(t), 16, id);
    s.bytes[size_t(t) + 24] = uint8_t(n);
    s.bytes[size_t(t) + 25] = uint8_t(m);
    s.bytes[size_t(t) + 29] = below ? 0x80 : 0;
    return t;
  }
  // Marks a later chord as part of tuplet id. The id sits at offset 8 here, not at 16 as in the
  // "tupl" record.
  void Cont(uint16_t id)
  {
    const int t = s.Record("tup~", 16);
    kv::StoreU16LE(s.At(t), 8, id);
  }
  void Note(int step) { s.Note(step); }
};

TEST(Tuplets, ABracketAboveRunsFromTheFirstToTheLastStemEnd)
{
  Stems g;
  g.Add(100, kUp, -10, 70);
  const int t = g.Tuplet(1, 3, 2, false);
  g.Note(130);
  g.Add(150, kUp, -20, 60);
  g.Cont(1);
  g.Note(132);
  g.Add(200, kUp, -30, 50);
  g.Cont(1);
  g.Note(134);
  g.s.Record("send", 18);
  const CStaffDrawContext ctx = Staff();
  // On success the record's own offset comes back and the new rectangle is in the stream, so
  // RectAt is read only after this call.
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, t, ctx), t);
  const int hw = CGlyphPainter(ctx).GlyphWidth(13);
  const int digit = CGlyphPainter(ctx).GlyphHeight(78);
  const Rect16 r = g.s.RectAt(t);
  // The stem ends' line (-10 to -30) taken at the bracket's left end, the
  // lower one, raised by H/2 = 40 with a space below.
  EXPECT_EQ(r.left, 100 + hw - hw);
  EXPECT_EQ(r.right, 200 + hw + (hw >> 1));
  // The line rises 20 over 100, so at x 100, which is hw left of its first point, it lies hw / 5
  // below -10. With an hw of 20 that is -6, and the bottom would be -6 - 40 + 20 = -26.
  EXPECT_EQ(r.bottom, LinearInterpolate(100 + hw, -10, 200 + hw, -30, 100) - 40 + 20);
  // The line's higher end, raised, is at -30 - 40 = -70. The rectangle must also hold half a space
  // (10) and the number's height above it; the 1 leaves room for rounding.
  EXPECT_LE(r.top, -70 - 10 - digit + 1);
  // The slope is in the high nibble of byte 19; the low nibble is masked off.
  EXPECT_EQ(g.s.bytes[size_t(t) + 19] & 0xF0, 0x20);  // ascending
}

TEST(Tuplets, ABracketBelowNeverStartsInsideTheStaff)
{
  Stems g;
  // Both stems end at 60, inside the staff, so the bottom line at 80 decides the place and not the
  // stem ends.
  g.Add(100, kDown, 10, 60);
  const int t = g.Tuplet(1, 3, 2, true);
  g.Note(134);
  g.Add(150, kDown, 10, 60);
  g.Cont(1);
  g.Note(134);
  g.s.Record("send", 18);
  const CStaffDrawContext ctx = Staff();
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, t, ctx), t);
  EXPECT_EQ(g.s.RectAt(t).top, 80 + 10);  // half a space below the bottom line
}

TEST(Tuplets, ATupletOverABeamFollowsItsSlope)
{
  Stems g;
  g.Add(100, kUp, 0, 70);
  // Turns the flagged stem into a beamed one. Byte 20 then differs by place in the group: 0x01 on
  // the first stem, 0x10 on the last.
  g.s.bytes[size_t(g.stems[0]) + 18] = uint8_t(kUp | 0x02 | 1 << 4);
  g.s.bytes[size_t(g.stems[0]) + 20] = 0x01;
  const int beam = g.s.Record("beam", 24);
  // Id 9 joins the beam to its "bea~" record, at offsets 16 and 8 just as with tuplets.
  kv::StoreU16LE(g.s.At(beam), 16, 9);
  g.s.bytes[size_t(beam) + 18] = 2;
  g.s.bytes[size_t(beam) + 19] = 2;
  const int t = g.Tuplet(1, 2, 3, false);
  g.Note(128);
  g.Add(160, kUp, 0, 30);
  g.s.bytes[size_t(g.stems[1]) + 18] = uint8_t(kUp | 0x02 | 1 << 4);
  g.s.bytes[size_t(g.stems[1]) + 20] = 0x10;
  const int cont = g.s.Record("bea~", 12);
  kv::StoreU16LE(g.s.At(cont), 8, 9);
  g.Cont(1);
  g.Note(132);
  g.s.Record("send", 18);
  const CStaffDrawContext ctx = Staff();
  class NoNeighbours : public BeamLayoutHooks {
    std::optional<int> NeighbourStaffOffset(int) override { return std::nullopt; }
  } hooks;
  // The beam has to be laid out before the tuplet. Its byte 19 was set to 2, so the high nibble
  // holds no slope for the tuplet to follow until this call has written one.
  ASSERT_GE(LayoutBeamGroupRecords(g.s.bytes, g.stems[0], 1, false, ctx, hooks), 0);
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, t, ctx), t);
  EXPECT_EQ(g.s.bytes[size_t(t) + 19] & 0xF0, g.s.bytes[size_t(beam) + 19] & 0xF0);
  // Without this check two level results, both 0, would pass as a followed slope.
  EXPECT_NE(g.s.bytes[size_t(t) + 19] & 0xF0, 0);
}

TEST(Tuplets, AnOuterTupletStacksAboveTheOneItSpans)
{
  // All stems reach the same height, so the shift of the outer bracket comes from the overlap and
  // not from the notes.
  Stems g;
  g.Add(100, kUp, -10, 70);
  const int outer = g.Tuplet(1, 5, 4, false);
  g.Note(130);
  g.Add(150, kUp, -10, 70);
  const int inner = g.Tuplet(2, 3, 2, false);
  g.Cont(1);
  g.Note(130);
  g.Add(200, kUp, -10, 70);
  g.Cont(2);
  g.Cont(1);
  g.Note(130);
  g.Add(250, kUp, -10, 70);
  g.Cont(1);
  g.Note(130);
  g.s.Record("send", 18);
  const CStaffDrawContext ctx = Staff();
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, outer, ctx), outer);
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, inner, ctx), inner);
  const int innerTop = g.s.RectAt(inner).top;
  const int outerTopAlone = g.s.RectAt(outer).top;
  // The result is not the number of brackets moved: it is 2 here although only the outer one
  // shifts, and 0 below although the outer one moves back.
  EXPECT_EQ(RelayoutStaffTuplets(g.s.bytes, ctx), 2);
  EXPECT_EQ(g.s.bytes[size_t(outer) + 29], 1);
  EXPECT_EQ(g.s.bytes[size_t(inner) + 29], 0);
  // Stacking level 1 lifts the bracket by three line spacings, 60.
  EXPECT_EQ(g.s.RectAt(outer).top, outerTopAlone - 3 * 20);
  EXPECT_EQ(g.s.RectAt(inner).top, innerTop);

  // The inner one gone, the outer one comes back to the notes.
  std::memcpy(g.s.At(inner), "gone", 4);
  // Only the tag was overwritten, so the offsets of the other records still hold. The "tup~"
  // record with id 2 stays behind without its tuplet and must not count as an overlap.
  EXPECT_EQ(RelayoutStaffTuplets(g.s.bytes, ctx), 0);
  EXPECT_EQ(g.s.bytes[size_t(outer) + 29], 0);
  EXPECT_EQ(g.s.RectAt(outer).top, outerTopAlone);
}

TEST(Tuplets, TheNumberShowsTheRatioWhenItIsUncommonOrAskedFor)
{
  uint8_t tuplet[30] = {'t', 'u', 'p', 'l', 30};
  struct Case {
    int n, m;
    bool ratio;
    const char* text;
  } cases[] = {{3, 2, false, "3"}, {7, 4, false, "7:4"}, {3, 2, true, "3:2"}, {5, 4, false, "5"}};
  for (const Case& c : cases) {
    tuplet[24] = uint8_t(c.n);
    tuplet[25] = uint8_t(c.m);
    EXPECT_EQ(TupletText(tuplet, c.ratio), c.text);
  }
}

TEST(Tuplets, TheBracketIsDrawnLineUnitTimesWithHooksAndItsNumber)
{
  Stems g;
  g.Add(100, kUp, -10, 70);
  const int t = g.Tuplet(1, 3, 2, false);
  g.Note(130);
  g.Add(200, kUp, -10, 70);
  g.Cont(1);
  g.Note(130);
  g.s.Record("send", 18);
  const CStaffDrawContext ctx = Staff();
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, t, ctx), t);
  kvtest::RecordingPainter dc;
  TupletDrawStyle style;
  ASSERT_EQ(DrawTupletRecord(dc, g.s.bytes, t, ctx, style), 1);
  EXPECT_EQ(dc.OpsStartingWith("MoveTo").size(), size_t(3 * ctx.m_nViewLineUnit));
  ASSERT_EQ(dc.OpsStartingWith("DrawText").size(), 1u);
  EXPECT_TRUE(dc.OpsStartingWith("DrawText")[0].ends_with("\"3\""));
  style.style = 0;  // number only
  // The painter keeps its ops until cleared; the first drawing's MoveTo entries would otherwise
  // fail the check below.
  dc.Clear();
  DrawTupletRecord(dc, g.s.bytes, t, ctx, style);
  EXPECT_TRUE(dc.OpsStartingWith("MoveTo").empty());
}

// A sloped group: the plain bracket follows the slope, the flat one runs
// level at the end farther from the notes; in Edit Shape mode the sloped
// bracket shows its two drag handles, the flat one has none.
TEST(Tuplets, TheFlatBracketRunsLevelAndOnlyTheSlopedOneShowsHandles)
{
  Stems g;
  g.Add(100, kUp, -10, 70);
  const int t = g.Tuplet(1, 3, 2, false);
  g.Note(130);
  g.Add(200, kUp, -50, 40);
  g.Cont(1);
  g.Note(136);
  g.s.Record("send", 18);
  const CStaffDrawContext ctx = Staff();
  ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, t, ctx), t);
  // Reads the number after the op's first comma, which is y; stoi stops at whatever follows it.
  const auto y = [](const std::string& op) { return std::stoi(op.substr(op.find(',') + 1)); };
  struct Case {
    int style;
    bool level;
    size_t handles;
  } cases[] = {{4, false, 2}, {2, true, 0}};
  // Set by the sloped case and read by the flat one, so the sloped case must stay first in the
  // table.
  int higherEnd = 0;  // of the sloped line
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    kvtest::RecordingPainter dc;
    TupletDrawStyle style;
    style.style = c.style;
    style.handles = true;
    DrawTupletRecord(dc, g.s.bytes, t, ctx, style);
    const std::vector<std::string> from = dc.OpsStartingWith("MoveTo"), to = dc.OpsStartingWith("LineTo");
    ASSERT_GE(from.size(), 2u);
    ASSERT_GE(to.size(), 2u);
    // The second line drawn is the bracket's line.
    EXPECT_EQ(y(from[1]) == y(to[1]), c.level);
    if (c.level)  // above the notes: at the sloped line's higher end
      EXPECT_EQ(y(from[1]), higherEnd);
    else
      higherEnd = std::min(y(from[1]), y(to[1]));
    EXPECT_EQ(dc.OpsStartingWith("Rectangle").size(), c.handles);
  }
}

// The round style draws its curve a line spacing nearer the notes than a
// bracket: lower above the notes, higher below them; its ends (where Edit
// Shape takes hold) move with it. Stored heights are used as they are.
TEST(Tuplets, TheRoundCurveLiesALineSpacingNearerTheNotes)
{
  const auto handles = [](const std::vector<uint8_t>& bytes, int t, const CStaffDrawContext& ctx, int drawStyle) {
    kvtest::RecordingPainter dc;
    TupletDrawStyle style;
    style.style = drawStyle;
    style.handles = true;
    DrawTupletRecord(dc, bytes, t, ctx, style);
    return dc.OpsStartingWith("Rectangle");
  };
  // Takes the number between the first and second comma, the top of the recorded rectangle.
  const auto top = [](const std::string& op) {
    const size_t first = op.find(',');
    return std::stoi(op.substr(first + 1, op.find(',', first + 1) - first - 1));
  };
  for (const bool below : {false, true}) {
    SCOPED_TRACE(below ? "below" : "above");
    Stems g;
    g.Add(100, below ? kDown : kUp, -10, 70);
    const int t = g.Tuplet(1, 3, 2, below);
    g.Note(130);
    g.Add(200, below ? kDown : kUp, -30, 90);
    g.Cont(1);
    g.Note(134);
    g.s.Record("send", 18);
    const CStaffDrawContext ctx = Staff();
    ASSERT_EQ(RelayoutTupletRecord(g.s.bytes, t, ctx), t);
    // Towards the notes means down for a bracket above them, +20, and up for one below, -20.
    const int toNotes = below ? -20 : 20;

    // The last argument is the draw style: 4 for the bracket, 1 for the round curve.
    const TupletBracketEnds bracket = GetTupletBracketEnds(g.s.At(t), ctx, 4);
    const TupletBracketEnds round = GetTupletBracketEnds(g.s.At(t), ctx, 1);
    EXPECT_EQ(round.y0, bracket.y0 + toNotes);
    EXPECT_EQ(round.y1, bracket.y1 + toNotes);
    EXPECT_EQ(round.x0, bracket.x0);
    const std::vector<std::string> bracketHandles = handles(g.s.bytes, t, ctx, 4);
    const std::vector<std::string> roundHandles = handles(g.s.bytes, t, ctx, 1);
    ASSERT_EQ(bracketHandles.size(), 2u);
    ASSERT_EQ(roundHandles.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(top(roundHandles[i]), top(bracketHandles[i]) + toNotes);

    // Offsets 20 and 22 hold the heights of the two ends. Once set they replace the computed ones
    // without the round style's shift of 20, so both styles then show the same handles.
    kv::StoreI16LE(g.s.At(t), 20, -60);
    kv::StoreI16LE(g.s.At(t), 22, -50);
    const TupletBracketEnds stored = GetTupletBracketEnds(g.s.At(t), ctx, 1);
    EXPECT_EQ(stored.y0, -60);
    EXPECT_EQ(stored.y1, -50);
    EXPECT_EQ(handles(g.s.bytes, t, ctx, 1), handles(g.s.bytes, t, ctx, 4));
  }
}

}  // namespace
