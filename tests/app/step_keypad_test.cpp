// The hot-spot control and the step-time keypad: spots are hit with their
// right and bottom edges excluded, a click is a press and release on one
// spot, hovering raises a frame; Playback > Step Time Keyboard shows the
// keypad and its keys play on the score window as the numeric keypad's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>

#include "app/floating_tool_window.h"
#include "app/hot_spot_dlg.h"
#include "app/program_services.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kStepKeyboardCommand = 33703;

void MoveTo(QWidget* widget, QPoint at, Qt::MouseButtons buttons)
{
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

class StepKeypadTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override
  {
    CFloatingToolWindow::Get().SetStepKeypadVisible(false);
    ToolPalette() = CToolPalette();
  }
  ProgramServices services;
};

TEST_F(StepKeypadTest, SpotsExcludeTheirRightAndBottomEdges)
{
  CStepKeypadDlg keypad;
  const CHotSpotStatic& spots = *keypad.HotSpots();
  ASSERT_EQ(spots.Spots().size(), 20u);
  struct Case {
    int x, y;
    int command;  // 0: no spot
  };
  const Case cases[] = {
      {150, 14, 310}, {198, 48, 310}, {199, 20, 0},   {200, 20, 311}, {120, 99, 0},  {120, 101, 320},
      {260, 124, 0},  {260, 126, 325}, {60, 60, 325}, {60, 160, 327}, {260, 60, 327}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    const int hit = spots.HitTest(c.x, c.y);
    EXPECT_EQ(hit < 0 ? 0 : spots.Spots()[size_t(hit)].command, c.command) << c.x << "," << c.y;
  }
}

TEST_F(StepKeypadTest, AClickIsAPressAndReleaseOnOneSpotAndHoverRaisesAFrame)
{
  CStepKeypadDlg keypad;
  keypad.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&keypad));
  CHotSpotStatic* spots = keypad.HotSpots();
  QSignalSpy clicked(spots, &CHotSpotStatic::HotSpotClicked);
  const QPoint five(170, 120), six(220, 120), outside(50, 220);

  // Off the spot before the release: nothing is sent.
  QTest::mousePress(spots, Qt::LeftButton, Qt::NoModifier, five);
  EXPECT_TRUE(spots->PressedInside());
  MoveTo(spots, six, Qt::LeftButton);
  EXPECT_FALSE(spots->PressedInside());
  QTest::mouseRelease(spots, Qt::LeftButton, Qt::NoModifier, outside);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(spots->PressedIndex(), -1);

  // Back onto it before the release: sunken again, and the click is sent.
  QTest::mousePress(spots, Qt::LeftButton, Qt::NoModifier, five);
  MoveTo(spots, outside, Qt::LeftButton);
  MoveTo(spots, five, Qt::LeftButton);
  EXPECT_TRUE(spots->PressedInside());
  spots->grab().save("/tmp/step_keypad_pressed.png");
  QTest::mouseRelease(spots, Qt::LeftButton, Qt::NoModifier, five);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.front().front().toInt(), 321);

  // Enter sends what the upper Right arrow sends.
  QTest::mouseClick(spots, Qt::LeftButton, Qt::NoModifier, QPoint(270, 200));
  ASSERT_EQ(clicked.count(), 2);
  EXPECT_EQ(clicked.back().front().toInt(), 325);

  MoveTo(spots, six, Qt::NoButton);
  EXPECT_EQ(spots->HoverIndex(), spots->HitTest(six.x(), six.y()));
  const QImage raised = spots->grab().toImage();
  raised.save("/tmp/step_keypad_hover.png");
  EXPECT_EQ(raised.pixelColor(200, 101), QColor(Qt::white));  // the raised frame's top-left corner
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(spots, &leave);
  EXPECT_EQ(spots->HoverIndex(), -1);
}

TEST_F(StepKeypadTest, TheKeyboardCommandShowsTheKeypadWhoseKeysPickNoteToolsInTheScore)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "keypad.vav");
  ASSERT_NE(view, nullptr);
  app::AppSettings().SetFlag(app::app_flags::kShowFloatingToolWindow, false);
  QAction* command = Command(kStepKeyboardCommand);
  ASSERT_NE(command, nullptr);
  command->trigger();
  QApplication::processEvents();
  CStepKeypadDlg* keypad = CFloatingToolWindow::Get().Keypad();
  ASSERT_NE(keypad, nullptr);
  EXPECT_TRUE(keypad->isVisible());
  EXPECT_TRUE(Command(kStepKeyboardCommand)->isChecked());
  EXPECT_EQ(keypad->windowTitle(), "Step Time Recording Keyboard");
  keypad->grab().save("/tmp/step_keypad.png");

  // Clicking keypad 5 picks the sixteenth note, as the keypad's 5 does.
  QTest::mouseClick(keypad->HotSpots(), Qt::LeftButton, Qt::NoModifier, QPoint(170, 120));
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16405);
  // A keypad key typed on the keypad window goes the same way.
  QTest::keyClick(keypad, Qt::Key_3, Qt::KeypadModifier);
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16403);

  // The arrows, Enter and + move the step position: the score does not
  // scroll.
  view->SetZoomIndex(11);
  QApplication::processEvents();
  QScrollBar* across = view->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 100);
  across->setValue(across->maximum() / 2);
  const int scrolled = across->value();
  for (const QPoint spot : {QPoint(22, 66), QPoint(72, 66), QPoint(274, 180), QPoint(22, 165), QPoint(72, 165),
                            QPoint(274, 87)}) {
    QTest::mouseClick(keypad->HotSpots(), Qt::LeftButton, Qt::NoModifier, spot);
    QApplication::processEvents();
    EXPECT_EQ(across->value(), scrolled) << spot.x() << "," << spot.y();
  }

  // "Do not display" ticked: hiding the keypad clears its option.
  keypad->DontShowBox()->setChecked(true);
  Command(kStepKeyboardCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(CFloatingToolWindow::Get().Keypad(), nullptr);
  EXPECT_FALSE(app::AppSettings().Flag(app::app_flags::kShowFloatingToolWindow));
  // Without the keypad a click has nowhere to go.
  EXPECT_FALSE(TranslateAppCommand(321));
}

// Keys typed on the keypad's own controls reach step entry and the score
// first: Space does not tick the check box, Right does not move the focus
// and Enter does not close the keypad.
TEST_F(StepKeypadTest, KeysTypedOnTheKeypadsControlsGoToTheScoreFirst)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "controls.vav");
  ASSERT_NE(view, nullptr);
  app::AppSettings().SetFlag(app::app_flags::kShowFloatingToolWindow, false);
  Command(kStepKeyboardCommand)->trigger();
  QApplication::processEvents();
  CStepKeypadDlg* keypad = CFloatingToolWindow::Get().Keypad();
  ASSERT_NE(keypad, nullptr);
  keypad->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(keypad));
  for (QWidget* control : std::initializer_list<QWidget*>{keypad->DontShowBox(), keypad->findChild<QPushButton*>()}) {
    SCOPED_TRACE(control->metaObject()->className());
    control->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), control);
    QTest::mouseClick(keypad->HotSpots(), Qt::LeftButton, Qt::NoModifier, QPoint(170, 120));  // 5
    QApplication::processEvents();
    ASSERT_EQ(ToolPalette().GetCurrentTool(), 16405);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::KeypadModifier);
    QApplication::processEvents();
    EXPECT_EQ(ToolPalette().GetCurrentTool(), 16403);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Return, Qt::Key_Enter})
      QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_FALSE(keypad->DontShowBox()->isChecked());
    EXPECT_TRUE(keypad->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), control);
  }
}

}  // namespace
