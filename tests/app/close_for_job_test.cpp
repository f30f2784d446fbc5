// Recognize and Acquire close the open scores after the warning, while an
// image window is active, and go on to their own dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/program_services.h"
#include "app/recognition_options_dlg.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/score_view_posting.h"
#include "imaging_ui/image_view.h"
#include "imaging_ui/scan_dialog.h"
#include "support/demo_scores.h"
#include "support/sane_test_config.h"
#include "tests/app/app_test_files.h"
#include "tests/app/manual_playback.h"
#include "tests/app/score_window_fixture.h"

namespace {

class CloseForJobTest : public apptest::ScoreWindowFixture {
 protected:
  CloseForJobTest() { platform.scanner = true; }

  // A playing score window, then a page image window in front of it.
  void OpenScoreAndPage()
  {
    ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "open.vav"), nullptr);
    // It plays: its window takes the highlights of its notes.
    Command(CEMFView::kPlayPauseCommand)->trigger();
    playback.RunTo(300);
    const auto page = scratch / "page.tif";
    apptest::WriteBarTiff(page, 1);
    scoreApp->OpenDocumentFile(QString::fromStdString(page.string()));
    QApplication::processEvents();
    ASSERT_EQ(frame->findChildren<CImageView*>().size(), 1u);
    ASSERT_EQ(scoreApp->CountDocuments(1), 1);
  }

  // Runs the command, answers OK to the warning and cancels the dialog that
  // follows it; whether that dialog (of type T) opened.
  template <typename T>
  bool RunAndCancelItsDialog(int command)
  {
    bool shown = false;
    apptest::AnswerNextBox(0);
    apptest::WhenModal<T>([&shown](T* dialog) {
      shown = true;
      QApplication::processEvents();
      dialog->reject();
    });
    // Chosen from the running program's event loop, as a menu command is:
    // the closed score's window is deleted only when the command returns.
    QAction* action = Command(command);
    QEventLoop program;
    QTimer::singleShot(0, [action, &program] {
      action->trigger();
      program.quit();
    });
    program.exec();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return shown;
  }

  kvtest::SaneTestConfig sane{"test"};
  // The program's services and play side: the score's mirror posts its
  // highlights to the score window.
  ProgramServices services;
  apptest::ManualPlayback playback;
  ScoreViewPosting posting;
};

TEST_F(CloseForJobTest, RecognizeWithAScoreOpenClosesItAndAsksForTheOptions)
{
  OpenScoreAndPage();
  EXPECT_TRUE(RunAndCancelItsDialog<CRecognitionOptionsDlg>(32863));
  EXPECT_EQ(scoreApp->CountDocuments(1), 0);
  EXPECT_TRUE(frame->findChildren<CEMFView*>().empty());
  EXPECT_EQ(frame->findChildren<CImageView*>().size(), 1u);
}

TEST_F(CloseForJobTest, AcquireWithAScoreOpenClosesItAndShowsTheScanDialog)
{
  OpenScoreAndPage();
  EXPECT_TRUE(RunAndCancelItsDialog<CScanDlg>(32867));
  EXPECT_EQ(scoreApp->CountDocuments(1), 0);
  EXPECT_TRUE(frame->findChildren<CEMFView*>().empty());
}

}  // namespace
