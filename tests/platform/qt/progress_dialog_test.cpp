/*
 * Drives the free progress functions against a real Qt window and checks the box they open. Each
 * test starts with a shown main window holding a widget that counts input, and with a scope object
 * that has been handed the display. Tests then nest BeginProgress and EndProgress, inspect the
 * shared ProgressWindow through display.Dialog(), and send events to widgets to see which get
 * through. The calls return 1 while the work may go on and 0 once Cancel was pressed, and each
 * successful begin is matched by an end even after a cancel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <filesystem>

#include "platform/qt/progress_dialog.h"
#include "support/test_paths.h"

namespace kv {
namespace {

// Counts only events that reach its handlers, so input stopped on the way leaves the numbers
// alone. Neither handler calls the base class, which would ignore the event and let it travel on
// to the parent.
struct InputCounter : QWidget {
  int presses = 0;
  int keys = 0;
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class ProgressDialogTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A text of its own, so that the tests can tell the progress text, and the "Ready" that
    // follows the work, from what stood here before.
    window.statusBar()->showMessage("Working");
    // The window takes ownership of the widget and deletes it, so the raw pointer needs no delete.
    window.setCentralWidget(other);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
  }

  QMainWindow window;
  InputCounter* other = new InputCounter;
  ProgressDialog display;
  // Declared last and so destroyed first: the scope refers to display, which must still exist when
  // the scope ends.
  ScopedProgressDisplay scope{display};
};

TEST_F(ProgressDialogTest, NestedOperationsShareTheDialogAndInputReachesOnlyIt)
{
  ASSERT_EQ(BeginProgress("Recognizing page 1", true), 1);
  ProgressWindow* dialog = display.Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  // The box is not modal, so the blocking checked further down cannot come from Qt's own modality.
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(dialog->CancelButton()->isVisible());
  EXPECT_FALSE(dialog->Icon()->isVisible());
  EXPECT_EQ(dialog->Text()->text(), "Recognizing page 1");
  EXPECT_EQ(window.statusBar()->currentMessage(), "Recognizing page 1");
  EXPECT_EQ(SetProgressPos(400), 1);
  EXPECT_EQ(dialog->Bar()->maximum(), 1000);
  EXPECT_EQ(dialog->Bar()->value(), 400);
  QImage shot = dialog->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((std::filesystem::path(KV_BUILD_DIR) / "progress-dialog.png").string()));

  // The nested begin keeps the same window but rewinds the bar, from 400 to 0.
  ASSERT_EQ(BeginProgress("Finding staves", true), 1);
  EXPECT_EQ(display.Dialog(), dialog);
  EXPECT_EQ(dialog->Bar()->value(), 0);

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(other, &press);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(other, &key);
  EXPECT_EQ(other->presses, 0);
  EXPECT_EQ(other->keys, 0);

  // Two begins are open: this end leaves one, so the window stays, and the next leaves none and
  // closes it.
  EXPECT_EQ(EndProgress(), 1);
  EXPECT_EQ(display.Dialog(), dialog);
  EXPECT_EQ(dialog->Text()->text(), "Finding staves");  // the outer text is not restored
  EXPECT_EQ(EndProgress(), 1);
  EXPECT_EQ(display.Dialog(), nullptr);
  EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
  // The same event that was swallowed before now raises the count from 0 to 1, which shows that
  // the earlier zeros came from the blocking and not from a bad event.
  QApplication::sendEvent(other, &press);
  EXPECT_EQ(other->presses, 1);
}

// A question the work asks opens after the dialog: it takes mouse and keys,
// while the windows open before stay deaf.
TEST_F(ProgressDialogTest, AWindowOpenedDuringTheWorkTakesInput)
{
  ASSERT_EQ(BeginProgress("Recognizing page 1", true), 1);
  InputCounter question;
  question.resize(100, 50);
  question.show();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  for (QWidget* target : {static_cast<QWidget*>(&question), static_cast<QWidget*>(other)}) {
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &key);
  }
  EXPECT_EQ(question.presses, 1);
  EXPECT_EQ(question.keys, 1);
  EXPECT_EQ(other->presses, 0);
  EXPECT_EQ(other->keys, 0);
  EXPECT_EQ(EndProgress(), 1);
}

// The box opens before its text is known: a long text set afterwards makes
// it grow, so that every line and the Cancel button below them show.
TEST_F(ProgressDialogTest, ALongerTextGrowsTheBoxToHoldItAndCancel)
{
  ASSERT_EQ(BeginProgress("Recognizing", true), 1);
  ProgressWindow* dialog = display.Dialog();
  ASSERT_NE(dialog, nullptr);
  const std::string text = "Recognizing page 1 of /home/user/Music/Scans/" + std::string(40, 'x') +
                           "/a-rather-long-folder-name/and-an-even-longer-file-name-for-the-page.tif";
  ASSERT_EQ(SetProgressText(text.c_str()), 1);
  // Lets the layout and resize events that the new text posted run before anything is measured.
  QApplication::processEvents();
  EXPECT_GE(dialog->height(), dialog->heightForWidth(dialog->width()));
  // The button's rectangle is mapped into the dialog's coordinates, so that it can be compared
  // with the dialog's own rectangle whatever widget holds the button.
  const QRect cancel(dialog->CancelButton()->mapTo(dialog, QPoint(0, 0)), dialog->CancelButton()->size());
  EXPECT_TRUE(dialog->rect().contains(cancel)) << cancel.bottom() << " in " << dialog->height();
  const QLabel* label = dialog->Text();
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  dialog->grab().save(
      QString::fromStdString((std::filesystem::path(KV_BUILD_DIR) / "progress-dialog-long.png").string()));
  EXPECT_EQ(EndProgress(), 1);
}

// A dialog that has just closed is no owner for the box: deleting it while
// the work runs leaves the box, and the work, going.
TEST_F(ProgressDialogTest, TheBoxOutlivesADialogThatClosedBeforeTheWork)
{
  auto* chooser = new QDialog(&window);
  chooser->show();
  chooser->hide();  // its exec has returned; it is still the active window here
  QApplication::setActiveWindow(chooser);
  ASSERT_EQ(QApplication::activeWindow(), chooser);
  ASSERT_EQ(BeginProgress("Recognizing page 1", true), 1);
  ProgressWindow* dialog = display.Dialog();
  ASSERT_NE(dialog, nullptr);
  // Qt deletes children along with their parent, so a box parented to the chooser would vanish at
  // the delete below.
  EXPECT_EQ(dialog->parentWidget(), &window);
  delete chooser;
  EXPECT_EQ(display.Dialog(), dialog);
  EXPECT_EQ(StepProgress(), 1);
  EXPECT_EQ(BeginProgress("Finding staves", true), 1);
  EXPECT_EQ(EndProgress(), 1);
  EXPECT_EQ(EndProgress(), 1);
}

// Cancels two levels deep: the step after the click returns 0 and the window is gone, and both
// pending ends still run, each returning 0.
TEST_F(ProgressDialogTest, PressingCancelStopsTheWorkAndClosesTheDialog)
{
  ASSERT_EQ(BeginProgress("Converting", true), 1);
  ASSERT_EQ(BeginProgress("Track 1", true), 1);
  EXPECT_EQ(StepProgress(), 1);
  QTest::mouseClick(display.Dialog()->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(StepProgress(), 0);
  EXPECT_EQ(display.Dialog(), nullptr);
  EXPECT_EQ(SetProgressText("Track 2"), 0);
  EXPECT_EQ(EndProgress(), 0);
  EXPECT_EQ(EndProgress(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProgressDialogTest, WorkThatCannotBeCancelledShowsTheIconAndNeverPumps)
{
  // The cast picks the numeric form of the call, as a bare 0 would also convert to a null text
  // pointer. Number 0 gives the general waiting text expected below.
  ASSERT_EQ(BeginProgress(uint32_t(0), false), 1);
  ProgressWindow* dialog = display.Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->CancelButton()->isVisible());
  EXPECT_TRUE(dialog->Icon()->isVisible());
  EXPECT_EQ(dialog->Text()->text(), "Time consuming operation, please wait...");
  QImage shot = dialog->grab().toImage();
  shot.save(
      QString::fromStdString((std::filesystem::path(KV_BUILD_DIR) / "progress-dialog-icon.png").string()));
  dialog->reject();  // not reachable by the user; would be seen only by a pump
  EXPECT_EQ(StepProgress(), 1);
  EXPECT_EQ(EndProgress(), 1);
}

}  // namespace
}  // namespace kv
