// Edit > Error Check on a score window: the dialog stops at the first
// over-full measure of a built score with its number, voice and message,
// tints that measure, goes on to the next finding after Ignore, and closes
// with "Error check has been finished." at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/error_check_dlg.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "editor/score_editor.h"
#include "tests/app/score_window_fixture.h"

namespace {

// One 3/4 staff: good | over-full | good | under-full | good.
kvtest::ScoreBuilder RhythmScore()
{
  kvtest::ScoreBuilder b;
  b.Part().Page().System().Staff();
  int x = 200;
  const auto add = [&](const char* tag, int length, std::initializer_list<uint8_t> kind) {
    b.Record(tag, length, x, kind);
    x += 40;
  };
  const auto barline = [&](int n) { add("barl", 32, {0, 0, 0, 0, uint8_t(n), 0}); };
  const auto note = [&](int value, int dots) {
    add("vrte", 24, {1});
    add("stem", 28, {uint8_t(value), uint8_t(dots), 0x10, 0});
    add("not~", 18, {});
  };
  barline(1);
  add("tmsg", 24, {0, 0, 3, 4});
  note(3, 1);  // dotted half
  barline(2);
  note(2, 0);  // a whole note in 3/4
  barline(3);
  note(3, 1);
  barline(4);
  note(3, 0);  // a half note
  barline(5);
  note(3, 1);
  barline(6);
  return b;
}

class ErrorCheckDlgTest : public apptest::ScoreWindowFixture {
 protected:
  ~ErrorCheckDlgTest() override { EndErrorCheck(false); }
};

TEST_F(ErrorCheckDlgTest, StopsAtEachFindingGoesOnAfterIgnoreAndClosesAtTheEnd)
{
  CEMFView* view = OpenScore(RhythmScore(), "rhythm.vav");
  ASSERT_NE(view, nullptr);
  QAction* command = Command(CEMFView::kErrorCheckCommand);
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());
  command->trigger();
  QApplication::processEvents();

  CErrorCheckDlg* dialog = ErrorCheckDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->MeasureText(), "2");
  EXPECT_EQ(dialog->VoicesText(), "1");
  EXPECT_TRUE(dialog->MessageText().startsWith("One or more voicelines exceed"));
  EXPECT_EQ(dialog->ResumeButton()->text(), "Ignore");
  const CErrorMarker& marker = view->Document().Editor()->m_ErrorMarker;
  EXPECT_TRUE(marker.m_bVisible);
  EXPECT_LT(marker.m_rcMarker.left, marker.m_rcMarker.right);
  view->grab().save("/tmp/error_check_marker.png");
  EXPECT_TRUE(questions.shown.empty());

  // Starting again only brings the dialog to the front.
  command->trigger();
  EXPECT_EQ(ErrorCheckDialog(), dialog);
  EXPECT_EQ(dialog->MeasureText(), "2");

  QTest::mouseClick(dialog->ResumeButton(), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(ErrorCheckDialog(), dialog);
  EXPECT_EQ(dialog->MeasureText(), "4");
  EXPECT_TRUE(dialog->MessageText().startsWith("Incomplete measure"));

  QTest::mouseClick(dialog->ResumeButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(ErrorCheckDialog(), nullptr);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Error check has been finished.");
  EXPECT_FALSE(marker.m_bVisible);
  EXPECT_EQ(marker.m_nMeasure, 1);
}

TEST_F(ErrorCheckDlgTest, QuitCheckClosesWithoutAMessageAndAScoreWithoutFindingsGetsOnlyTheMessage)
{
  CEMFView* view = OpenScore(RhythmScore(), "rhythm.vav");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(StartErrorCheck());
  ASSERT_NE(ErrorCheckDialog(), nullptr);
  QTest::mouseClick(ErrorCheckDialog()->QuitButton(), Qt::LeftButton);
  EXPECT_EQ(ErrorCheckDialog(), nullptr);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_FALSE(view->Document().Editor()->m_ErrorMarker.m_bVisible);

  kvtest::ScoreBuilder clean;
  clean.Part().Page().System().Staff().Record("vrte", 24, 200, {1}).Record("stem", 28, 220, {2, 0, 0x10, 0});
  ASSERT_NE(OpenScore(std::move(clean), "clean.vav"), nullptr);
  ASSERT_TRUE(StartErrorCheck());
  EXPECT_EQ(ErrorCheckDialog(), nullptr);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Error check has been finished.");
}

}  // namespace
