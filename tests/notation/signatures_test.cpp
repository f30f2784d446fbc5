// Clefs, key signatures and time signatures: rectangles from the glyph
// tables, what the page painter draws for them, and their layout when the
// store inserts them through the relayout callbacks.
#include "notation/signatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/engine_callbacks.h"
#include "notation/glyph_painter.h"
#include "notation/page_painting.h"
#include "notation/record_helpers.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/signatures.h"
#include "score/staff_stream.h"
#include "support/recording_painter.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

using kvtest::RecordingPainter;
using kvtest::ScoreBuilder;

// One staff of height 80 (spacing 20, line unit 3) whose top line is at y 100.
ScoreBuilder OneStaff()
{
  ScoreBuilder b;
  b.Part().Page().System(Rect16{0, 50, 2400, 300}).Staff(Rect16{150, 100, 2400, 180});
  return b;
}

StaffRecords Staff(const ScoreBuilder& b)
{
  EXPECT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  return StaffRecords::OfRow(b.Score(), 0);
}

// The offsets of the records of a tag, in stream order.
std::vector<int> OffsetsOf(const StaffRecords& r, uint32_t tag)
{
  std::vector<int> out;
  for (int off = 0; off >= 0; off = r.Next(off))
    if (kv::LoadU32LE(r.At(off), 0) == tag)
      out.push_back(off);
  return out;
}

Rect16 RectAt(const StaffRecords& r, int off)
{
  return Rect16::Load(r.At(off) + 8);
}

TEST(SignatureLayout, ClefRectanglesFollowTheClefTable)
{
  struct Case {
    uint8_t clefByte;
    Rect16 rect;  // at x 40
  } cases[] = {
      {1, {40, -23, 90, 115}},     // treble: 62 x 172 %, 30 % above the top line
      {7, {40, -23, 100, 115}},    // the 8 below: half a space wider
      {2, {40, 0, 100, 66}},       // bass: 75 x 83 %
      {8, {40, -20, 100, 66}},     // the 8 above: a space higher
      {0x81, {40, 0, 73, 90}},     // a treble clef change: the small glyph
      {0x55, {40, -23, 90, 115}},  // unknown: read as treble
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.clefByte));
    ScoreBuilder b = OneStaff();
    b.Record("clef", 18, 0, {c.clefByte});
    ScopedCurrentScore current(b.Header());
    const int clef = OffsetsOf(Staff(b), signature::kClefTag).at(0);
    ScoreSessionCore context(b.Header(), b.Score());
    ASSERT_EQ(EngineCallbackRelayoutClef(context, clef, 40, 0), clef);
    const StaffRecords r = Staff(b);
    EXPECT_EQ(RectAt(r, clef), c.rect);
    EXPECT_EQ(RecordAnchorOffset(r.At(clef)), 3);
  }
}

// Soprano, baritone, French violin and sub-bass clefs are their family's
// glyph moved by whole line spaces (20 units on this 80-unit staff); their
// changes inside a staff take the family's small glyph.
TEST(SignatureLayout, ClefsOnOtherLinesSitWholeSpacesFromTheirFamilysClef)
{
  struct Case {
    uint8_t clefByte;
    uint8_t familyByte;
    int spacesLower;
    int smallGlyph;
  } cases[] = {
      {11, 4, 2, 29}, {12, 4, -2, 29}, {13, 1, 1, 27}, {14, 2, 1, 28}, {15, 2, -1, 28},
  };
  auto layOut = [](uint8_t clefByte) {
    ScoreBuilder b = OneStaff();
    b.Record("clef", 18, 0, {clefByte});
    ScopedCurrentScore current(b.Header());
    const int clef = OffsetsOf(Staff(b), signature::kClefTag).at(0);
    ScoreSessionCore context(b.Header(), b.Score());
    EXPECT_EQ(EngineCallbackRelayoutClef(context, clef, 40, 0), clef);
    return RectAt(Staff(b), clef);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.clefByte));
    const Rect16 family = layOut(c.familyByte);
    const Rect16 moved = layOut(c.clefByte);
    // Percentages round towards zero: a unit short above the staff.
    EXPECT_NEAR(moved.top - family.top, 20 * c.spacesLower, 1);
    EXPECT_EQ(moved.bottom - moved.top, family.bottom - family.top);
    EXPECT_EQ(moved.right - moved.left, family.right - family.left);
    EXPECT_EQ(signature::LookupClefGlyph(uint8_t(0x80 | c.clefByte)).glyph, c.smallGlyph);
  }
}

// A staff with the list flag centres its clef on its own height, in
// pixels, whatever that height is.
TEST(SignatureLayout, ClefOnALineStaffIsCentredOnTheStaffHeight)
{
  for (int height : {40, 80, 100, 160}) {
    SCOPED_TRACE(height);
    StaffFrameFacts facts;
    facts.frame = RECT{0, 0, 2000, height};
    facts.listFlag = true;
    CStaffDrawContext ctx;
    ctx.InitFromFacts(facts, nullptr);
    std::vector<uint8_t> stream(18, 0);
    kv::StoreU32LE(stream.data(), 0, signature::kClefTag);
    stream[4] = 18;
    stream[16] = 1;
    ASSERT_EQ(RelayoutClefRecord(stream, 0, 40, ctx), 0);
    const int glyphHeight = CGlyphPainter(ctx).GlyphHeight(signature::LookupClefGlyph(1).glyph, 0);
    EXPECT_EQ(RecordRect(stream.data()).top, (height - glyphHeight) >> 1);
  }
}

TEST(SignatureLayout, KeyRectanglesCoverTheNaturalsAndAccidentals)
{
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> data;  // from byte 16
    Rect16 rect;
  } cases[] = {
      // Five sharps to three: naturals on the 4th and 5th sharp steps (134, 131), then 136, 133, 137.
      {"five sharps to three", {0, 0, 16, 2, 16, 3, 1}, {200, -37, 310, 79}},
      {"two flats", {0, 0, 0, 0, 1, 2, 1}, {200, -25, 236, 55}},
      {"nothing at all", {0, 0, 0, 0, 16, 0, 1}, {200, 0, 220, 80}},
      {"a sharp in the bass clef", {0, 0, 0, 0, 16, 1, 2}, {200, -8, 222, 48}},
      {"counts beyond seven are held", {0, 0, 16, 9, 16, 9, 1}, {200, -37, 354, 78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b = OneStaff();
    b.Record("kysg", 24, 0, c.data);
    ScopedCurrentScore current(b.Header());
    const int key = OffsetsOf(Staff(b), signature::kKeyTag).at(0);
    ScoreSessionCore context(b.Header(), b.Score());
    ASSERT_EQ(EngineCallbackRelayoutKeySig(context, key, 200, 0), key);
    EXPECT_EQ(RectAt(Staff(b), key), c.rect);
  }
  // The other callbacks refuse a record of another tag.
  ScoreBuilder b = OneStaff();
  b.Record("clef", 18, 0, {1});
  ScopedCurrentScore current(b.Header());
  ScoreSessionCore context(b.Header(), b.Score());
  const int clef = OffsetsOf(Staff(b), signature::kClefTag).at(0);
  EXPECT_EQ(EngineCallbackRelayoutKeySig(context, clef, 0, 0), -1);
  EXPECT_EQ(EngineCallbackRelayoutTimeSig(context, clef, 0, 0), -1);
  EXPECT_EQ(EngineCallbackRelayoutClef(context, 9999, 0, 0), -1);
}

// The page painted at 1:1 with the staff's records as laid out.
RecordingPainter Paint(const ScoreBuilder& b)
{
  RecordingPainter dc;
  EXPECT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(1, 1)));
  return dc;
}

std::vector<std::string> Glyphs(const RecordingPainter& dc)
{
  return dc.OpsStartingWith("DrawMusicGlyph");
}

// "DrawMusicGlyph x,y U+XXXX em" as {x, y, code point text}.
struct GlyphOp {
  int x, y;
  std::string code;
};
GlyphOp ParseGlyph(const std::string& op)
{
  GlyphOp g{};
  char code[16] = {};
  std::sscanf(op.c_str(), "DrawMusicGlyph %d,%d %15s", &g.x, &g.y, code);
  g.code = code;
  return g;
}

TEST(SignatureDrawing, KeySignaturesDrawNaturalsThenAccidentalsOnTheirSteps)
{
  ScoreBuilder b = OneStaff();
  b.Record("kysg", 24, 0, {0, 0, 16, 2, 16, 3, 1});
  {
    ScopedCurrentScore current(b.Header());
    ScoreSessionCore context(b.Header(), b.Score());
    ASSERT_GE(EngineCallbackRelayoutKeySig(context, OffsetsOf(Staff(b), signature::kKeyTag).at(0), 200, 0),
              0);
  }
  const std::vector<std::string> ops = Glyphs(Paint(b));
  ASSERT_EQ(ops.size(), 5u);
  std::vector<GlyphOp> g;
  for (const auto& op : ops) g.push_back(ParseGlyph(op));
  const char* codes[] = {"U+E261", "U+E261", "U+E262", "U+E262", "U+E262"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(g[i].code, codes[i]) << i;
  // Naturals step by 3/2 of their width, sharps by theirs, all from the left edge.
  EXPECT_GT(g[1].x, g[0].x);
  EXPECT_GT(g[2].x, g[1].x);
  EXPECT_EQ(g[3].x - g[2].x, g[4].x - g[3].x);
  // Steps 134 and 131 are 1.5 spaces apart; 136, 133 and 137 below and above.
  EXPECT_EQ(g[1].y - g[0].y, 30);
  EXPECT_EQ(g[3].y - g[2].y, 30);
  EXPECT_EQ(g[2].y - g[4].y, 9);  // (4 - 80) / 8 truncates
}

TEST(SignatureDrawing, TimeSignaturesDrawSymbolsOrFigures)
{
  struct Case {
    uint8_t numerator, denominator;
    std::vector<std::string> codes;
  } cases[] = {
      {0, 4, {"U+E08A"}},
      {0, 2, {"U+E08B"}},
      {6, 8, {"U+E086", "U+E088"}},
      {12, 8, {"U+E081", "U+E082", "U+E088"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.numerator));
    ScoreBuilder b = OneStaff();
    b.Record("tmsg", 20, 300, {0, 0, c.numerator, c.denominator});
    std::vector<GlyphOp> g;
    for (const auto& op : Glyphs(Paint(b))) g.push_back(ParseGlyph(op));
    ASSERT_EQ(g.size(), c.codes.size());
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i].code, c.codes[i]);
    if (c.numerator != 0) {
      // The denominator lies half a staff below the numerator, both centred on the record.
      EXPECT_EQ(g.back().y - g.front().y, 40);
      if (g.size() == 3) {
        EXPECT_LT(g[0].x, g[1].x);
      }
    }
  }
}

TEST(SignatureDrawing, ClefsDrawTheirGlyphAndTheSmallEight)
{
  struct Case {
    uint8_t clefByte;
    std::vector<std::string> codes;
  } cases[] = {
      {1, {"U+E050"}},           {2, {"U+E062"}},
      {6, {"U+E050", "U+E081"}},  // the small 8 is drawn in the digit's form
      {9, {"U+E062", "U+E081"}}, {0x84, {"U+E07B"}},
      {10, {"U+E069"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.clefByte));
    ScoreBuilder b = OneStaff();
    b.Record("clef", 18, 20, {c.clefByte});
    std::vector<GlyphOp> g;
    for (const auto& op : Glyphs(Paint(b))) g.push_back(ParseGlyph(op));
    ASSERT_GE(g.size(), 1u);
    std::vector<std::string> codes;
    for (const auto& op : g) codes.push_back(op.code);
    if (c.codes.size() == 2) {
      ASSERT_EQ(codes.size(), 2u);
      EXPECT_EQ(codes[0], c.codes[0]);
    } else {
      EXPECT_EQ(codes, c.codes);
    }
  }
}

// The store inserts signatures and re-places them through the layout.
TEST(SignatureLayout, StoreInsertionsAreLaidOutThroughTheCallbacksAndSolved)
{
  NotationSignatureServices services;
  ScopedSignatureEditServices installed(services);
  kvtest::RecordingScoreMidiFacade mirror;
  ScoreBuilder b = OneStaff();
  b.Record("vrte", 24, 400, {1}).Record("stem", 28, 405, {4}).Record("barl", 32, 700);
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  const int clef = SetObjectValueAtX(b.Score(), 0, 10, 1);
  ASSERT_GE(clef, 0);
  {
    ScoreSessionCore context(b.Header(), b.Score());
    ASSERT_EQ(EngineCallbackRelayoutClef(context, clef, 10, 0), clef);
  }
  const size_t solvedBefore = mirror.measures.size();
  ASSERT_GE(InsertKeySignatureAtX(b.Score(), 0, 70, 16, 2), 0);
  EXPECT_GT(mirror.measures.size(), solvedBefore);

  const StaffRecords r = Staff(b);
  const int key = OffsetsOf(r, signature::kKeyTag).at(0);
  const Rect16 clefRect = RectAt(r, clef);
  const Rect16 keyRect = RectAt(r, key);
  // Two sharps (22 wide each) placed after the clef by the refresh: q = 20,
  // right + q - ((q + 2) >> 2).
  EXPECT_EQ(keyRect.left, clefRect.right + 20 - 5);
  EXPECT_EQ(keyRect.right - keyRect.left, 44);
  EXPECT_EQ(r.At(key)[signature::kKeyClef], 1);
}

TEST(SignatureLayout, AColumnIsLaidOutOnEveryStaffOfTheSystem)
{
  ScoreBuilder b;
  b.Part().Page().System(Rect16{0, 50, 2400, 500});
  for (int i = 0; i < 3; ++i) {
    b.Staff(Rect16{150, int16_t(100 + 120 * i), 2400, int16_t(180 + 120 * i)});
    b.Record("tmsg", 20, 300, {0x2C, 0x01, 3, 4});  // insertion x 300
  }
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 1, 0, false));
  const int time = OffsetsOf(StaffRecords::OfRow(b.Score(), 0), signature::kTimeTag).at(0);
  ScoreSessionCore context(b.Header(), b.Score());
  EXPECT_EQ(RelayoutSignatureColumn(context, time, signature::kTimeTag), 3);
  EXPECT_EQ(GetStaffIndex(b.Score(), 0), 1);  // the edit cursor stays
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, i, 0, false));
    EXPECT_EQ(RectAt(StaffRecords::OfRow(b.Score(), 0), time), (Rect16{300, 0, 338, 80})) << i;
  }
  EXPECT_EQ(RelayoutSignatureColumn(context, 0, signature::kTimeTag), -1);
}

TEST(SignatureTools, ToolTablesGiveCodesKeysAndMeters)
{
  EXPECT_EQ(signature::FindClefTool(16449)->code, 3);
  EXPECT_EQ(signature::FindClefTool(16553)->glyph, 119);
  EXPECT_FALSE(signature::FindClefTool(16456));
  EXPECT_EQ(signature::FindKeyTool(16482)->count, 0);
  EXPECT_EQ(signature::FindKeyTool(16489)->count, 7);
  EXPECT_EQ(signature::FindKeyTool(16490)->kind, signature::kFlats);
  EXPECT_EQ(signature::FindKeyTool(16496)->count, 7);
  EXPECT_FALSE(signature::FindKeyTool(16497));
  EXPECT_EQ(signature::FindTimeTool(16475)->denominator, 2);
  EXPECT_EQ(signature::FindTimeTool(16497, {5, 16})->numerator, 5);
  EXPECT_EQ(signature::FindClefTool(16557)->code, 11);
  EXPECT_EQ(signature::FindClefTool(16561)->code, 15);
}

}  // namespace
