/*
 * Checks the layout and drawing of line marks, staff marks, tempo marks and the dotted voice lines
 * between stems. The record tests build small records with rectangles in staff units, then either
 * lay them out and read the rectangle back, or draw them and compare the painter's log in screen
 * units. With the staff's corner at 100,200, a record point x,y appears at x + 100, y + 200. The
 * voice lines take screen rectangles directly and need no record.
 */
#include "notation/marks.h"

#include <gtest/gtest.h>

#include "staff_fixture.h"

#include <array>
#include <cstring>

#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "support/recording_painter.h"

namespace {

using Record = std::array<uint8_t, 28>;

// Fills only the fields these tests need and leaves the rest zero. The length byte says 24
// although the array has 28 bytes; a test that needs another length overwrites byte 4 afterwards.
Record MakeRecord(const char* tag, Rect16 rect, uint16_t value20 = 0, uint8_t kind16 = 0)
{
  Record r{};
  std::memcpy(r.data(), tag, 4);
  r[4] = 24;
  rect.Store(r.data() + 8);
  r[16] = kind16;
  kv::StoreU16LE(r.data(), 20, value20);
  return r;
}

CStaffDrawContext Staff()
{
  return kvtest::MakeStaff({100, 200, 1100, 264});  // spacing 16
}

Rect16 RectOf(const Record& r)
{
  return Rect16::Load(r.data() + 8);
}

TEST(Marks, LineMarksLieBelowTheStaffUnlessDraggedDownwards)
{
  CStaffDrawContext ctx = Staff();
  Record cres = MakeRecord("cres", {10, 0, 200, 0}, 1);
  ASSERT_EQ(RelayoutLineMarkRecord(cres.data(), ctx, nullptr), 0);
  // The box is two spaces high and starts three spaces under the bottom line: 64 + 48 = 112, down
  // to 144.
  EXPECT_EQ(RectOf(cres), (Rect16{10, 112, 200, 144}));
  // Only the drag's direction counts for the height: top 5 before bottom 40 puts the box three
  // spaces above the staff, and the reversed drag below brings it back under it.
  const RECT down{10, 5, 200, 40};
  ASSERT_EQ(RelayoutLineMarkRecord(cres.data(), ctx, &down), 0);
  EXPECT_EQ(RectOf(cres), (Rect16{10, -80, 200, -48}));
  const RECT up{10, 40, 200, 5};
  ASSERT_EQ(RelayoutLineMarkRecord(cres.data(), ctx, &up), 0);
  EXPECT_EQ(RectOf(cres), (Rect16{10, 112, 200, 144}));

  // A continuation, a clef and a dynamic are refused, and their rectangles must stay untouched.
  for (const char* tag : {"cre^", "clef", "dyns"}) {
    Record other = MakeRecord(tag, {1, 2, 3, 4});
    EXPECT_EQ(RelayoutLineMarkRecord(other.data(), ctx, nullptr), -1) << tag;
    EXPECT_EQ(RectOf(other), (Rect16{1, 2, 3, 4})) << tag;
  }
}

TEST(Marks, StaffMarksTakeTheSizeOfTheirSymbolAndTempoMarksSitAboveTheStaff)
{
  CStaffDrawContext ctx = Staff();
  Record pedal = MakeRecord("pedl", {30, -40, 30, -40}, 0, 1);  // Ped.: 91 x 52 %
  ASSERT_EQ(RelayoutStaffMarkRecord(pedal.data(), ctx), 0);
  // The top left corner stays and the size follows from the staff height of 64: 91 % is 58 wide,
  // so 30 becomes 88, and 52 % is 33 high, so -40 becomes -7. The anchor offset, 29, is half that
  // width.
  EXPECT_EQ(RectOf(pedal), (Rect16{30, -40, 88, -7}));
  EXPECT_EQ(RecordAnchorOffset(pedal.data()), 29);
  Record unknown = MakeRecord("fing", {30, -40, 30, -40}, 0, 11);
  EXPECT_EQ(RelayoutStaffMarkRecord(unknown.data(), ctx), -1);

  Record tempo = MakeRecord("temk", {});
  RelayoutTempoMarkingRecord(tempo.data(), ctx, 500, false);
  // The screen x 500 is 400 in staff units, and the box of eight spaces is centred on it: 400 - 64
  // = 336 to 464. With true, x is taken as the left edge itself.
  EXPECT_EQ(RectOf(tempo), (Rect16{336, -64, 464, -16}));
  RelayoutTempoMarkingRecord(tempo.data(), ctx, 20, true);
  EXPECT_EQ(RectOf(tempo), (Rect16{20, -64, 148, -16}));
}

TEST(Marks, LineMarkLinesShowOnScreenInEditingModesAndOttavaLinesAlways)
{
  CStaffDrawContext ctx = Staff();
  // The lowest byte is red, so 0x0000FF is logged as #FF0000; the differing values show which
  // colour the line was given.
  const MarkColours colours{0x000001, 0x000001, 0x0000FF};
  Record cres = MakeRecord("cres", {10, 112, 200, 144}, 1);
  kvtest::RecordingPainter dc;

  struct Case {
    const char* what;
    MarkDrawMode mode;
    bool line;
  } cases[] = {
      {"screen, plain", {false, false, false}, false},
      {"screen, hidden symbols", {false, true, false}, true},
      {"screen, Edit Shape", {false, false, true}, true},
      {"printing, hidden symbols", {true, true, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dc.Clear();
    EXPECT_EQ(DrawLineMarkRecord(dc, ctx, cres.data(), 2, colours, c.mode), 1);
    // "crescendo" in the line mark font (em 34), moved by its offsets.
    EXPECT_EQ(dc.DrawingOps().front(), "DrawText 109,304 \"crescendo\"");
    EXPECT_EQ(dc.OpsStartingWith("SetPen dash 0 #FF0000").size(), c.line ? 1u : 0u);
    if (c.line) {
      // The line runs at half the box's height, 200 + 128 = 328, to its right edge at 300, then
      // hooks up to the top at 312, towards the staff.
      EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawText 109,304 \"crescendo\"", "MoveTo 279,328",
                                                           "LineTo 300,328", "LineTo 300,312"}));
    }
  }
  // The ottava's line is drawn when printing too, in the object colour; above
  // the staff its hook points down.
  Record ottava = MakeRecord("all8", {10, -80, 200, -48}, 0x1000);
  dc.Clear();
  EXPECT_EQ(DrawLineMarkRecord(dc, ctx, ottava.data(), 2, colours, MarkDrawMode{true, false, false}), 1);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 110,152 U+E511 64", "MoveTo 158,136",
                                                       "LineTo 300,136", "LineTo 300,152"}));
  EXPECT_EQ(dc.OpsStartingWith("SetPen dash 0 #010000").size(), 1u);
  // A head without its continuation is not drawn.
  dc.Clear();
  EXPECT_EQ(DrawLineMarkRecord(dc, ctx, ottava.data(), 1, colours, MarkDrawMode{}), 0);
  EXPECT_TRUE(dc.DrawingOps().empty());
}

TEST(Marks, StaffAndTempoMarksDrawTheirSymbolsAndNothingOutsideTheClip)
{
  CStaffDrawContext ctx = Staff();
  kvtest::RecordingPainter dc;
  Record bow = MakeRecord("bowg", {40, -50, 67, -23}, 0, 1);  // up bow
  EXPECT_EQ(DrawStaffMarkRecord(dc, ctx, bow.data(), 0x0000FF), 1);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 140,182 U+E612 64"}));
  Record bad = MakeRecord("bowg", {40, -50, 67, -23}, 0, 7);
  EXPECT_EQ(DrawStaffMarkRecord(dc, ctx, bad.data(), 0x0000FF), 0);

  Record tempo = MakeRecord("temk", {20, -64, 148, -16});
  // The shorter length replaces the 24 set by MakeRecord; the tempo value goes to byte 18.
  tempo[4] = 20;
  tempo[16] = 4;  // quarter
  kv::StoreU16LE(tempo.data(), 18, 96);
  dc.Clear();
  EXPECT_EQ(DrawTempoMarkingRecord(dc, ctx, tempo.data(), 0), 1);
  bool bpm = false;
  for (const std::string& op : dc.OpsStartingWith("DrawText"))
    bpm = bpm || op.find("= 96") != std::string::npos;
  EXPECT_TRUE(bpm);

  dc.Clear();
  dc.SetClipRect(kv::Rect{2000, 2000, 2100, 2100});
  // The result is still 1 with everything clipped away, so it doesn't tell whether anything was
  // drawn.
  EXPECT_EQ(DrawStaffMarkRecord(dc, ctx, bow.data(), 0), 1);
  EXPECT_EQ(DrawTempoMarkingRecord(dc, ctx, tempo.data(), 0), 1);
  EXPECT_TRUE(dc.DrawingOps().empty());
}

TEST(Marks, VoiceLinesRunTowardsTheNeighbouringStemsOfTheVoice)
{
  kvtest::RecordingPainter dc;
  const RECT stem{200, 300, 210, 360};  // a stem drawn on the staff below
  const RECT earlier{100, 180, 110, 240};
  const RECT later{300, 180, 310, 240};
  DrawVoiceLines(dc, stem, &earlier, &later, -1, 8, 2, 0x0000FF, false);
  EXPECT_EQ(dc.OpsStartingWith("SetPen dot 0 #FF0000").size(), 1u);
  // Each end keeps the gap of 8 from its stem: 200 - 8 and 300 - 8 give 192,292, and the earlier
  // stem's 110 + 8 and 240 + 8 give 118,248. The width of 2 is made by a second line one pixel
  // higher.
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"MoveTo 192,292", "LineTo 118,248", "MoveTo 192,291",
                                                       "LineTo 118,247", "MoveTo 218,292", "LineTo 292,248",
                                                       "MoveTo 218,291", "LineTo 292,247"}));
  // A neighbour lower than the note's stem is not joined when the lines run up.
  dc.Clear();
  const RECT low{300, 400, 310, 460};
  DrawVoiceLines(dc, stem, nullptr, &low, -1, 8, 1, 0, true);
  EXPECT_TRUE(dc.DrawingOps().empty());
  // Running down, the line leaves from the stem's bottom, 160 + 8, and ends above the neighbour's
  // top, 400 - 8.
  DrawVoiceLines(dc, RECT{200, 100, 210, 160}, nullptr, &low, +1, 8, 1, 0, true);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"MoveTo 218,168", "LineTo 292,392"}));
}

}  // namespace
