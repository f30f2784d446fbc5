// The Drum Set dialog's map: links are made only between a position and a
// sound, removed with the right button, sounded with Shift, and an
// incomplete set is finished only when the user says so.
#include "midi_ui/drum_set_dlg.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "midi/name_sets.h"
#include "support/recording_questions.h"

namespace {

// Position i gets first + i, so Keys(35) puts 35 at position 0 and 40 at position 5.
DrumSetKeys Keys(uint8_t first)
{
  DrumSetKeys keys;
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = uint8_t(first + i);
  return keys;
}

class DrumSetDlgTest : public ::testing::Test {
 protected:
  // The dialog member is constructed before this body runs, so the default names are rebuilt only
  // once it exists.
  DrumSetDlgTest() : dialog(Keys(35), Keys(50)) { BuildDefaultInstrumentNames(); }

  void Drag(QPoint from, QPoint to)
  {
    QTest::mousePress(map(), Qt::LeftButton, {}, from);
    QTest::mouseMove(map(), to);
    QTest::mouseRelease(map(), Qt::LeftButton, {}, to);
  }
  CDrumMapCtrl* map() { return dialog.map(); }
  QPoint PositionAt(int i) { return map()->Positions()[size_t(i)].rect.center(); }
  QPoint LabelAt(int key) { return map()->LabelOf(key)->rect.center(); }

  // Declared before the dialog, so the recorder is already there when the dialog is built and
  // outlives it.
  kvtest::QuestionsRecorder questions;
  CDrumSetDlg dialog;
};

TEST_F(DrumSetDlgTest, OnlyAPositionAndASoundMakeALinkInEitherDirection)
{
  Drag(LabelAt(81), PositionAt(3));
  EXPECT_EQ(map()->GetDrumSet()[3], 81);
  Drag(PositionAt(4), LabelAt(60));
  EXPECT_EQ(map()->GetDrumSet()[4], 60);
  // Taken after both valid links, so the two drags that follow, sound to sound and position to
  // position, must leave even those links as they are.
  const DrumSetKeys before = map()->GetDrumSet();
  Drag(LabelAt(40), LabelAt(70));
  Drag(PositionAt(5), PositionAt(9));
  EXPECT_EQ(map()->GetDrumSet(), before);
}

TEST_F(DrumSetDlgTest, AnUnlinkedPositionAsksBeforeOkAndDefaultRestoresOnlyTheDialog)
{
  QTest::mouseClick(map(), Qt::RightButton, {}, PositionAt(0));
  EXPECT_EQ(map()->GetDrumSet()[0], 0);
  EXPECT_FALSE(map()->IsComplete());

  // Used in order: No to the first accept leaves the dialog open, Yes to the second closes it as
  // accepted.
  questions.answers = {kv::MessageAnswer::No, kv::MessageAnswer::Yes};
  dialog.show();
  dialog.accept();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Drum set is not completed.\nDo you want to finish assignment anyway?");
  EXPECT_TRUE(dialog.isVisible());
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  map()->SetDefaults(Keys(50));
  EXPECT_EQ(map()->GetDrumSet(), Keys(50));
  // Still the two questions from the accepts, so restoring the defaults asks nothing.
  EXPECT_EQ(questions.shown.size(), 2u);
}

TEST_F(DrumSetDlgTest, ShiftSoundsEachKeyOnceAsThePointerEntersIt)
{
  std::vector<std::pair<int, bool>> sounded;
  map()->SetSound([&](int key, bool on) { sounded.push_back({key, on}); });
  QTest::mousePress(map(), Qt::LeftButton, Qt::ShiftModifier, LabelAt(40));
  // QTest::mouseMove takes no keyboard modifiers, so the moves are built by hand with Shift and
  // the left button held. This first one stays on key 40 and must add no second sound.
  QMouseEvent move(QEvent::MouseMove, QPointF(LabelAt(40)), map()->mapToGlobal(QPointF(LabelAt(40))),
                   Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(map(), &move);
  QMouseEvent next(QEvent::MouseMove, QPointF(LabelAt(41)), map()->mapToGlobal(QPointF(LabelAt(41))),
                   Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(map(), &next);
  QTest::mouseRelease(map(), Qt::LeftButton, Qt::ShiftModifier, LabelAt(41));
  // Key 40 gets no off call of its own: entering 41 reports only 41 on, and the release ends 41.
  EXPECT_EQ(sounded, (std::vector<std::pair<int, bool>>{{40, true}, {41, true}, {41, false}}));
}

TEST_F(DrumSetDlgTest, StoredKeysAboveOneHundredTwentySevenShowNoLink)
{
  DrumSetKeys keys = Keys(35);
  keys[2] = 200;
  map()->SetUp(keys);
  // A key above 127 reads back as 0, the same value a position has after its link is removed.
  EXPECT_EQ(map()->GetDrumSet()[2], 0);
}

}  // namespace
