// The letter keys of a score window that switch tools and modes: A walks
// the beam tools, F takes the beam off and puts it back, D and V take the
// dot and tie tools and then swap Insert and Delete by Group, C swaps
// Insert and Change, Z takes the cluster and gives the note back, and Esc
// leaves every tool in Insert mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "app/program_services.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

class ToolKeysTest : public apptest::ScoreWindowFixture {
 protected:
  ProgramServices services;

  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }
};

TEST_F(ToolKeysTest, LetterKeysSwitchToolsAndModes)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "keys.vav");
  ASSERT_NE(view, nullptr);
  struct Case {
    const char* keys;  // typed from a palette with no tool, in Insert mode
    int tool;          // the current tool after them
    int beam;          // the beam tool selected after them, 0 none
    uint32_t mode;     // the edit mode after them
  };
  const Case cases[] = {
      {"4A", 16404, kRightBeamTool, CToolPalette::kInsertMode},
      {"4AA", 16404, kMiddleBeamTool, CToolPalette::kInsertMode},
      {"4AAA", 16404, kLeftBeamTool, CToolPalette::kInsertMode},
      {"4AAAA", 16404, kRightBeamTool, CToolPalette::kInsertMode},
      {"3A", 16403, 0, CToolPalette::kInsertMode},  // no beam on a quarter
      {"4F", 16404, kRightBeamTool, CToolPalette::kInsertMode},
      {"4FF", 16404, 0, CToolPalette::kInsertMode},
      {"4AAFF", 16404, kMiddleBeamTool, CToolPalette::kInsertMode},
      {"D", kDotTool, 0, CToolPalette::kInsertMode},
      {"DD", kDotTool, 0, CToolPalette::kDeleteByGroupMode},
      {"DDD", kDotTool, 0, CToolPalette::kInsertMode},
      {"V", 16415, 0, CToolPalette::kInsertMode},
      {"VV", 16415, 0, CToolPalette::kDeleteByGroupMode},
      {"3C", 16403, 0, CToolPalette::kChangeMode},
      {"3CC", 16403, 0, CToolPalette::kInsertMode},
      {"5DC", 16405, 0, CToolPalette::kInsertMode},  // from the dot back to the note
      {"3Z", kClusterTool, 0, CToolPalette::kInsertMode},
      {"3ZZ", 16403, 0, CToolPalette::kInsertMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ToolPalette() = CToolPalette();
    view->setFocus();
    for (const char* k = c.keys; *k; ++k) {
      QTest::keyClick(view, *k >= 'A' && *k <= 'Z' ? Qt::Key(Qt::Key_A + (*k - 'A')) : Qt::Key(Qt::Key_0 + (*k - '0')));
      QApplication::processEvents();
    }
    CToolPalette& palette = ToolPalette();
    EXPECT_EQ(palette.GetCurrentTool(), c.tool);
    EXPECT_EQ(palette.FindSelectedTool(kRightBeamTool, kLeftBeamTool), c.beam);
    EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, c.mode);
  }
  QTest::keyClick(view, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 0);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);
}

}  // namespace
