// Shell helpers: face names, paths, tool-bar separators.
#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>

#include "app/shell_helpers.h"

namespace {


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
