// The letter keys of a score window that switch tools and modes: A walks
// the beam tools, F takes the beam off and puts it back, D and V take the
// dot and tie tools and then swap Insert and Delete by Group, C swaps
// Insert and Change, Z takes the cluster and gives the note back, and Esc
// leaves every tool in Insert mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <string>

#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "editor/score_editor.h"
#include "support/demo_scores.h"
#include "tests/app/choose_tool.h"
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

// The number keys choose by the key pressed, not by the character the
// layout gives it: the events below are what German, UK, French (AZERTY)
// and US layouts send under X11 (scan code = Linux key code + 8).
TEST_F(ToolKeysTest, NumberKeysChooseTheSameToolOnEveryKeyboardLayout)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "layouts.vav");
  ASSERT_NE(view, nullptr);
  const struct {
    const char* name;
    Qt::Key key;
    bool shift;
    quint32 scanCode;
    const char* text;
    int tool;
  } cases[] = {
      {"German Shift+2", Qt::Key_QuoteDbl, true, 11, "\"", 16424},    // Rest 1/2
      {"German Shift+3", Qt::Key_paragraph, true, 12, "\u00a7", 16425},  // Rest 1/4
      {"UK Shift+3", Qt::Key_sterling, true, 12, "\u00a3", 16425},
      {"US Shift+2", Qt::Key_At, true, 11, "@", 16424},
      {"AZERTY 1", Qt::Key_Ampersand, false, 10, "&", 16401},  // Note 1/1
      {"AZERTY 7", Qt::Key_Egrave, false, 16, "\u00e8", 16407},  // Note 1/64
      {"AZERTY Shift+1", Qt::Key_1, true, 10, "1", 16423},  // Rest 1/1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolPalette() = CToolPalette();
    view->setFocus();
    const Qt::KeyboardModifiers modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
    if (c.shift)
      QTest::keyPress(view, Qt::Key_Shift);
    QKeyEvent press(QEvent::KeyPress, c.key, modifiers, c.scanCode, 0, c.shift ? 1 : 0, QString::fromUtf8(c.text));
    QKeyEvent release(QEvent::KeyRelease, c.key, modifiers, c.scanCode, 0, c.shift ? 1 : 0,
                      QString::fromUtf8(c.text));
    QApplication::sendEvent(view, &press);
    QApplication::sendEvent(view, &release);
    QApplication::processEvents();
    if (c.shift)
      QTest::keyRelease(view, Qt::Key_Shift);
    QApplication::processEvents();
    EXPECT_EQ(ToolPalette().GetCurrentTool(), c.tool);
  }
}

// The pointer shows the tool: its note value, its beam, the way its stem
// will point where the mouse is, and the mode (Insert, Change, Shift-change,
// Select, Paste).
TEST_F(ToolKeysTest, ThePointerShowsTheToolItsModeAndItsStem)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "cursors.vav");
  ASSERT_NE(view, nullptr);
  auto route = [](int command) {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  };
  auto picture = [&](const char* name) {
    const QCursor cursor = view->viewport()->cursor();
    const QImage image = cursor.pixmap().toImage();
    image.save(QString("%1/cursor-%2.png").arg(KV_BUILD_DIR).arg(name));
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << name;
    EXPECT_FALSE(image.isNull()) << name;
    return image;
  };
  RECT staff{};
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), 3, 0, 0, 0, 0, 0, false));
    ASSERT_TRUE(view->Document().Editor()->GetStaffRect(3, &staff));
  }
  const int x = (staff.left + staff.right) / 2;
  const QPoint low = ShowPagePoint(*view, x, staff.bottom - 2);
  const QPoint high = low - QPoint(0, staff.bottom - staff.top - 4);

  route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  QTest::mouseMove(view->viewport(), low);
  const QImage quarterUp = picture("quarter-up");
  QTest::mouseMove(view->viewport(), high);
  const QImage quarterDown = picture("quarter-down");
  EXPECT_NE(quarterUp, quarterDown);
  route(16404);  // Note 1/8
  const QImage eighth = picture("eighth-down");
  EXPECT_NE(eighth, quarterDown);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_A);  // the right beam
  QApplication::processEvents();
  ASSERT_EQ(ToolPalette().FindSelectedTool(kRightBeamTool, kLeftBeamTool), kRightBeamTool);
  const QImage beamed = picture("eighth-beamed");
  EXPECT_NE(beamed, eighth);
  route(32835);  // Change
  const QImage change = picture("eighth-change");
  EXPECT_NE(change, beamed);
  QTest::keyPress(view, Qt::Key_Shift);
  const QImage shift = picture("shift-change");
  QTest::keyRelease(view, Qt::Key_Shift);
  EXPECT_NE(shift, change);
  route(CEMFView::kSelectModeCommand);
  const QImage select = picture("select");
  EXPECT_NE(select, shift);
}

}  // namespace
