/*
 * Checks the layout and drawing of guitar chord symbols, chord diagrams and pedal lines on records
 * built byte by byte in memory. Layout is judged by the rectangle read back from byte 8 of a
 * record. Drawing goes into a fresh recording painter, whose operation list is then counted or
 * filtered as text, so an expectation depends on the wording of the logged operations and, for
 * pedal lines, on their order.
 */
#include "notation/guitar_chords.h"

#include <gtest/gtest.h>

#include "staff_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/guitar_chord_record.h"
#include "score/object_records.h"
#include "support/recording_painter.h"

using namespace guitar_chord;

namespace {

CStaffDrawContext Staff()
{
  return kvtest::MakeStaff({100, 200, 1100, 264});  // line space 16
}

// Matches only the start of an operation, so the coordinates after its name don't matter, while a
// longer prefix such as "SetBrush null" narrows the count to one kind of brush.
int Count(const std::vector<std::string>& ops, const std::string& prefix)
{
  return int(std::count_if(ops.begin(), ops.end(), [&](const std::string& op) { return op.rfind(prefix, 0) == 0; }));
}

// Keeps the path in drawing order and drops pens, brushes and text, so a comparison fails on a
// moved, missing or reordered segment but not on a changed pen.
std::vector<std::string> Lines(const std::vector<std::string>& ops)
{
  std::vector<std::string> lines;
  for (const std::string& op : ops)
    if (op.rfind("MoveTo", 0) == 0 || op.rfind("LineTo", 0) == 0)
      lines.push_back(op);
  return lines;
}

std::string At(const char* op, int x, int y)
{
  return std::string(op) + " " + std::to_string(x) + "," + std::to_string(y);
}

// A pedal head of the style over x 0..400, y 80..100 (staff units), with
// continuations at the given distances (the last one its end).
std::vector<uint8_t> PedalStream(uint8_t style, std::vector<int16_t> distances)
{
  // Three distances give 22 + 3 * 16 = 70 bytes; the fields not set below stay zero.
  std::vector<uint8_t> stream(22 + 16 * distances.size());
  std::memcpy(stream.data(), "pedd", 4);
  stream[4] = 22;
  Rect16{0, 80, 400, 100}.Store(stream.data() + 8);
  SpanHeadRecordView head(stream.data());
  head.SetId(7);
  // The count includes the head: three continuations are stored as 4, with indices running from 1
  // to 3.
  head.SetCount(uint16_t(distances.size() + 1));
  head.SetValueByte(style);
  for (size_t i = 0; i < distances.size(); ++i) {
    uint8_t* r = stream.data() + 22 + 16 * i;
    std::memcpy(r, "ped^", 4);
    r[4] = 16;
    SpanContRecordView cont(r);
    cont.SetDistance(distances[i]);
    cont.SetId(7);
    cont.SetIndex(uint16_t(i + 1));
    cont.SetValueByte(style);
  }
  return stream;
}

}  // namespace

TEST(GuitarChords, ASymbolsBoxIsSevenSpacesFromThreeLeftOfTheClick)
{
  CStaffDrawContext ctx = Staff();
  std::array<uint8_t, 72> record{};
  std::memcpy(record.data(), "guch", 4);
  record[4] = 72;
  // The click at 260 is a screen position: less the staff's left edge of 100 and three spaces of
  // 16 it gives 112, the expected 7 * 16.
  RelayoutGuitarChordRecord(record.data(), ctx, 100 + 10 * 16, false);
  EXPECT_EQ(Rect16::Load(record.data() + 8), (Rect16{7 * 16, -8 * 16, 14 * 16, -16}));
  // With the last argument true, x is already the left edge in staff units and is stored without
  // either shift.
  RelayoutGuitarChordRecord(record.data(), ctx, 50, true);
  EXPECT_EQ(Rect16::Load(record.data() + 8).left, 50);
}

TEST(GuitarChords, DiagramMarkersBarresAndPositionText)
{
  std::array<uint8_t, kSize> chord{};
  SetDefaultDiagram(chord.data());  // 6 strings, 5 lines
  const ChordView view(chord.data());
  view.SetPositionByte(12);
  view.SetStringEntry(0, 0x5091);  // barre on the first space to string 5, a dot under it
  view.SetStringEntry(1, 0x10);    // open circle
  view.SetStringEntry(2, 0x13);    // dot in the third space
  view.SetStringEntry(3, 0x20);    // cross above the nut
  view.SetStringEntry(4, 0x30);    // both markers: nothing
  view.SetStringEntry(5, 0x15);    // row 5 is past the last line: nothing
  kvtest::RecordingPainter dc;
  ASSERT_TRUE(DrawChordDiagram(dc, chord.data(), kv::Rect{0, 0, 200, 200}, 0, 0));
  EXPECT_EQ(Count(dc.ops, "Ellipse"), 3);       // two dots and the circle
  EXPECT_EQ(Count(dc.ops, "SetBrush null"), 1);  // the circle is hollow
  EXPECT_EQ(Count(dc.ops, "PolyBezier"), 5);     // the thickened arc
  EXPECT_EQ(Count(dc.ops, "DrawText"), 1);
  EXPECT_NE(std::find_if(dc.ops.begin(), dc.ops.end(),
                         [](const std::string& op) { return op.find("\"12fr.\"") != std::string::npos; }),
            dc.ops.end());

  // Without a drawable grid the empty six-string diagram stands in.
  std::array<uint8_t, kSize> bare{};
  kvtest::RecordingPainter fallback;
  // False tells that the record had no grid of its own, not that nothing was drawn.
  EXPECT_FALSE(DrawChordDiagram(fallback, bare.data(), kv::Rect{0, 0, 200, 200}, 0, 0));
  EXPECT_EQ(Count(fallback.ops, "Ellipse"), 0);
  // Six strings and five lines make eleven strokes, hence the bound of ten.
  EXPECT_GT(Count(fallback.ops, "LineTo"), 10);
}

TEST(GuitarChords, APedalBracketNotchesAtEveryChangeAndAWedgeRisesDiagonally)
{
  CStaffDrawContext ctx = Staff();
  const int vs = ctx.m_nViewSpacing;
  std::vector<uint8_t> bracket = PedalStream(kPedalBracketStyle, {100, 200, 400});
  RECT r;
  GetObjectScreenRect(bracket.data(), r, ctx);
  const int half = (r.bottom - r.top) / 2;
  kvtest::RecordingPainter dc;
  ASSERT_EQ(DrawPedalRecord(dc, ctx, bracket, 0, 0), 1);
  // A change at distance d leaves the bottom line at d - vs, peaks at d half the box's height up
  // and is back down at d + vs. Distances 100 and 200 make such notches; the last one, 400, is the
  // right edge, where the bracket closes upwards instead.
  EXPECT_EQ(Lines(dc.ops), (std::vector<std::string>{
                               At("MoveTo", r.left, r.top), At("LineTo", r.left, r.bottom),
                               At("LineTo", r.left + 100 - vs, r.bottom), At("LineTo", r.left + 100, r.bottom - half),
                               At("LineTo", r.left + 100 + vs, r.bottom), At("LineTo", r.left + 200 - vs, r.bottom),
                               At("LineTo", r.left + 200, r.bottom - half), At("LineTo", r.left + 200 + vs, r.bottom),
                               At("LineTo", r.right, r.bottom), At("LineTo", r.right, r.top)}));

  // Has the same head rectangle as the bracket, so r still gives the expected corners.
  std::vector<uint8_t> wedge = PedalStream(kPedalWedgeStyle, {400});
  kvtest::RecordingPainter w;
  ASSERT_EQ(DrawPedalRecord(w, ctx, wedge, 0, 0), 1);
  EXPECT_EQ(Lines(w.ops), (std::vector<std::string>{At("MoveTo", r.left, r.top), At("LineTo", r.left, r.bottom),
                                                    At("LineTo", r.right, r.top), At("LineTo", r.right, r.bottom)}));
  std::vector<uint8_t> other = PedalStream(3, {400});
  kvtest::RecordingPainter none;
  EXPECT_EQ(DrawPedalRecord(none, ctx, other, 0, 0), 0);
}
