// Edit > Error Check on a score window: the dialog stops at the first
// over-full measure of a built score with its number, voice and message,
// tints that measure, goes on to the next finding after Ignore, and closes
// with "Error check has been finished." at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/error_check_dlg.h"
#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/staff_stream.h"
#include "score_midi/score_midi_link.h"
#include "tests/app/choose_tool.h"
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
  ~ErrorCheckDlgTest() override
  {
    EndErrorCheck(false);
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  // The services the program installs at start-up, the score-MIDI link
  // with them.
  ProgramServices services;
};

TEST_F(ErrorCheckDlgTest, StopsAtEachFindingGoesOnAfterIgnoreAndClosesAtTheEnd)
{
  CEMFView* view = OpenScore(RhythmScore(), "rhythm.vav");
  ASSERT_NE(view, nullptr);
  QAction* command = Command(CEMFView::kErrorCheckCommand);
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());
  // A note tool armed before the check is put down.
  apptest::ChooseTool(16403);
  ASSERT_NE(ToolPalette().GetCurrentTool(), 0);
  command->trigger();
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 0);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, 0u);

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

// 3/4: voice 2 holds a quarter, then a half beside voice 1's third quarter.
// Its durations add up to the measure, but it ends a quarter past the
// barline, which only the solver sees. The opening barline's anchor lies
// 10 right of its box.
kvtest::ScoreBuilder LateVoiceScore()
{
  kvtest::ScoreBuilder b;
  b.Part().Page().System().Staff();
  // A chord of one stem per voice given: voice 1 above, voice 2 below.
  const auto chord = [&b](int x, std::initializer_list<std::pair<int, int>> stems) {
    b.Record("vrte", 24, x, {uint8_t(stems.size())});
    for (const auto& [value, voice] : stems) {
      b.Record("stem", 28, x, {uint8_t(value), 0, 0x10, uint8_t(voice | chord::kVoiceExplicit)});
      b.AddRecord("not~", 18, x)[chord::kNoteStep] = uint8_t(voice == 0 ? 136 : 128);
    }
  };
  RecordHeadView(b.AddRecord("barl", 32, 200)).SetAnchor(10);
  b.Record("tmsg", 24, 240, {0, 0, 3, 4});
  chord(300, {{4, 0}, {4, 1}});
  chord(500, {{4, 0}});
  chord(700, {{4, 0}, {3, 1}});
  kv::StoreI16LE(b.AddRecord("barl", 32, 900), 20, 2);
  return b;
}

TEST_F(ErrorCheckDlgTest, AVoiceEndingPastTheBarlineIsTooLongThoughItsDurationsAddUp)
{
  CEMFView* view = OpenScore(LateVoiceScore(), "late.vav");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(StartErrorCheck());
  CErrorCheckDlg* dialog = ErrorCheckDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->VoicesText(), "2") << dialog->MessageText().toStdString();
  EXPECT_TRUE(dialog->MessageText().startsWith("One or more voicelines exceed"));
  // The highlight runs from the opening barline's anchor to the closing one.
  const CErrorMarker& marker = view->Document().Editor()->m_ErrorMarker;
  EXPECT_EQ(marker.m_rcMarker.right - marker.m_rcMarker.left, 900 - (200 + 10));
}

}  // namespace
