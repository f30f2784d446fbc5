// Page painting through the recording painter: staff lines, brackets and
// braces, titles, page numbers, part labels, and the visibility and colour
// rules of the objects drawn on each staff.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "notation/page_painting.h"
#include "notation/staff_drawing.h"
#include "notation/text_font_selector.h"
#include "platform/core/block_table.h"
#include "score/page_view.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score/string_pool.h"
#include "score/system_view.h"
#include "score/text_style_table.h"
#include "support/recording_painter.h"
#include "support/score_builder.h"

namespace {

using kvtest::RecordingPainter;
using kvtest::ScoreBuilder;

uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

uint8_t* PartBytes(const ScoreBuilder& b, int part = 0)
{
  return Block(ConstScoreView(b.Score()).Part(part));
}

uint8_t* SystemBytes(const ScoreBuilder& b, int page = 0, int system = 0)
{
  const kv::BlockId pageId = ConstPartView(PartBytes(b)).Page(page);
  return Block(ConstPageView(Block(pageId)).System(system));
}

// Gives the first system an own list of n five-line staves with the join words.
void SetStaffList(const ScoreBuilder& b, std::initializer_list<uint16_t> joins)
{
  StaffList list(SystemView(SystemBytes(b)).StaffList());
  list.SetSetWord(1);
  list.SetCount(int(joins.size()));
  int i = 0;
  for (uint16_t j : joins) {
    StaffListEntry e = list.Entry(i);
    e.SetStaffType(0);
    e.SetPartNumber(uint8_t(i));
    e.SetJoins(j);
    ++i;
  }
}

// Staves 100 apart: top lines at 200, 300, ...; height 80, spacing 20.
ScoreBuilder StavesScore(int staves, int systemBottom = 1000)
{
  ScoreBuilder b;
  b.Part("").Page().System(Rect16{150, 150, 2400, int16_t(systemBottom)});
  for (int i = 0; i < staves; ++i)
    b.Staff(Rect16{150, int16_t(200 + 100 * i), 2400, int16_t(280 + 100 * i)});
  return b;
}

uint32_t PackedStaff(int part, int page, int system, int staff)
{
  return uint32_t(part) << 24 | uint32_t(page) << 16 | uint32_t(system) << 8 | uint32_t(staff);
}

std::vector<std::string> Filled(const RecordingPainter& dc, const std::string& colour)
{
  std::vector<std::string> out;
  for (const std::string& op : dc.OpsStartingWith("FillRect"))
    if (op.ends_with(colour))
      out.push_back(op);
  return out;
}

TEST(PagePainting, StaffLinesAreFilledOnePerLineAtTheZoom)
{
  ScoreBuilder b = StavesScore(1);
  PagePaintSettings settings;
  settings.staffLines = 0x0000FF;  // red
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(1, 2), settings));
  // Half size: top line at 100, spacing 10, line unit (80 + 16) / 32 = 3 -> 2 at half size.
  const std::vector<std::string> lines = Filled(dc, "#FF0000");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "FillRect 75,100,1200,102 #FF0000");
  EXPECT_EQ(lines[4], "FillRect 75,140,1200,142 #FF0000");
}

TEST(PagePainting, MissingPagesAndPartsDrawNothing)
{
  ScoreBuilder b = StavesScore(1);
  RecordingPainter dc;
  EXPECT_FALSE(PaintScorePage(b.Score(), {0, 1}, dc, CRatio()));
  EXPECT_FALSE(PaintScorePage(b.Score(), {3, 0}, dc, CRatio()));
  EXPECT_FALSE(PaintScorePage(nullptr, {0, 0}, dc, CRatio()));
  EXPECT_TRUE(dc.DrawingOps().empty());
}

TEST(PagePainting, BracketSpansFromItsStartToItsEndStaff)
{
  ScoreBuilder b = StavesScore(5);
  SetStaffList(b, {0x20, 0, 0x40, 0, 0});
  PagePaintSettings settings;
  settings.staffLines = 0x00FF00;
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
  // Hooks measured in the recording model: em 80, ink height 40 -> h = 40.
  // Thick line: x from 150 - 20 to + 2U (U = 3), top 200 + 20 - 3, bottom
  // third staff 400 + 80 + 3 - 20 + 3.
  const std::vector<std::string> fills = Filled(dc, "#00FF00");
  ASSERT_EQ(fills.size(), 5u * 5 + 1);
  EXPECT_EQ(fills.back(), "FillRect 130,217,136,466 #00FF00");
  EXPECT_EQ(dc.OpsStartingWith("DrawMusicGlyph").size(), 2u);
}

TEST(PagePainting, BraceCoversItsStaves)
{
  ScoreBuilder b = StavesScore(2);
  SetStaffList(b, {0x200, 0x400});
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio()));
  const std::vector<std::string> text = dc.OpsStartingWith("DrawText");
  ASSERT_EQ(text.size(), 2u);  // the brace and the page number
  EXPECT_TRUE(text[0].starts_with("DrawText 110,")) << text[0];
  EXPECT_TRUE(text[0].ends_with("\"{\"")) << text[0];
  // The font is sized so that the brace's ink spans 3 + 80 + 100.
  bool sized = false;
  for (const std::string& op : dc.OpsStartingWith("SetFont"))
    sized = sized || op.find("-221") != std::string::npos;
  EXPECT_TRUE(sized);
}

TEST(PagePainting, ShowActiveStaffGreysAllButTheEditStaff)
{
  ScoreBuilder b = StavesScore(3);
  PagePaintSettings settings;
  settings.staffLines = 0x000000;
  settings.viewFlags = 0x40;
  settings.editPage = 0;
  settings.editSystem = 0;
  settings.editStaff = 1;
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
  const std::vector<std::string> grey = Filled(dc, "#C0C0C0");
  const std::vector<std::string> black = Filled(dc, "#000000");
  ASSERT_EQ(grey.size(), 10u);
  ASSERT_EQ(black.size(), 5u);
  EXPECT_EQ(black[0], "FillRect 150,300,2400,303 #000000");

  // A marked system is magenta whatever the option says.
  SystemBytes(b)[0] |= 0x80;
  dc.Clear();
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
  EXPECT_EQ(Filled(dc, "#FF00FF").size(), 15u);
}

struct TitleCase {
  const char* name;
  int parts;
  const char* partName;
  const char* expected;  // nullptr: no title text
};

TEST(PagePainting, TitleTextFollowsTheTitleFlags)
{
  const TitleCase cases[] = {
      {"title alone", 1, "", "Sonata"},
      {"part name with one part", 1, "Flute", "Sonata"},
      {"several parts without names", 2, "", "Sonata - Part 1"},
      {"several named parts", 2, "Flute", "Sonata - Flute"},
  };
  for (const TitleCase& c : cases) {
    ScoreBuilder b;
    for (int p = 0; p < c.parts; ++p)
      b.Part(c.partName).Page().System().Staff();
    ScoreView(b.Score()).SetTitle("Sonata");
    PartView(PartBytes(b)).SetTitleFlags(1);
    RecordingPainter dc;
    ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio()));
    const std::vector<std::string> text = dc.OpsStartingWith("DrawText");
    ASSERT_FALSE(text.empty()) << c.name;
    EXPECT_EQ(text.front(), "DrawText 1275,0 \"" + std::string(c.expected) + "\"") << c.name;
  }

  // A part whose record says so shows no title block.
  ScoreBuilder b;
  b.Part("").Page().System().Staff();
  ScoreView(b.Score()).SetTitle("Sonata");
  PartView part(PartBytes(b));
  part.SetTitleFlags(1);
  part.SetFlags(0, 0x08);
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio()));
  for (const std::string& op : dc.OpsStartingWith("DrawText"))
    EXPECT_EQ(op.find("Sonata"), std::string::npos);
}

// The first system's staves show the full instrument names where, in the
// font they are drawn in at the zoom, they end left of the staff; else the
// short ones.
TEST(PagePainting, TheFirstSystemShowsTheFullNamesWhereTheyEndLeftOfTheStaff)
{
  constexpr int kPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
  std::map<bool, int> shown;  // full name shown: how often
  for (const char* name : {"Guitar", "Nylon Guitar", "Acoustic Guitar"})
    for (int16_t left = 160; left <= 520; left += 24) {
      ScoreBuilder b;
      b.Part("").Page().System(Rect16{150, 150, 2400, 400}).Staff(Rect16{left, 200, 2400, 280});
      SetSlotInstrument(PartView(PartBytes(b)).StaffTable(), ScoreView(b.Score()).Instruments(), 0, name, "Gt.");
      const ConstPageView page(Block(ConstPartView(PartBytes(b)).Page(0)));
      const int margin = LevelDescriptor(const_cast<uint8_t*>(page.Descriptor())).Word(LevelDescriptor::kLeftMargin);
      for (int percent : kPercents) {
        const CRatio ratio(percent, 100);
        RecordingPainter dc;
        PagePaintSettings settings;
        settings.viewFlags = 0x04;  // names
        ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, ratio, settings));
        int full = 0, brief = 0;
        for (const std::string& op : dc.OpsStartingWith("DrawText")) {
          full += op.find(name) != std::string::npos;
          brief += op.find("Gt.") != std::string::npos;
        }
        ASSERT_EQ(full + brief, 1);
        // The full name, alone on its system, starts half way into the margin.
        RecordingPainter measure;
        CTextFontSelector font(measure, 7, ratio.Scale(25), 0);
        const int end = std::max(ratio.Scale(margin), ratio.Scale(12)) / 2 + measure.TextExtent(name).cx;
        EXPECT_EQ(full == 1, end < ratio.Scale(left)) << name << " at " << left << ", " << percent << " %";
        ++shown[full == 1];
      }
    }
  EXPECT_GT(shown[true], 0);
  EXPECT_GT(shown[false], 0);
}

TEST(PagePainting, PageNumberOnlyWhenTheLastSystemLeavesRoom)
{
  // Page height 3300: the number sits at 3140 and needs the system to end above 3060.
  for (const auto& [bottom, expected] : {std::pair{3059, true}, std::pair{3060, false}}) {
    ScoreBuilder b = StavesScore(1, bottom);
    RecordingPainter dc;
    ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio()));
    const std::vector<std::string> text = dc.OpsStartingWith("DrawText");
    const bool numbered = std::ranges::any_of(text, [](const std::string& op) {
      return op == "DrawText 1275,3140 \"- 1 -\"";
    });
    EXPECT_EQ(numbered, expected) << bottom;
  }
}

struct VisibilityCase {
  uint8_t flags;
  bool printing;
  uint32_t mode;
  bool drawn;
};

TEST(StaffDrawing, HiddenObjectsAreShownOnlyWhenSelectedOrInHiddenSymbolMode)
{
  const VisibilityCase cases[] = {
      {0x00, false, 0, true},      {0x00, true, 0, true},  {0x02, false, 0, false},
      {0x03, false, 0, true},      {0x03, true, 0, false}, {0x02, false, 0x10000, true},
      {0x02, true, 0x10000, false},
  };
  for (const VisibilityCase& c : cases) {
    StaffDrawSettings s;
    s.printing = c.printing;
    s.modeWord = c.mode;
    EXPECT_EQ(IsStaffRecordDrawn(c.flags, s), c.drawn) << int(c.flags) << " " << c.printing << " " << c.mode;
  }
}

TEST(StaffDrawing, ObjectColoursFollowTheRulesInOrder)
{
  uint8_t record[18] = {'v', 'r', 't', 'e', 18};
  CStaffDrawContext ctx;
  StaffFrameFacts facts;
  facts.frame = {0, 0, 100, 80};
  facts.editStaff = false;
  ctx.InitFromFacts(facts, nullptr);
  StaffDrawSettings s;
  s.colours.standard = 0x111111;
  s.colours.hidden = 0x222222;
  s.colours.graph = 0x333333;
  EXPECT_EQ(GetObjectColour(record, ctx, s), 0x111111u);
  s.colours.greyOtherStaves = true;
  EXPECT_EQ(GetObjectColour(record, ctx, s), kGreyColour);
  s.systemSelected = true;
  EXPECT_EQ(GetObjectColour(record, ctx, s), kSelectedColour);
  s.row = 3;
  EXPECT_EQ(GetObjectColour(record, ctx, s), 0x111111u);
  s.paintingPane = true;
  EXPECT_EQ(GetObjectColour(record, ctx, s), 0x333333u);
}

TEST(StaffDrawing, StreamRecordsStopAtACorruptLength)
{
  std::vector<uint8_t> stream(60, 0);
  stream[4] = 18;
  stream[18 + 4] = 0;  // a record of length 0 ends the walk
  int seen = 0;
  ForEachStreamRecord(stream, [&](int) { ++seen; });
  EXPECT_EQ(seen, 1);
  stream[18 + 4] = 50;  // runs past the end
  seen = 0;
  ForEachStreamRecord(stream, [&](int) { ++seen; });
  EXPECT_EQ(seen, 1);
}

}  // namespace

namespace {

// The pool of a test staff, which has room enough and never grows.
class TestStaffPool : public string_pool::StaffBlockAccess {
 public:
  explicit TestStaffPool(kv::BlockId id) : m_id(id) {}
  std::span<uint8_t> Block() override { return {::Block(m_id), kv::BlockTable::Global().Size(m_id)}; }
  bool Grow() override { return false; }

 private:
  kv::BlockId m_id;
};

TEST(PagePainting, LyricsAreDrawnUnderTheStaffWithTheLyricStyle)
{
  ScoreBuilder b = StavesScore(1);
  TestStaffPool pool(b.LastStaff());
  const int hel = string_pool::Add(pool, std::string("\x04\x0EHel", 5));
  const int lo = string_pool::Add(pool, std::string("\x04\x0Dlo", 4));
  ASSERT_GT(hel, 0);
  ASSERT_GT(lo, 0);
  ASSERT_TRUE(string_pool::StoreStyle(pool.Block(), hel, 1));
  ASSERT_TRUE(string_pool::StoreStyle(pool.Block(), lo, 1));
  b.Record("vrte", 24, 100, {1, 0, 0, 0, 0, 0, uint8_t(hel), 0});
  b.Record("vrte", 24, 200, {1, 0, 0, 0, 0, 0, uint8_t(lo), 0});

  CTextStyleTable styles;
  styles.At(1)->SetColour(0x00FF00);
  PagePaintSettings settings;
  settings.textStyles = &styles;
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
  // Staff 200..280 with no staff below: the verse lies 20 under it; the
  // first chord (x 250..270) starts its syllable at 245; the style's 16
  // pixels at 96 dpi are 50 on the 300-dpi page (25 a character here);
  // "lo " is centred under 350..370 and the hyphen between "Hel " (ends
  // 345) and it.
  std::vector<std::string> lyrics;
  for (const std::string& op : dc.OpsStartingWith("DrawText"))
    if (op.find(",300 ") != std::string::npos)
      lyrics.push_back(op);
  const std::vector<std::string> expected = {"DrawText 245,300 \"Hel \"", "DrawText 321,300 \"-\"",
                                             "DrawText 322,300 \"lo \""};
  EXPECT_EQ(lyrics, expected);
  EXPECT_FALSE(dc.OpsStartingWith("SetTextColour #00FF00").empty());
}

// The text block being edited is drawn after everything else of its staff,
// its lyrics included, so that it lies on top.
TEST(PagePainting, TheTextBlockBeingEditedIsDrawnLast)
{
  ScoreBuilder b = StavesScore(1);
  TestStaffPool pool(b.LastStaff());
  const int edited = string_pool::Add(pool, "Alpha");
  const int other = string_pool::Add(pool, "Omega");
  const int lyric = string_pool::Add(pool, std::string("\x04\x0Dla", 4));
  for (const int handle : {edited, other, lyric}) {
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(string_pool::StoreStyle(pool.Block(), handle, 1));
  }
  b.Record("text", 20, 100, {uint8_t(edited), 0});
  b.Record("vrte", 24, 150, {1, 0, 0, 0, 0, 0, uint8_t(lyric), 0});
  b.Record("text", 20, 400, {uint8_t(other), 0});
  CTextStyleTable styles;
  PagePaintSettings settings;
  settings.textStyles = &styles;
  settings.editedText = PagePaintSettings::EditedText{0, 18};  // the first record after the system begin
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
  const auto last = [&](const char* text) {
    int at = -1;
    for (size_t i = 0; i < dc.ops.size(); ++i)
      if (dc.ops[i].starts_with("DrawText") && dc.ops[i].find(text) != std::string::npos)
        at = int(i);
    return at;
  };
  ASSERT_GE(last("Omega"), 0);
  ASSERT_GE(last("la "), 0);
  ASSERT_GE(last("A"), 0);
  EXPECT_GT(last("A"), last("la "));
  EXPECT_GT(last("A"), last("Omega"));
}

TEST(PagePainting, TheSoundingSyllableOfAVerseIsDrawnInTheHighlightColour)
{
  ScoreBuilder b = StavesScore(1);
  TestStaffPool pool(b.LastStaff());
  const int first = string_pool::Add(pool, std::string("\x04\x0D" "a\x04\x0D" "b", 6));
  const int second = string_pool::Add(pool, std::string("\x04\x0D" "c\x04\x0D" "d", 6));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  b.Record("vrte", 24, 100, {1, 0, 0, 0, 0, 0, uint8_t(first), 0});
  b.Record("vrte", 24, 200, {1, 0, 0, 0, 0, 0, uint8_t(second), 0});
  const int sounding = 18 + 24;  // after the system begin and the first chord
  PagePaintSettings settings;
  settings.lyricHighlights = {{0, sounding, 1}, {1, sounding, 0}};  // verse 2 here; a staff of another system
  settings.lyricHighlightColour = 0xFF00FF;
  RecordingPainter dc;
  ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
  // The colour in force when each syllable is drawn.
  std::map<std::string, std::string> colourOf;
  std::string colour;
  for (const std::string& op : dc.ops) {
    if (op.starts_with("SetTextColour"))
      colour = op.substr(14);
    else if (op.starts_with("DrawText") && op.find(" \"") != std::string::npos)
      colourOf[op.substr(op.find('"'))] = colour;
  }
  EXPECT_EQ(colourOf["\"d \""], "#FF00FF");
  for (const char* plain : {"\"a \"", "\"b \"", "\"c \""}) EXPECT_NE(colourOf[plain], "#FF00FF") << plain;
}

}  // namespace

namespace {

struct TempoCase {
  const char* name;
  int staffTop;
  int16_t tempo;
  uint8_t partFlags;
  bool painted;
};

}  // namespace

TEST(PagePainting, TheScoresTempoIsPaintedAboveTheFirstStaffWhenThereIsRoom)
{
  const TempoCase cases[] = {
      {"room above the staff", 151, 96, 0, true},
      {"staff too high", 150, 96, 0, false},
      {"no default tempo (as recognised)", 400, -120, 0, false},
      {"part without a title block", 400, 96, 0x08, false},
  };
  for (const TempoCase& c : cases) {
    ScoreBuilder b;
    b.Part("").Page().System(Rect16{150, int16_t(c.staffTop - 50), 2400, int16_t(c.staffTop + 200)});
    b.Staff(Rect16{150, int16_t(c.staffTop), 2400, int16_t(c.staffTop + 80)});
    ScoreView(b.Score()).SetTempo(c.tempo);
    PartView(PartBytes(b)).SetFlags(0, c.partFlags);
    PagePaintSettings settings;
    settings.staffLines = 0x123456;
    RecordingPainter dc;
    ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), settings));
    // Its box: from half a unit (25) right of the staff's left, 7 units
    // above its top, 13/4 units high; the text sits on the box's bottom.
    const std::string baseline = std::to_string(c.staffTop - 175 + 81);
    bool text = false;
    for (const std::string& op : dc.OpsStartingWith("DrawText"))
      text = text || (op.find("\" = 96  \"") != std::string::npos && op.ends_with(baseline + " \" = 96  \""));
    EXPECT_EQ(text, c.painted) << c.name;
    EXPECT_EQ(!dc.OpsStartingWith("DrawMusicGlyph").empty(), c.painted) << c.name;
  }
}

// The score keeps its tempo in quarters a minute; the mark shows the
// number of the beat it draws.
TEST(PagePainting, TheScoresTempoMarkCountsTheBeatItShows)
{
  const struct {
    int beat;  // note value code (4 quarter, 3 half, 5 eighth), dots in the high byte
    const char* text;
  } cases[] = {{4, "\" = 96  \""}, {3, "\" = 48  \""}, {5, "\" = 192  \""}, {0x0104, "\" = 64  \""}};
  for (const auto& c : cases) {
    ScoreBuilder b;
    b.Part("").Page().System(Rect16{150, 350, 2400, 600});
    b.Staff(Rect16{150, 400, 2400, 480});
    ScoreView(b.Score()).SetTempo(96);
    ScoreView(b.Score()).SetTempoBeat(int16_t(c.beat));
    RecordingPainter dc;
    ASSERT_TRUE(PaintScorePage(b.Score(), {0, 0}, dc, CRatio(), PagePaintSettings()));
    bool found = false;
    for (const std::string& op : dc.OpsStartingWith("DrawText")) found = found || op.ends_with(c.text);
    EXPECT_TRUE(found) << c.beat;
  }
}

namespace {

struct PaneCase {
  const char* name;
  int content;
  int step;
  std::vector<std::pair<int, int>> spans;  // top and bottom of each pane
};

}  // namespace

TEST(PagePainting, GraphPanesGrowWithTheirStepButNeverCoverAnotherStaffNorLeaveThePage)
{
  // Staff bands 200..283, 300..383, 400..483 (three spacings of 20 and a
  // line unit of 3 below the top line); the last staff sits near the
  // page's bottom at 3300.
  ScoreBuilder b;
  b.Part("").Page().System(Rect16{150, 150, 2400, 3299});
  for (int top : {200, 300, 400, 3200}) b.Staff(Rect16{150, int16_t(top), 2400, int16_t(top + 80)});
  const PaneCase cases[] = {
      {"step 0: the staff's band", 0x10, 0, {{200, 283}, {300, 383}, {400, 483}, {3200, 3283}}},
      {"step 2: a quarter of the band more", 0x10, 2, {{179, 291}, {292, 391}, {392, 504}, {3179, 3300}}},
      {"step 6: half way to the neighbours", 0x10, 6, {{138, 291}, {292, 391}, {392, 545}, {3138, 3300}}},
      {"tempo: the system's first staff", 0x20, 6, {{138, 291}}},
  };
  for (const PaneCase& c : cases) {
    const std::vector<GraphPanePlace> places =
        GraphPanePlaces(b.Score(), {0, 0}, CRatio(), c.content, c.step);
    ASSERT_EQ(places.size(), c.spans.size()) << c.name;
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].rect.top, c.spans[i].first) << c.name << " pane " << i;
      EXPECT_EQ(places[i].rect.bottom, c.spans[i].second) << c.name << " pane " << i;
      EXPECT_EQ(places[i].rect.left, 150);
      EXPECT_EQ(places[i].rect.right, 2400);
      EXPECT_EQ(places[i].address, uint32_t(places[i].staff));
    }
  }
  EXPECT_EQ(GraphPanePlaces(b.Score(), {0, 0}, CRatio(), 0x20, 0).front().curveWidth, 2250);
  EXPECT_TRUE(GraphPanePlaces(b.Score(), {0, 1}, CRatio(), 0x10, 0).empty());
}

TEST(PagePainting, AStaffPaintedIntoAGraphPaneSitsInItsMiddleInThePaneColours)
{
  ScoreBuilder b = StavesScore(2);
  PagePaintSettings settings;
  settings.staffLines = 0x0000FF;
  settings.paneStaffLines = 0x00FF00;
  settings.paneBackground = 0xFF0000;
  RecordingPainter dc;
  // Staff 1's band is 83 high; a pane of 201 leaves 59 above it.
  ASSERT_TRUE(
      PaintStaffInGraphPane(b.Score(), PackedStaff(0, 0, 0, 1), dc, {0, 0, 2250, 201}, CRatio(), settings));
  EXPECT_EQ(Filled(dc, "#0000FF"), (std::vector<std::string>{"FillRect 0,0,2250,201 #0000FF"}));
  const std::vector<std::string> lines = Filled(dc, "#00FF00");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "FillRect 0,59,2250,62 #00FF00");
  EXPECT_EQ(lines[4], "FillRect 0,139,2250,142 #00FF00");
  EXPECT_TRUE(Filled(dc, "#FF0000").empty());
  // A variant of the staff (top bits) is the same staff; a missing one paints nothing.
  dc.Clear();
  EXPECT_TRUE(PaintStaffInGraphPane(b.Score(), 0x40000001, dc, {0, 0, 2250, 201}, CRatio(), settings));
  EXPECT_FALSE(
      PaintStaffInGraphPane(b.Score(), PackedStaff(0, 0, 0, 7), dc, {0, 0, 2250, 201}, CRatio(), settings));
}
