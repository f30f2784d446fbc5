#include "notation/glyph_painter.h"

#include <gtest/gtest.h>

#include "notation/glyph_tables.h"
#include "staff_fixture.h"
#include "support/recording_painter.h"

namespace {

using kvtest::RecordingPainter;

CStaffDrawContext Staff(int height, const CRatio* ratio = nullptr)
{
  return kvtest::MakeStaff({100, 200, 1100, 200 + height}, ratio);
}

// Counts the glyph measurements the painter answers.
class CountingPainter : public RecordingPainter {
 public:
  std::optional<kv::GlyphMetrics> MusicGlyphMetrics(char32_t cp, int32_t em) override
  {
    ++glyphQueries;
    return RecordingPainter::MusicGlyphMetrics(cp, em);
  }
  int glyphQueries = 0;
};

class GlyphPainterTest : public ::testing::Test {
 protected:
  void SetUp() override { Notation().Reset(); }
  void TearDown() override { Notation().Reset(); }
};

TEST_F(GlyphPainterTest, LayoutSizesComeFromThePercentTables)
{
  CStaffDrawContext ctx = Staff(64);
  CGlyphPainter g(ctx);
  struct Case {
    int code;
    int width, height;
  } cases[] = {
      {13, 19, 17},    // black head: 30 x 27 %
      {24, 40, 110},   // G clef: 62 x 172 %
      {91, 98, 12},    // measure rest: 153 x 19 %
      {1000, 81, 23},  // "Lento": 127 x 36 %
      {1033, 59, 23},  // "8vb"
      {-1, 0, 0},      // outside both tables
      {128, 0, 0},
      {999, 0, 0},
      {1034, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.GlyphSize(c.code), (kv::Size{c.width, c.height}));
  }
}

TEST_F(GlyphPainterTest, ViewHeightIsTheBaseOfTheSecondScale)
{
  CRatio half(1, 2);
  CStaffDrawContext ctx = Staff(64, &half);
  CGlyphPainter g(ctx);
  EXPECT_EQ(g.GlyphHeight(13, 0), 17);
  EXPECT_EQ(g.GlyphHeight(13, 1), 9);  // 27 % of 32
}

TEST_F(GlyphPainterTest, EveryMusicCodeHasASmuflFormAndOnlyDynamicsAndOttavaTextsDo)
{
  for (int code = 0; code < notation::kMusicGlyphCount; ++code) {
    const notation::SmuflForm* form = notation::FindSmuflForm(code);
    ASSERT_NE(form, nullptr) << code;
    EXPECT_GE(form->Count(), 1) << code;
  }
  EXPECT_EQ(notation::FindSmuflForm(1000), nullptr);  // "Lento" stays a word
  EXPECT_NE(notation::FindSmuflForm(1025), nullptr);  // "p"
  EXPECT_NE(notation::FindSmuflForm(1032), nullptr);  // "8va"
  EXPECT_EQ(notation::FindSmuflForm(1034), nullptr);
  EXPECT_EQ(notation::GlyphCodeForCharacter(0x4D), 13);
  EXPECT_EQ(notation::GlyphCodeForCharacter(0x3E), -1);
}

TEST_F(GlyphPainterTest, DrawSymbolPutsTheInkTopLeftOnThePoint)
{
  CStaffDrawContext ctx = Staff(64);  // view spacing 16: em 64
  CGlyphPainter g(ctx);
  RecordingPainter dc;
  // The recording painter's glyph ink is (0, -em/2, em/2, 0).
  g.DrawSymbol(dc, 10, 20, 13);
  ASSERT_EQ(dc.DrawingOps().size(), 1u);
  EXPECT_EQ(dc.DrawingOps()[0], "DrawMusicGlyph 110,252 U+E0A4 64");

  // The selected music font sets the em.
  dc.Clear();
  SelectMusicFont(dc, 10);
  g.DrawSymbol(dc, 0, 0, 13);
  EXPECT_EQ(dc.DrawingOps().back(), "DrawMusicGlyph 100,220 U+E0A4 40");
  EXPECT_EQ(g.MeasureSymbolSize(dc, 13), (kv::Size{20, 20}));
}

TEST_F(GlyphPainterTest, CodesOutsideTheTablesDrawNothingAndMeasureEmpty)
{
  CStaffDrawContext ctx = Staff(64);
  CGlyphPainter g(ctx);
  RecordingPainter dc;
  for (int code : {-5, 128, 500, 999, 1034, 40000}) {
    SCOPED_TRACE(code);
    g.DrawSymbol(dc, 0, 0, code);
    g.DrawSymbolCentred(dc, 0, 0, code);
    EXPECT_FALSE(g.MeasureSymbol(dc, code));
    EXPECT_EQ(g.MeasureSymbolSize(dc, code), (kv::Size{}));
  }
  EXPECT_TRUE(dc.DrawingOps().empty());
}

TEST_F(GlyphPainterTest, ComposedFormsDrawEachPart)
{
  CStaffDrawContext ctx = Staff(64);
  CGlyphPainter g(ctx);
  RecordingPainter dc;
  // A sharp in parentheses: three glyphs, each after the previous advance.
  g.DrawSymbol(dc, 0, 0, 32);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 100,232 U+E26A 64",
                                                       "DrawMusicGlyph 132,232 U+E262 64",
                                                       "DrawMusicGlyph 164,232 U+E26B 64"}));
  EXPECT_EQ(g.MeasureSymbolSize(dc, 32), (kv::Size{96, 32}));
  // A small (grace) sharp is drawn at half the em.
  dc.Clear();
  g.DrawSymbol(dc, 0, 0, 95);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 100,216 U+E262 32"}));
  // A trill with a flat: the flat, at half size, stands above the sign.
  dc.Clear();
  g.DrawSymbol(dc, 0, 0, 72);
  ASSERT_EQ(dc.DrawingOps().size(), 2u);
  EXPECT_EQ(dc.DrawingOps()[0], "DrawMusicGlyph 100,254 U+E566 64");
  EXPECT_EQ(dc.DrawingOps()[1], "DrawMusicGlyph 108,216 U+E260 32");
}

TEST_F(GlyphPainterTest, TextSymbolsAreWordsMovedByTheirOffsetsOrDynamicsInTheMusicFont)
{
  CStaffDrawContext ctx = Staff(100);
  CGlyphPainter g(ctx);
  RecordingPainter dc;
  g.DrawSymbol(dc, 10, 20, 1004);  // "Allegro", offsets -4 and 12 %
  EXPECT_EQ(dc.DrawingOps().back(), "DrawText 113,208 \"Allegro\"");
  // "mf": two letters of the music font at the staff's em (4 x 25).
  dc.Clear();
  dc.SetTextAlign(kv::kAlignLeft | kv::kAlignTop);
  g.DrawSymbol(dc, 10, 20, 1027);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"DrawMusicGlyph 110,270 U+E521 100",
                                                       "DrawMusicGlyph 160,270 U+E522 100"}));
  // Centred alignment centres the ink box on x.
  dc.Clear();
  dc.SetTextAlign(kv::kAlignCenter | kv::kAlignTop);
  g.DrawSymbol(dc, 10, 20, 1025);
  EXPECT_EQ(dc.DrawingOps().back(), "DrawMusicGlyph 85,270 U+E520 100");
}

TEST_F(GlyphPainterTest, MeasurementIsCachedByCodeViewHeightAndFont)
{
  CStaffDrawContext ctx = Staff(64);
  CGlyphPainter g(ctx);
  CountingPainter dc;
  EXPECT_TRUE(g.MeasureSymbol(dc, 24));
  EXPECT_TRUE(g.MeasureSymbol(dc, 24));
  g.DrawSymbol(dc, 0, 0, 24);
  EXPECT_EQ(dc.glyphQueries, 1);
  EXPECT_EQ(Notation().measurements, 1);

  CStaffDrawContext taller = Staff(80);
  CGlyphPainter g2(taller);
  EXPECT_TRUE(g2.MeasureSymbol(dc, 24));
  EXPECT_EQ(dc.glyphQueries, 2);

  // Another music font size with the same view height measures again.
  SelectMusicFont(dc, 30);
  EXPECT_TRUE(g2.MeasureSymbol(dc, 24));
  EXPECT_EQ(dc.glyphQueries, 3);

  // A glyph the font lacks empties the cache.
  dc.glyphMetrics = [](char32_t, int32_t) { return std::optional<kv::GlyphMetrics>(); };
  EXPECT_FALSE(g2.MeasureSymbol(dc, 13));
  EXPECT_EQ(Notation().measureCache.code, -1);
}

}  // namespace
