#include "notation/articulations.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "chord_stream.h"
#include "notation/glyph_painter.h"
#include "notation/glyph_tables.h"
#include "staff_fixture.h"
#include "support/recording_painter.h"

namespace {

using kvtest::ChordStream;
using kvtest::RecordingPainter;

constexpr uint8_t kUp = 0x08, kDown = 0x04;

struct Glyph {
  unsigned codePoint;
  int x, y;  // the centre, relative to the staff's view origin
  bool Is(int code) const { return notation::FindSmuflForm(code)->codePoints[0] == codePoint; }
};

// Spacing 16 at the view origin (100, 200); every glyph measures 32 x 32.
class ArticulationDrawing : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ctx = kvtest::MakeStaff({100, 200, 1100, 264});
    SelectMusicFont(dc, 16);
    dc.Clear();
  }
  // A down stem with one head, its box from top to bottom at x 300..310.
  int Stem(ChordStream& s, uint8_t flags, int top, int bottom, int value = 4)
  {
    s.Chord();
    const int stem = s.Stem(value, flags, 1, 300, top);
    s.SetRect(stem, Rect16{300, int16_t(top), 310, int16_t(bottom)});
    s.Note(130);
    return stem;
  }
  std::vector<Glyph> Drawn()
  {
    std::vector<Glyph> out;
    for (const std::string& op : dc.OpsStartingWith("DrawMusicGlyph")) {
      int x = 0, y = 0, em = 0;
      unsigned cp = 0;
      std::sscanf(op.c_str(), "DrawMusicGlyph %d,%d U+%X %d", &x, &y, &cp, &em);
      // The model's glyph is em / 2 square with its baseline at the bottom.
      out.push_back({cp, x - 100 + em / 4, y - 200 - em / 4});
    }
    return out;
  }
  std::vector<Glyph> Draw(ChordStream& s, int stem, int xs)
  {
    dc.Clear();
    DrawStemArticulations(dc, s.bytes, stem, xs, ctx, 0, 0);
    return Drawn();
  }

  CStaffDrawContext ctx;
  RecordingPainter dc;
};

TEST_F(ArticulationDrawing, MarksStackAwayFromTheStemBox)
{
  ChordStream s;
  const int stem = Stem(s, kDown, 20, 60);
  s.At(stem)[21] = 0x80 | 0x08;  // staccato and accent above
  const std::vector<Glyph> marks = Draw(s, stem, 300);
  ASSERT_EQ(marks.size(), 2u);
  // Each a space further up from a space above the box, centred on the box
  // (the head side of a down stem).
  const int reference = marks[0].y;
  EXPECT_EQ(marks[1].y, reference - 16);
  EXPECT_EQ(marks[0].x, marks[1].x);
  EXPECT_TRUE(marks[0].Is(52));
  EXPECT_TRUE(marks[1].Is(56));

  // Below a down stem the marks go on the stem side, a space under the box.
  s.At(stem)[21] = 0xC0;
  const std::vector<Glyph> below = Draw(s, stem, 300);
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].y - reference, (60 + 16) - (20 - 16));
  EXPECT_EQ(below[0].x, 300);
  EXPECT_TRUE(below[0].Is(52));
}

TEST_F(ArticulationDrawing, FermatasAndOrnamentsKeepClearOfTheStaff)
{
  // The staccato of a stem whose box top is 20 is drawn at 4: the origin of
  // the other heights.
  ChordStream ref;
  const int refStem = Stem(ref, kDown, 20, 60);
  ref.At(refStem)[21] = 0x80;
  const int at4 = Draw(ref, refStem, 300).at(0).y;
  auto height = [&](const Glyph& g) { return g.y - at4 + 4; };

  struct Case {
    const char* name;
    int top, bottom;
    int byte;
    uint8_t value;
    std::vector<std::pair<int, int>> glyphs;  // code, height
  };
  const Case cases[] = {
      {"fermata above a low note: a space above the top line", 50, 90, 25, 0x02, {{68, -16}}},
      {"fermata above a high note: a space above the box", -60, 10, 25, 0x02, {{68, -76}}},
      {"fermata below a high note: a space under the staff", -30, 10, 25, 0x03, {{69, 64 + 16}}},
      {"mordent with a flat beside it", 20, 60, 22, 0x80 | 0x04, {{57, -16}, {97, -32}}},
      {"inverted mordent below", 20, 60, 23, 0xC0, {{58, 80}}},
      {"turn above with a sharp", 20, 60, 24, 0x80 | 0x02, {{120, 4}, {95, -12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChordStream s;
    const int stem = Stem(s, kDown, c.top, c.bottom);
    s.At(stem)[size_t(c.byte)] = c.value;
    const std::vector<Glyph> drawn = Draw(s, stem, 300);
    ASSERT_EQ(drawn.size(), c.glyphs.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_TRUE(drawn[i].Is(c.glyphs[i].first)) << i;
      EXPECT_EQ(height(drawn[i]), c.glyphs[i].second) << i;
    }
  }
  // A mordent with an accidental pushes the next mark two spaces higher.
  ChordStream s;
  const int stem = Stem(s, kDown, 20, 60);
  s.At(stem)[22] = 0x80 | 0x04;
  s.At(stem)[24] = 0x80;
  const std::vector<Glyph> drawn = Draw(s, stem, 300);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(height(drawn[2]), -16 - 32);
}

TEST_F(ArticulationDrawing, TremoloStrokesSitOnTheStem)
{
  ChordStream s;
  const int stem = Stem(s, kUp, 0, 64);
  s.At(stem)[26] = 0x43;  // three strokes; the high bits are not strokes
  dc.Clear();
  DrawStemArticulations(dc, s.bytes, stem, 320, ctx, 0, 0);
  const std::vector<Glyph> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_TRUE(drawn[0].Is(76));
  EXPECT_EQ(drawn[0].x, 320);  // left at xs - w / 2
  // Its top a third of a space under the end of the up stem.
  EXPECT_EQ(drawn[0].y - 16, 16 / 3);
  // On a down stem its bottom is that far above the end, less the flag.
  s.At(stem)[18] = kDown | 0x10;
  const std::vector<Glyph> down = Draw(s, stem, 320);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].y + 16, 64 - 16 / 3);
}

TEST(HairpinDrawing, CrescendoOpensToTheRightDecrescendoToTheLeft)
{
  const CStaffDrawContext ctx = kvtest::MakeStaff({100, 200, 1100, 264});
  uint8_t record[20] = {'d', 'y', 'n', 'a', 20};
  Rect16{10, 0, 110, 20}.Store(record + 8);
  RecordingPainter dc;
  record[18] = 1;
  DrawHairpinRecord(dc, record, ctx, 0, false);
  EXPECT_EQ(dc.OpsStartingWith("Polyline"), std::vector<std::string>{"Polyline 210,200 110,210 210,220"});
  dc.Clear();
  record[18] = 2;
  DrawHairpinRecord(dc, record, ctx, 0, true);
  EXPECT_EQ(dc.OpsStartingWith("Polyline"), std::vector<std::string>{"Polyline 110,200 210,210 110,220"});
  EXPECT_EQ(dc.OpsStartingWith("Rectangle").size(), 3u);  // handles while dragging
}

TEST(TrillLayout, APointBecomesTheSignAndStemsPushTheLineUp)
{
  const CStaffDrawContext ctx = kvtest::MakeStaff({100, 200, 1100, 264});
  const CGlyphPainter glyphs(ctx);
  const int w = glyphs.GlyphWidth(70), h = glyphs.GlyphHeight(70);
  ASSERT_GT(w, 0);
  ChordStream s;
  const int trill = s.Record("tril", 20);
  const int partner = s.Record("tri-", 20);
  // A point well above the staff: centred on it with the sign's size.
  s.SetRect(trill, Rect16{200, -100, 200, -100});
  EXPECT_EQ(RelayoutTrillRecord(s.bytes, trill, partner, ctx), trill);
  EXPECT_EQ(s.RectAt(trill), (Rect16{int16_t(200 - w / 2), int16_t(-100 - h / 2), int16_t(200 - w / 2 + w),
                                     int16_t(-100 - h / 2 + h)}));
  EXPECT_EQ(s.RectAt(partner), s.RectAt(trill));

  // A line over a stem reaching 40 above the staff: a space above the stem.
  s.Chord();
  const int stem = s.Stem(4, kUp, 1, 300, -40);
  s.SetRect(stem, Rect16{300, -40, 310, 50});
  s.SetRect(trill, Rect16{200, -30, 500, 10});
  RelayoutTrillRecord(s.bytes, trill, -1, ctx);
  EXPECT_EQ(s.RectAt(trill).bottom, -40 - 16);
  EXPECT_EQ(s.RectAt(trill).top, -40 - 16 - h);
  EXPECT_EQ(s.RectAt(trill).right, 500);
  // Not a trill: nothing.
  EXPECT_EQ(RelayoutTrillRecord(s.bytes, stem, -1, ctx), -1);
}

}  // namespace
