// The Repeats dialog: the count starts from the ending's, steps with the
// spin control, refuses counts outside 1 to 10 with the range message, and
// reaches the ending tool through the program's editor services.
#include "app/repeats_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/app_editor_services.h"
#include "platform/qt/dialog_exchange.h"
#include "support/recording_questions.h"

namespace {

QLineEdit* Edit(const QDialog& d)
{
  // The cast gives null if the control is missing or of another type, which the first test asserts
  // against before using it.
  return qobject_cast<QLineEdit*>(kv::ControlById(&d, CRepeatsDlg::IDC_COUNT));
}

QSpinBox* Spin(const QDialog& d)
{
  return qobject_cast<QSpinBox*>(kv::ControlById(&d, CRepeatsDlg::IDC_COUNT_SPIN));
}

QPushButton* Ok(const QDialog& d)
{
  return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

TEST(RepeatsDialog, CountsOutsideOneToTenAreRefusedAndTheSpinStepsTheEdit)
{
  // Collects the range messages, so the refusals below can be counted and read.
  kvtest::QuestionsRecorder questions;
  CRepeatsDlg dialog;
  // Set before show() so that the edit opens with this count.
  dialog.m_nCount = 2;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_NE(Edit(dialog), nullptr);
  ASSERT_NE(Spin(dialog), nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Repeats");
  EXPECT_EQ(Edit(dialog)->text(), "2");
  EXPECT_EQ(Spin(dialog)->minimum(), 1);
  EXPECT_EQ(Spin(dialog)->maximum(), 10);
  dialog.grab().save(QString(KV_BUILD_DIR) + "/repeats-dialog.png");

  // Stepping changes the edit only: m_nCount is still 2 in the loop below, and takes a new value
  // only when OK accepts it.
  Spin(dialog)->stepUp();
  EXPECT_EQ(Edit(dialog)->text(), "3");

  // One count above the range, one below it and one that is no number. Selecting everything first
  // makes the typed text replace the previous entry, and each refusal adds one message, three in
  // all.
  for (const char* bad : {"11", "0", "x"}) {
    Edit(dialog)->selectAll();
    QTest::keyClicks(Edit(dialog), bad);
    Ok(dialog)->click();
    EXPECT_TRUE(dialog.isVisible()) << bad;
    EXPECT_EQ(dialog.m_nCount, 2) << bad;
  }
  ASSERT_EQ(questions.shown.size(), 3u);
  EXPECT_NE(questions.shown[0].text.find("10"), std::string::npos);

  Edit(dialog)->selectAll();
  QTest::keyClicks(Edit(dialog), "7");
  // The link works in both directions: typing in the edit moves the spin control too.
  EXPECT_EQ(Spin(dialog)->value(), 7);
  Ok(dialog)->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_nCount, 7);
}

TEST(RepeatsDialog, TheProgramAsksForARepeatCountThroughTheDialog)
{
  AppEditorServices services;
  // Must be called before AskRepeatCount, which blocks in the modal dialog until this queued
  // callback closes it. The captures are by value because the callback runs after answer has
  // returned.
  auto answer = [](const char* text, bool ok) {
    QTimer::singleShot(0, [text, ok] {
      auto* dialog = qobject_cast<CRepeatsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (!ok) {
        dialog->reject();
        return;
      }
      Edit(*dialog)->setText(text);
      Ok(*dialog)->click();
    });
  };
  answer("4", true);
  EXPECT_EQ(services.AskRepeatCount(3), 4);
  answer("4", false);
  // Cancelling gives no value rather than the 3 passed in, so a caller can tell it from an
  // accepted count.
  EXPECT_EQ(services.AskRepeatCount(3), std::nullopt);
}

}  // namespace
