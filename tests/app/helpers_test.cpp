// Shell helpers: the rational scale, face names, paths, tool-bar separators.
#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>

#include "app/ratio.h"
#include "app/shell_helpers.h"

namespace {

using app::CRatio;
using app::RatioRect;

TEST(Ratio, ScalesRoundHalvesUpAndRectanglesKeepTheirSize)
{
  const struct {
    int num, den, value, scaled, unscaled;
  } cases[] = {
      {150, 100, 3, 5, 2}, {1, 1, 7, 7, 7}, {100, 100, -3, -2, -2}, {25, 100, 10, 3, 40}, {400, 100, 5, 20, 1},
  };
  for (const auto& c : cases) {
    CRatio ratio(c.num, c.den);
    EXPECT_EQ(ratio.Scale(c.value), c.scaled) << c.num << "/" << c.den << " " << c.value;
    EXPECT_EQ(ratio.Unscale(c.value), c.unscaled) << c.num << "/" << c.den << " " << c.value;
  }
  RatioRect rect{1, 1, 4, 4};
  CRatio(150, 100).ScaleRect(rect);
  EXPECT_EQ(rect, (RatioRect{2, 2, 7, 7}));
  // Equal sizes stay equal wherever they lie.
  RatioRect a{0, 0, 3, 3}, b{1, 1, 4, 4};
  CRatio(150, 100).ScaleRect(a);
  CRatio(150, 100).ScaleRect(b);
  EXPECT_EQ(a.right - a.left, b.right - b.left);
  RatioRect back{2, 2, 7, 7};
  CRatio(150, 100).UnscaleRect(back);
  EXPECT_EQ(back, (RatioRect{1, 1, 4, 4}));
  // Large zooms of large values neither overflow nor divide by zero.
  EXPECT_EQ(CRatio(400, 100).Scale(32767 * 1000), 131068000);
  EXPECT_EQ(CRatio(0, 100).Unscale(50), 50);
  EXPECT_EQ(CRatio(5, 0).Scale(3), 15);
}

TEST(FontFaceName, BoldAndItalicAreTakenFromTheName)
{
  const struct {
    const char* name;
    const char* face;
    int weight;
    bool italic;
  } cases[] = {
      {"Arial Bold", "Arial", 700, false},
      {"Times New Roman Bold Italic", "Times New Roman", 700, true},
      {"Times New Roman Italic", "Times New Roman", 400, true},
      {"Brevio", "Brevio", 400, false},
      {"Italic Bold Font Italic Bold", "Italic", 700, true},
  };
  for (const auto& c : cases) {
    const FontFace face = ParseFontFaceName(c.name);
    EXPECT_EQ(face.face, c.face) << c.name;
    EXPECT_EQ(face.weight, c.weight) << c.name;
    EXPECT_EQ(face.italic, c.italic) << c.name;
  }
  EXPECT_EQ(ParseFontFaceName(std::string(40, 'x')).face.size(), 31u);
}

TEST(PathParts, FoldersAndNamesWithEitherSeparator)
{
  EXPECT_EQ(GetFileNameOfPath("C:\\music\\song.vav"), "song.vav");
  EXPECT_EQ(GetFileNameOfPath("/music/song.vav"), "song.vav");
  EXPECT_EQ(GetFileNameOfPath("song.vav"), "song.vav");
  EXPECT_EQ(GetFolderPartOfPath("/music/song.vav", true), "/music/");
  EXPECT_EQ(GetFolderPartOfPath("C:\\music\\song.vav", false), "C:\\music");
  EXPECT_EQ(GetFolderPartOfPath("song.vav", true), "");
}

TEST(ToolbarSeparators, LeadingTrailingAndDoubledOnesGo)
{
  QToolBar bar;
  auto add = [&bar](const char* text, bool visible = true) {
    QAction* action = QString(text) == "|" ? bar.addSeparator() : bar.addAction(text);
    action->setVisible(visible);
  };
  add("|");
  add("a");
  add("|");
  add("hidden", false);
  add("|");
  add("b");
  add("|");
  add("c", false);
  RemoveToolbarSeparators(&bar);
  QString layout;
  for (QAction* action : bar.actions())
    if (action->isVisible())
      layout += action->isSeparator() ? "|" : action->text();
  EXPECT_EQ(layout, QString("a|b"));
}

}  // namespace
