// Barlines, repeat marks, tempo words and dynamics on the page painter's
// recording: strips and dots by kind, ending hooks and labels, measure
// numbers, the extent between staves, and the words' symbols.
#include "notation/barlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "notation/dynamics.h"
#include "notation/page_layout.h"
#include "notation/page_painting.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "support/recording_painter.h"
#include "support/score_builder.h"

namespace {

using kvtest::RecordingPainter;
using kvtest::ScoreBuilder;

// A barline record's kind data from byte 16: key = x, measure, kind, ending, count.
std::vector<uint8_t> Barline(int x, int kind, int measure = -1, uint8_t ending = 0, uint8_t count = 0)
{
  return {0, 0,      uint8_t(x), uint8_t(x >> 8), uint8_t(measure), uint8_t(measure >> 8), uint8_t(kind),
          0, ending, count};
}

// Staves of height 80 (spacing 20, line unit 3) whose tops lie 200 apart
// from y 200, left edge 100.
ScoreBuilder Staves(int count)
{
  ScoreBuilder b;
  b.Part().Page().System(Rect16{0, 100, 2400, int16_t(300 + 200 * count)});
  for (int i = 0; i < count; ++i) b.Staff(Rect16{100, int16_t(200 + 200 * i), 2400, int16_t(280 + 200 * i)});
  return b;
}

RecordingPainter Paint(ScoreBuilder& b, const PagePaintSettings& settings = {})
{
  EXPECT_GE(LayoutScorePage(b.Score(), {0, 0}), 0);
  RecordingPainter dc;
  EXPECT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(1, 1), settings));
  return dc;
}

// The texts drawn, without the page number.
std::vector<std::string> StaffTexts(const RecordingPainter& dc)
{
  std::vector<std::string> out;
  for (const std::string& op : dc.OpsStartingWith("DrawText"))
    if (op.find("\"- ") == std::string::npos)
      out.push_back(op);
  return out;
}

struct Fill {
  int left, top, right, bottom;
};

// The fills within [x0, x1) that are not staff lines (those span the staff).
std::vector<Fill> FillsBetween(const RecordingPainter& dc, int x0, int x1)
{
  std::vector<Fill> out;
  for (const std::string& op : dc.OpsStartingWith("FillRect")) {
    Fill f{};
    if (std::sscanf(op.c_str(), "FillRect %d,%d,%d,%d", &f.left, &f.top, &f.right, &f.bottom) == 4 &&
        f.left >= x0 && f.left < x1 && f.right - f.left < 200)
      out.push_back(f);
  }
  return out;
}

TEST(BarlineDrawing, StripsAndDotsFollowTheKindTable)
{
  struct Case {
    int kind;
    std::vector<int> strips;  // left edges relative to the anchor, in line units
    int dots;
  } cases[] = {
      {129, {0}, 0},
      {131, {0, 3}, 0},
      {132, {0, 3, 4, 5}, 0},
      {136, {0, 1, 2, 5}, 2},
      {137, {0, 3, 4, 5}, 2},
      {140, {0, 3, 4, 5, 8}, 4},
      {145, {0, 1, 2, 5, 6, 7}, 4},
      {77, {0}, 0},  // unknown kinds draw as a plain barline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScoreBuilder b = Staves(1);
    b.Record("barl", 32, 1000, Barline(1000, c.kind));
    RecordingPainter dc = Paint(b);
    const std::vector<Fill> fills = FillsBetween(dc, 100 + 950, 100 + 1100);
    std::vector<int> lefts;
    for (const Fill& f : fills) {
      lefts.push_back((f.left - 1100) / 3);
      EXPECT_EQ(f.right - f.left, 3);
      EXPECT_EQ(f.top, 200);          // the first staff starts at its top line
      EXPECT_EQ(f.bottom, 200 + 83);  // a single staff ends at its bottom line
    }
    EXPECT_EQ(lefts, c.strips);
    EXPECT_EQ(dc.OpsStartingWith("DrawMusicGlyph").size(), size_t(c.dots));
  }
}

TEST(BarlineDrawing, BarlinesJoinTheirSystemsStavesUnlessTheListBreaksThem)
{
  // Records go on the last staff added: the staves are built one by one.
  ScoreBuilder c;
  c.Part().Page().System(Rect16{0, 100, 2400, 900});
  for (int i = 0; i < 3; ++i) {
    c.Staff(Rect16{100, int16_t(200 + 200 * i), 2400, int16_t(280 + 200 * i)});
    c.Record("barl", 32, 1000, Barline(1000, 129));
  }
  RecordingPainter dc = Paint(c);
  std::vector<Fill> fills = FillsBetween(dc, 1090, 1110);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].top, 200);          // the first staff: from its top line
  EXPECT_EQ(fills[0].bottom, 400 + 20);  // down past the next staff's top
  EXPECT_EQ(fills[1].top, 280 - 20);     // from above the staff above's bottom
  EXPECT_EQ(fills[2].bottom, 600 + 83);  // the last staff: to its bottom line

  // The document option breaks the barline below the middle staff.
  StaffList list(SystemView(kv::BlockTable::Global().Data(
                                ConstPageView(kv::BlockTable::Global().Data(
                                                  ConstPartView(kv::BlockTable::Global().Data(
                                                                    ConstScoreView(c.Score()).Part(0)))
                                                      .Page(0)))
                                    .System(0)))
                     .StaffList());
  list.SetSetWord(1);
  list.SetCount(3);
  for (int i = 0; i < 3; ++i) {
    StaffListEntry e = list.Entry(i);
    e.SetStaffType(0);
    e.SetJoins(i == 1 ? 0x0004 : 0);
  }
  PagePaintSettings settings;
  settings.brokenBarlines = true;
  dc = Paint(c, settings);
  fills = FillsBetween(dc, 1090, 1110);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[1].bottom, 400 + 83);
}

TEST(BarlineDrawing, EndingsDrawHooksAndLabelsAndMeasureNumbersShowElsewhere)
{
  ScoreBuilder b = Staves(1);
  b.Record("barl", 32, 40, Barline(40, 129, 3));
  b.Record("barl", 32, 300, Barline(300, 129, 4));
  b.Record("barl", 32, 900, Barline(900, 129, 5, 0x01, 2));  // "1. 2." start
  b.Record("barl", 32, 1500, Barline(1500, 137, 6, 0x20));   // an end
  b.Record("barl", 32, 1900, Barline(1900, 129, 7));
  ScoreView(b.Score()).Bytes()[ScoreView::kMeasureOffset] = 10;

  PagePaintSettings every;
  every.measureNumbers = 2;
  RecordingPainter dc = Paint(b, every);
  std::vector<std::string> texts = StaffTexts(dc);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[0].find("\"13\""), std::string::npos);
  EXPECT_NE(texts[1].find("\"14\""), std::string::npos);
  EXPECT_NE(texts[2].find("\"1. 2.\""), std::string::npos);
  EXPECT_NE(texts[3].find("\"17\""), std::string::npos);  // none over the ending's end
  // The start hook rises from two spaces above the staff at the last strip.
  const std::vector<Fill> hook = FillsBetween(dc, 1000, 1010);
  ASSERT_EQ(hook.size(), 3u);
  EXPECT_EQ(hook[1].top, 200 - 40);
  EXPECT_EQ(hook[1].bottom, 200 - 3);
  EXPECT_EQ(hook[2].right - hook[2].left, 40);
  // The end hook hangs from the first strip, its bar reaching left.
  const std::vector<Fill> end = FillsBetween(dc, 1560, 1610);
  EXPECT_EQ(std::count_if(end.begin(), end.end(), [](const Fill& f) { return f.top == 160; }), 2);

  PagePaintSettings first;
  first.measureNumbers = 1;
  dc = Paint(b, first);
  texts = StaffTexts(dc);
  ASSERT_EQ(texts.size(), 2u);  // only the barline within a staff height of the start, and the label
  EXPECT_NE(texts[0].find("\"13\""), std::string::npos);
}

// A barline close to the staff's end is drawn at the end, closing the
// staff; one followed only by the signatures that the next system changes to
// stays where it stands, ahead of them.
TEST(BarlineDrawing, ABarlineNearTheEndClosesTheStaffUnlessOnlySignaturesFollowIt)
{
  struct After {
    const char* tag;
    int length;
    std::vector<uint8_t> data;  // from byte 18 of a signature (after its x), from byte 16 of a clef
  };
  const After naturals{"kysg", 24, {16, 4, 1, 0, 1, 0}};
  const After meter{"tmsg", 20, {3, 4}};
  const After clef{"clef", 18, {0x82}};
  struct Case {
    const char* name;
    std::vector<After> after;  // records right of the barline
    int strip;                 // the strip's page x
  } cases[] = {
      {"nothing", {}, 100 + 2300},
      {"a key", {naturals}, 100 + 2270},
      {"a key and a meter", {naturals, meter}, 100 + 2270},
      {"a clef", {clef}, 100 + 2300},
      {"a key and a clef", {naturals, clef}, 100 + 2300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b = Staves(1);
    // Spacing 20: less than two spaces short of the staff's end at 2300.
    b.Record("barl", 32, 2270, Barline(2270, 129));
    int x = 2280;
    for (const After& a : c.after) {
      std::vector<uint8_t> data = a.data;
      if (a.length > 18)
        data.insert(data.begin(), {uint8_t(x), uint8_t(x >> 8)});
      b.Record(a.tag, a.length, x, data);
      x += 8;
    }
    RecordingPainter dc = Paint(b);
    const std::vector<Fill> strips = FillsBetween(dc, 100 + 2200, 100 + 2400);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].left, c.strip);
  }
}

TEST(WordDrawing, TempoWordsAndDynamicsDrawTheirSymbols)
{
  ScoreBuilder b = Staves(1);
  b.Record("temp", 18, 200, {5});    // Allegro
  b.Record("temp", 18, 500, {42});   // outside the table: Lento
  b.Record("dyns", 18, 800, {9});    // ff
  b.Record("dyns", 18, 1100, {1});   // crescendo (from a file)
  b.Record("dyns", 18, 1400, {77});  // no catalogue entry: not drawn
  RecordingPainter dc = Paint(b);
  const std::vector<std::string> texts = StaffTexts(dc);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("\"Allegro\""), std::string::npos);
  EXPECT_NE(texts[1].find("\"Lento\""), std::string::npos);
  EXPECT_NE(texts[2].find("\"crescendo\""), std::string::npos);
  const std::vector<std::string> glyphs = dc.OpsStartingWith("DrawMusicGlyph");
  ASSERT_EQ(glyphs.size(), 2u);
  for (const auto& g : glyphs) EXPECT_NE(g.find("U+E522"), std::string::npos);
}

TEST(WordLayout, WordsTakeTheirSymbolSizeAndAccentsMoveBesideTheirStem)
{
  ScoreBuilder b = Staves(1);
  b.Record("temp", 18, 200, {5});
  // An sf whose box lies on the lower half of a stem from 20 to 70.
  b.Record("vrte", 24, 600, {1}).Record("stem", 28, 600, {4, 0, 0x04 | 0x10});
  b.Record("dyns", 18, 590, {11});
  uint8_t* staff = kv::BlockTable::Global().Data(b.LastStaff());
  const size_t end = 44 + size_t(ConstStaffHeadView(staff).Used());
  for (size_t at = 44; at < end && staff[at + 4] >= 8; at += staff[at + 4])
    if (std::memcmp(staff + at, "dyns", 4) == 0)
      Rect16{590, 60, 610, 80}.Store(staff + at + 8);  // its middle below the stem's
  ASSERT_GE(LayoutScorePage(b.Score(), {0, 0}), 0);
  std::vector<Rect16> temp, dyns, stems;
  for (size_t at = 44; at < end && staff[at + 4] >= 8; at += staff[at + 4]) {
    const Rect16 r = Rect16::Load(staff + at + 8);
    if (std::memcmp(staff + at, "temp", 4) == 0)
      temp.push_back(r);
    if (std::memcmp(staff + at, "dyns", 4) == 0)
      dyns.push_back(r);
    if (std::memcmp(staff + at, "stem", 4) == 0)
      stems.push_back(r);
  }
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_EQ(temp[0].right - temp[0].left, 134);  // Allegro: 167 %
  ASSERT_EQ(dyns.size(), 1u);
  ASSERT_EQ(stems.size(), 1u);
  EXPECT_GE(dyns[0].top, 100);  // five spaces below the staff top at least
  EXPECT_GE(dyns[0].top, stems[0].bottom + 20);
  EXPECT_LE(std::abs((dyns[0].left + dyns[0].right) / 2 - (stems[0].left + stems[0].right) / 2), 1);
}

TEST(BarlineTables, KindsToolsAndImpliedEndingKinds)
{
  EXPECT_EQ(barline::StripCount(1255), 9);
  EXPECT_EQ(barline::StripCount(4), 1);
  EXPECT_TRUE(barline::HasLeftDots(137));
  EXPECT_FALSE(barline::HasLeftDots(136));
  EXPECT_TRUE(barline::HasRightDots(143));
  EXPECT_EQ(barline::FindBarlineTool(16461), 140);
  EXPECT_FALSE(barline::FindBarlineTool(16468));
  EXPECT_EQ(barline::KindForEnding(0x01), 129);
  EXPECT_EQ(barline::KindForEnding(0x10), 137);
  EXPECT_EQ(barline::KindForEnding(0x12), 137);
  EXPECT_EQ(barline::KindForEnding(0x20), 132);
  EXPECT_EQ(barline::KindForEnding(0), 0);
  EXPECT_EQ(words::TempoWordCode(8), 1007);
  EXPECT_EQ(words::TempoWordCode(0), 1000);
  EXPECT_EQ(words::DynamicsCode(12), 1012);
  EXPECT_FALSE(words::DynamicsCode(99));
}

}  // namespace
