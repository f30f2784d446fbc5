// The custom message box: results per layout, caller labels, the check box
// of the once-only warnings, Escape, and the layout from the text.
#include "app/custom_msg_box.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/app_test_support.h"
#include "app/settings_blocks.h"
#include "platform/qt/dialog_exchange.h"

namespace {

// Settings are shared by the whole process, so they are reset on both sides of each test; a flag
// changed by one test must not decide what another one sees.
class CustomMsgBoxTest : public testing::Test {
 protected:
  CustomMsgBoxTest() { app::Settings().Reset(); }
  ~CustomMsgBoxTest() override { app::Settings().Reset(); }
};

// Runs box, pressing button index once it shows; returns the result.
int Press(CCustomMsgBox& box, int button)
{
  // exec() blocks until the box closes, so the click has to be queued first; it fires from the
  // event loop that exec() runs, when the box is already up.
  QTimer::singleShot(0, [&box, button] { box.Button(button)->click(); });
  return box.exec();
}

TEST_F(CustomMsgBoxTest, EachLayoutGivesTheResultsOfItsButtons)
{
  // Array positions are button indices, and a result of 0 marks a button the layout lacks.
  // kLayoutRetryCancel, for example, expects 4 from button 0, 2 from button 1 and button 2 hidden.
  const struct {
    uint32_t layout;
    std::array<int, 3> results;
    std::array<const char*, 3> labels;
  } cases[] = {
      {kLayoutOk, {1, 0, 0}, {"OK", "", ""}},
      {kLayoutOkCancel, {1, 2, 0}, {"OK", "Cancel", ""}},
      {kLayoutAbortRetryIgnore, {3, 4, 5}, {"Abort", "Retry", "Ignore"}},
      {kLayoutYesNoCancel, {6, 7, 2}, {"Yes", "No", "Cancel"}},
      {kLayoutYesNo, {6, 7, 0}, {"Yes", "No", ""}},
      {kLayoutRetryCancel, {4, 2, 0}, {"Retry", "Cancel", ""}},
  };
  for (const auto& c : cases) {
    for (int button = 0; button < 3; ++button) {
      if (!c.results[size_t(button)])
        continue;
      SCOPED_TRACE(testing::Message() << "layout " << c.layout << " button " << button);
      CCustomMsgBox box;
      box.Prepare("Caption", "Text", "Check", c.layout, true, 0);
      // Must be queued ahead of the click in Press: once the box has closed, isVisible() is false
      // for every button.
      QTimer::singleShot(0, [&] {
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(box.Button(i)->isVisible(), c.results[size_t(i)] != 0);
          if (c.results[size_t(i)]) {
            EXPECT_EQ(box.Button(i)->text(), QString(c.labels[size_t(i)]));
          }
        }
      });
      EXPECT_EQ(Press(box, button), c.results[size_t(button)]);
    }
  }
  // No click is queued here, so exec() has to return by itself when Prepare was never called.
  CCustomMsgBox unprepared;
  EXPECT_EQ(unprepared.exec(), -1);
}

TEST_F(CustomMsgBoxTest, CallerLabelsResetAndIgnoreGiveSixAndSeven)
{
  for (int button : {0, 1}) {
    // ShowById makes its own box, so the callback can reach it only as the active modal widget.
    QTimer::singleShot(0, [button] {
      auto* box = qobject_cast<CCustomMsgBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->Button(0)->text(), QString("Reset"));
      EXPECT_EQ(box->Button(1)->text(), QString("Ignore"));
      // Without a check label the check box is hidden but still exists as a child.
      EXPECT_FALSE(box->findChild<QCheckBox*>()->isVisible());
      box->Button(button)->click();
    });
    EXPECT_EQ(CCustomMsgBox::ShowById(57344, "This music should be scanned at 230 dpi.", 24748, 24600),
              button == 0 ? kIdYes : kIdNo);
  }
}

TEST_F(CustomMsgBoxTest, EscapeActsAsTheSecondButtonExceptWithOneButton)
{
  // Three buttons tell the second one apart from the one labelled Cancel: Escape must give No (7),
  // not Cancel (2).
  CCustomMsgBox box;
  box.Prepare("C", "T", "", kLayoutYesNoCancel, false, 0);
  QTimer::singleShot(0, [&] { QTest::keyClick(&box, Qt::Key_Escape); });
  EXPECT_EQ(box.exec(), kIdNo);

  CCustomMsgBox single;
  single.Prepare("C", "T", "", kLayoutOk, false, 0);
  bool stillOpen = false;
  QTimer::singleShot(0, [&] {
    QTest::keyClick(&single, Qt::Key_Escape);
    // Read before the click, because kIdOk alone would not show whether Escape was ignored or had
    // pressed the only button.
    stillOpen = single.isVisible();
    single.Button(0)->click();
  });
  EXPECT_EQ(single.exec(), kIdOk);
  EXPECT_TRUE(stillOpen);
}

TEST_F(CustomMsgBoxTest, TheBoxIsAsHighAsItsLinesAndALongLabelWidensItsButton)
{
  CCustomMsgBox one;
  one.Prepare("C", "one line", "", kLayoutOk, false, 0);
  CCustomMsgBox four;
  four.Prepare("C", "one\ntwo\nthree\nfour", "", kLayoutOk, false, 0);
  int heights[2] = {0, 0};
  // The height is taken while the box is open, and only then does the click end exec().
  QTimer::singleShot(0, [&] { heights[0] = one.height(), one.Button(0)->click(); });
  one.exec();
  QTimer::singleShot(0, [&] {
    heights[1] = four.height();
    auto* text = static_cast<QLabel*>(kv::ControlById(&four, CCustomMsgBox::kTextControl));
    auto* icon = static_cast<QLabel*>(kv::ControlById(&four, CCustomMsgBox::kIconControl));
    EXPECT_EQ(text->height(), 4 * four.fontMetrics().height());
    // The icon is centred against the taller text.
    EXPECT_NEAR(icon->geometry().center().y(), text->geometry().center().y(), 2);
    four.Button(0)->click();
  });
  four.exec();
  EXPECT_GT(heights[1], heights[0]);

  CCustomMsgBox wide;
  // The first label has 17 characters, one more than a button keeps, so its last letter is
  // dropped.
  wide.Prepare("C", "T", "", kLayoutOkCancel, false, 0, {"A very long label", "No", {}});
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(wide.Button(0)->text(), QString("A very long labe"));  // 16 characters
    EXPECT_GT(wide.Button(0)->width(), wide.Button(1)->width());
    // The widened button must push its neighbour along, not overlap it.
    EXPECT_LT(wide.Button(0)->geometry().right(), wide.Button(1)->geometry().left());
    wide.Button(1)->click();
  });
  EXPECT_EQ(wide.exec(), kIdCancel);
}

TEST_F(CustomMsgBoxTest, AWarningTickedOffIsNotShownAgain)
{
  app::AppSettings().SetFlags(app::app_flags::kWarnCloseDocuments);
  QString shown;
  apptest::AnswerNextBox(1, true, &shown);  // Cancel, ticked
  // The tick counts even when the answer is Cancel: the flag is cleared either way.
  EXPECT_EQ(ShowWarningOnce(28, "MIDI"), kIdCancel);
  EXPECT_EQ(shown, QString("This will close all MIDI document windows.\nDo you want to continue ?"));
  EXPECT_FALSE(app::AppSettings().Flag(app::app_flags::kWarnCloseDocuments));
  // With the flag off the call returns kIdOk at once, whatever was answered before; a box shown
  // here would find no queued answer.
  EXPECT_EQ(ShowWarningOnce(28, "MIDI"), kIdOk);  // nothing shown

  // The ticked answer cleared the flag, so it is set again to show that an unticked one leaves it
  // alone.
  app::AppSettings().SetFlags(app::app_flags::kWarnCloseDocuments);
  apptest::AnswerNextBox(0, false);
  EXPECT_EQ(ShowWarningOnce(27, "MIDI"), kIdOk);
  EXPECT_TRUE(app::AppSettings().Flag(app::app_flags::kWarnCloseDocuments));
}

}  // namespace
