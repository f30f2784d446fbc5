#include "notation/chord_drawing.h"

#include <gtest/gtest.h>

#include "chord_stream.h"
#include "staff_fixture.h"
#include "notation/glyph_painter.h"
#include "support/recording_painter.h"

namespace {

using kvtest::ChordStream;
using kvtest::RecordingDrawHooks;
using kvtest::RecordingPainter;

constexpr uint8_t kUp = 0x08, kDown = 0x04, kFlagged = 0x01, kBeamed = 0x02;
constexpr uint8_t kLeft = 0x40, kRight = 0x80;

// Spacing 16, view origin (100, 200); the recording painter's glyphs at the
// music em 64 measure 32 x 32 (16 x 16 at grace size).
class ChordDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Notation().Reset();
    ctx = kvtest::MakeStaff({100, 200, 1100, 264});
    SelectMusicFont(dc, 16);
    dc.Clear();
  }
  std::vector<std::string> Fills() const
  {
    std::vector<std::string> tops;
    for (const std::string& op : dc.OpsStartingWith("FillRect"))
      tops.push_back(op.substr(9, op.find(' ', 9) - 9));
    return tops;
  }

  CStaffDrawContext ctx;
  RecordingPainter dc;
  RecordingDrawHooks hooks;
  StemDrawStyle style;
};

TEST_F(ChordDrawingTest, LedgerLinesReachTheNoteFromTheStaff)
{
  struct Case {
    int step;
    std::vector<std::string> fills;  // each ledger line, half a space wider than the head
  } cases[] = {
      {124, {"392,280,440,282", "392,296,440,298"}},  // steps 126 and 124
      {125, {"392,280,440,282"}},                    // step 126 only
      {141, {"392,184,440,186", "392,168,440,170"}},  // steps 138 and 140
      {130, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ChordStream s;
    s.Chord();
    const int stem = s.Stem(2, 0, 1, 300);  // a whole note: no stem line
    s.Note(c.step, kRight);
    dc.Clear();
    DrawStemRecords(dc, s.bytes, stem, ctx, style, hooks, 0, 0);
    EXPECT_EQ(Fills(), c.fills);
  }
}

TEST_F(ChordDrawingTest, StemLinesDotsAndFlags)
{
  // A dotted quarter, stem down, on the middle line.
  ChordStream s;
  s.Chord();
  const int down = s.Stem(4, kDown | kFlagged, 1, 300, 0, 1);
  s.Note(132, kRight | 6);
  s.SetRect(down, {300, 24, 321, 91});
  DrawStemRecords(dc, s.bytes, down, ctx, style, hooks, 0, 0);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{
                                 "DrawMusicGlyph 400,249 U+E0A4 64",  // head from x, 15 above the line
                                 "DrawMusicGlyph 438,241 U+E1E7 64",  // dot half a space above the line
                                 "FillRect 400,237,402,291 #000000",  // stem line from 20 into the head
                             }));

  // A beamed eighth, stem up: the line stops a quarter space short of its end.
  ChordStream b;
  b.Chord();
  const int up = b.Stem(5, kUp | kBeamed, 1, 300);
  b.Note(132, kLeft);
  b.SetRect(up, {300, -26, 321, 41});
  dc.Clear();
  DrawStemRecords(dc, b.bytes, up, ctx, style, hooks, 0, 0);
  EXPECT_EQ(dc.OpsStartingWith("FillRect"), (std::vector<std::string>{"FillRect 432,178,434,229 #000000"}));
  EXPECT_TRUE(dc.OpsStartingWith("DrawMusicGlyph 4").size() == 1);  // the head only, no flag

  // A grace eighth, stem down: flag 90 shifted left by a quarter space.
  ChordStream g;
  g.Chord("grcn");
  const int grace = g.Stem(5, kDown | kFlagged, 1, 300);
  g.Note(132, kRight);
  g.SetRect(grace, {300, 24, 315, 70});
  dc.Clear();
  style.grace = true;
  DrawStemRecords(dc, g.bytes, grace, ctx, style, hooks, 0, 0);
  EXPECT_EQ(dc.OpsStartingWith("DrawMusicGlyph").back(), "DrawMusicGlyph 396,270 U+E241 32");
  EXPECT_EQ(hooks.calls.size(), 3u);  // articulations after every stem with notes
}

TEST_F(ChordDrawingTest, RestsAndTheMeasureCount)
{
  ChordStream s;
  s.Chord();
  const int rest = s.Stem(0x8C, 0, 0, 300);
  s.SetRect(rest, {300, -32, 398, 38});
  dc.SetTextColour(0x0000FF);
  DrawStemRecords(dc, s.bytes, rest, ctx, style, hooks, 0, 0);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 400,249 U+E4EE 64",
                                                       "DrawText 449,168 \"12\""}));
  EXPECT_TRUE(hooks.calls.empty());  // no fermata: no articulations

  // A dotted quarter rest with a fermata.
  ChordStream q;
  q.Chord();
  const int quarter = q.Stem(4, 0, 0, 300, 0, 1);
  q.SetRect(quarter, {300, 10, 316, 57});
  q.At(quarter)[25] = 0x01;
  dc.Clear();
  DrawStemRecords(dc, q.bytes, quarter, ctx, style, hooks, 0, 0);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 400,242 U+E4E5 64",
                                                       "DrawMusicGlyph 422,242 U+E1E7 64"}));
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"articulations " + std::to_string(quarter) + " at 0"}));
}

TEST_F(ChordDrawingTest, CrossStaffHeadsNeedTheirStaffAndHiddenStemsFollowTheVisibilityRule)
{
  ChordStream s;
  s.Chord();
  Rect16{300, 0, 330, 90}.Store(s.At(0) + 8);
  const int stem = s.Stem(4, kDown | kFlagged, 2, 300);
  s.Note(132, kRight);
  s.Note(130, kRight | 0x10);  // drawn on the staff below
  s.SetRect(stem, {300, 24, 321, 91});
  DrawChordRecords(dc, s.bytes, 0, ctx, style, hooks);
  EXPECT_EQ(dc.OpsStartingWith("DrawMusicGlyph").size(), 1u);  // no staff below: one head

  const CStaffDrawContext lower = kvtest::MakeStaff({100, 400, 1100, 464});
  hooks.neighbours[1] = &lower;
  dc.Clear();
  DrawChordRecords(dc, s.bytes, 0, ctx, style, hooks);
  ASSERT_EQ(dc.OpsStartingWith("DrawMusicGlyph").size(), 2u);
  EXPECT_EQ(dc.OpsStartingWith("DrawMusicGlyph")[1], "DrawMusicGlyph 400,465 U+E0A4 64");

  s.At(stem)[5] = 0x02;  // hidden
  struct Case {
    bool printing, hiddenSymbols, selected, drawn;
  } cases[] = {{false, false, false, false}, {false, true, false, true}, {false, false, true, true},
               {true, true, true, false}};
  for (const Case& c : cases) {
    s.At(stem)[5] = c.selected ? 0x03 : 0x02;
    style.printing = c.printing;
    style.hiddenSymbols = c.hiddenSymbols;
    dc.Clear();
    DrawChordRecords(dc, s.bytes, 0, ctx, style, hooks);
    EXPECT_EQ(!dc.DrawingOps().empty(), c.drawn) << c.printing << c.hiddenSymbols << c.selected;
  }
}

}  // namespace
