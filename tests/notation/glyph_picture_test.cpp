// Every symbol code drawn through the Qt painter into one picture
// (glyph-map.png in the build folder), each on a five-line staff with its
// code beside it, for a person to check that each symbol is the right one.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "notation/glyph_painter.h"
#include "notation/glyph_tables.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/qt_painter.h"

namespace {

constexpr int kCell = 150;
constexpr int kStaffHeight = 48;  // line spacing 12
constexpr int kColumns = 12;

struct Cell {
  int code;
  int column, row;
};

RECT StaffFrame(const Cell& c)
{
  const int left = c.column * kCell + 10;
  const int top = c.row * kCell + 60;
  return RECT{left, top, left + kCell - 20, top + kStaffHeight};
}

int InkPixels(const QImage& image, const RECT& r)
{
  int n = 0;
  for (int y = std::max(0, r.top); y < std::min(image.height(), r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(image.width(), r.right); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255) && qRed(image.pixel(x, y)) < 128 &&
          qBlue(image.pixel(x, y)) < 128)
        ++n;
  return n;
}

TEST(GlyphPicture, EverySymbolCodeDrawsInkFromTheMusicFont)
{
  ASSERT_TRUE(kv::LoadProgramFonts()) << "the music font is missing from the build's fonts folder";
  Notation().Reset();
  std::vector<Cell> cells;
  for (int code = 0; code < notation::kMusicGlyphCount; ++code)
    cells.push_back({code, code % kColumns, code / kColumns});
  const int firstTextRow = (notation::kMusicGlyphCount + kColumns - 1) / kColumns;
  for (int i = 0; i < notation::kTextSymbolCount; ++i)
    cells.push_back({notation::kTextSymbolFirst + i, i % kColumns, firstTextRow + i / kColumns});
  const int rows = cells.back().row + 1;

  QImage image(kColumns * kCell, rows * kCell, QImage::Format_RGB32);
  image.fill(Qt::white);
  std::vector<int> failed;
  {
    kv::QtPainter dc(&image);
    for (const Cell& c : cells) {
      StaffFrameFacts facts;
      facts.frame = StaffFrame(c);
      CStaffDrawContext ctx;
      ctx.InitFromFacts(facts, nullptr);
      // Staff lines in light blue, the code in grey above.
      for (int line = 0; line < 5; ++line)
        ctx.FillRect(dc, RECT{0, line * ctx.m_nSpacing, ctx.m_nWidth, line * ctx.m_nSpacing + 1}, 0xF0C8A0);
      dc.SetFont(kv::FontSpec{-14, 400, false, false, "Arial"});
      dc.SetTextColour(0x808080);
      dc.SetTextAlign(kv::kAlignLeft | kv::kAlignTop);
      dc.DrawText({facts.frame.left, facts.frame.top - 50}, std::to_string(c.code));
      dc.SetTextColour(0x000000);
      CGlyphPainter glyphs(ctx);
      if (c.code < notation::kTextSymbolFirst) {
        SelectMusicFont(dc, ctx.m_nViewSpacing);
        if (!glyphs.MeasureSymbol(dc, c.code))
          failed.push_back(c.code);
        glyphs.DrawSymbolCentred(dc, ctx.m_nWidth / 2, ctx.m_nHeight / 2, c.code);
      } else {
        dc.SetFont(kv::FontSpec{-ctx.m_nViewSpacing * 2, 700, true, false, "Times New Roman"});
        dc.SetTextAlign(kv::kAlignLeft | kv::kAlignTop);
        if (!glyphs.MeasureSymbol(dc, c.code))
          failed.push_back(c.code);
        glyphs.DrawSymbol(dc, 4, ctx.m_nSpacing, c.code);
      }
    }
  }
  const std::string path = std::string(KV_BUILD_DIR) + "/glyph-map.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  EXPECT_TRUE(failed.empty()) << "codes without glyphs in the music font: " << ::testing::PrintToString(failed);
  for (const Cell& c : cells) {
    RECT cell{c.column * kCell, c.row * kCell + 20, (c.column + 1) * kCell, (c.row + 1) * kCell};
    EXPECT_GT(InkPixels(image, cell), 6) << "code " << c.code << " left no ink";
  }
}

// Layout sizes come from the tables, drawing from the font: for the glyphs
// that notes, clefs, signatures and marks are built of the two agree within
// the bounds below, so that stems meet heads and boxes hold their ink.
TEST(GlyphPicture, TheFontsGlyphsMatchTheirLayoutSizes)
{
  ASSERT_TRUE(kv::LoadProgramFonts()) << "the music font is missing from the build's fonts folder";
  Notation().Reset();
  QImage image(10, 10, QImage::Format_RGB32);
  kv::QtPainter dc(&image);
  StaffFrameFacts facts;
  facts.frame = {0, 0, 100, 400};
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, nullptr);
  SelectMusicFont(dc, ctx.m_nViewSpacing);
  CGlyphPainter glyphs(ctx);
  std::vector<int> codes;
  auto range = [&](int first, int last) {
    for (int c = first; c <= last; ++c)
      codes.push_back(c);
  };
  range(0, 29);    // figures, heads, flags, clefs
  range(31, 42);   // accidentals, common and cut time
  range(46, 53);   // rests, dot, tenuto
  range(67, 88);   // segno, fermatas, trills, tremolos, small figures, grace head
  range(94, 104);  // trill wave, small accidentals
  range(106, 116); // numbered and pedal marks
  range(120, 127); // turn, bowings, breath, grace flags
  codes.push_back(56);
  codes.push_back(118);
  for (int code : codes) {
    const kv::Size ink = glyphs.MeasureSymbolSize(dc, code);
    const kv::Size table = glyphs.GlyphSize(code);
    EXPECT_NEAR(double(ink.cx) / table.cx, 1.0, 0.6) << "width of code " << code;
    EXPECT_NEAR(double(ink.cy) / table.cy, 1.0, 0.6) << "height of code " << code;
  }
}

}  // namespace
