#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>

#include "app/recognition_options_dlg.h"
#include "app/app_test_support.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_view.h"
#include "imaging_ui/scan_dialog.h"
#include "support/sane_test_config.h"

namespace {

namespace fs = std::filesystem;

QAction* Command(QMainWindow& window, int id)
{
  return kv::FindCommandAction(window.findChildren<QAction*>(), id);
}

// Answers the modal dialogs that open, in turn: each step is given the
// active modal widget and returns false while it is not the one it waits for.
class ModalScript {
 public:
  using Step = std::function<bool(QWidget*)>;
  explicit ModalScript(std::deque<Step> steps) : m_steps(std::move(steps))
  {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && !m_steps.empty() && m_steps.front()(modal))
        m_steps.pop_front();
    });
    m_timer.start();
  }
  bool Done() const { return m_steps.empty(); }

 private:
  std::deque<Step> m_steps;
  QTimer m_timer;
};

template <typename Dialog>
ModalScript::Step Click(int id)
{
  return [id](QWidget* modal) {
    auto* dialog = qobject_cast<Dialog*>(modal);
    if (!dialog)
      return false;
    dialog->grab().save(QString("%1/%2.png").arg(KV_BUILD_DIR, dialog->metaObject()->className()));
    dialog->Button(id)->click();
    return true;
  };
}

ModalScript::Step ScanTwoPages()
{
  return [](QWidget* modal) {
    auto* dialog = qobject_cast<CScanDlg*>(modal);
    if (!dialog || !dialog->isVisible())
      return false;
    dialog->ResolutionBox()->setValue(150);
    dialog->PagesBox()->setValue(2);
    QTimer::singleShot(0, dialog, [dialog] { dialog->ScanPages(); });
    return true;
  };
}

class ScanCommandTest : public apptest::AppFixture {
 protected:
  /// Starts the program and runs Acquire; before runs in between.
  void Acquire(const std::function<void()>& before = {})
  {
    platform.scanner = true;
    Start();
    if (before)
      before();
    QAction* acquire = Command(*frame, 32867);
    ASSERT_NE(acquire, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(acquire->isEnabled());
    acquire->trigger();
  }
  CImageDoc* ShownDocument()
  {
    const auto views = frame->findChildren<CImageView*>();
    return views.size() == 1 ? &views[0]->Document() : nullptr;
  }

  kvtest::SaneTestConfig sane{"test", "test-picture \"Grid\"\n"};
};

TEST_F(ScanCommandTest, ScannedPagesOpenInTheImageEditor)
{
  ModalScript script({ScanTwoPages(), Click<CScanFeedDlg>(CScanFeedDlg::kIdOk),
                      Click<CScanDoneDlg>(CScanDoneDlg::kOpenInEditor)});
  Acquire();
  ASSERT_TRUE(script.Done());
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->PageCount(), 2);
  EXPECT_EQ(document->Page(0).DpiX(), 150);
  EXPECT_TRUE(document->IsModified());
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(ScanCommandTest, SaveAndRecognizeWritesThePagesToTheFileChosen)
{
  const fs::path folder = fs::path(KV_BUILD_DIR) / "scan-command-save";
  fs::remove_all(folder);
  fs::create_directories(folder);
  ModalScript script({ScanTwoPages(), Click<CScanFeedDlg>(CScanFeedDlg::kIdOk),
                      Click<CScanDoneDlg>(CScanDoneDlg::kIdOk), [&](QWidget* modal) {
                        auto* dialog = qobject_cast<QFileDialog*>(modal);
                        if (!dialog)
                          return false;
                        dialog->selectFile(QString::fromStdString((folder / "scanned").string()));
                        QMetaObject::invokeMethod(dialog, "accept");
                        return true;
                      },
                      // The saved pages go on to recognition; its options
                      // are declined here.
                      [&](QWidget* modal) {
                        auto* options = qobject_cast<CRecognitionOptionsDlg*>(modal);
                        if (!options)
                          return false;
                        QMetaObject::invokeMethod(options, "reject");
                        return true;
                      }});
  Acquire();
  ASSERT_TRUE(script.Done());
  const fs::path saved = folder / "scanned.TIF";
  const auto pages = CImageDoc::LoadPages(saved).pages;
  ASSERT_EQ(pages.size(), 2u);
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->PathName().toStdString(), saved.string());
  EXPECT_FALSE(document->IsModified());
  EXPECT_TRUE(pages[1] == document->Page(1));
  EXPECT_EQ(scoreApp->RecentFiles().value(0).toStdString(), saved.string());
  EXPECT_TRUE(scoreApp->RecognitionSource().isEmpty());
}

TEST_F(ScanCommandTest, CancellingTheSaveKeepsThePagesInAnUnsavedImageWindow)
{
  ModalScript script({ScanTwoPages(), Click<CScanFeedDlg>(CScanFeedDlg::kFinish),
                      Click<CScanDoneDlg>(CScanDoneDlg::kIdOk), [](QWidget* modal) {
                        auto* dialog = qobject_cast<QFileDialog*>(modal);
                        if (dialog)
                          QMetaObject::invokeMethod(dialog, "reject");
                        return dialog != nullptr;
                      }});
  Acquire();
  ASSERT_TRUE(script.Done());
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->PageCount(), 1);
  EXPECT_TRUE(document->IsModified());
  EXPECT_TRUE(document->PathName().isEmpty());
}

TEST_F(ScanCommandTest, WithTheScannersOwnSettingsEachPageIsFollowedByTheNextPageDialog)
{
  ModalScript script({Click<CScanNextDlg>(CScanNextDlg::kScanNext), Click<CScanNextDlg>(CScanNextDlg::kOpenInEditor)});
  Acquire([] {
    auto& stored = app::Settings().ScannerSettings;
    stored[0] |= 0x08;
    stored[2] = 150;
    stored[3] = 0;
  });
  ASSERT_TRUE(script.Done());
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->PageCount(), 2);
  EXPECT_EQ(document->Page(1).DpiX(), 150);
  EXPECT_EQ(document->Page(0).BitCount(), 1);
  EXPECT_TRUE(questions.shown.empty());
}

// Select Scanner lists the scanners; the one picked is the one the next
// scan offers first, also in a later run.
TEST_F(ScanCommandTest, SelectScannerPicksTheScannerOfLaterScans)
{
  platform.scanner = true;
  Start();
  QAction* select = Command(*frame, 32868);
  ASSERT_NE(select, nullptr);
  scoreApp->RunUpdatePass();
  ASSERT_TRUE(select->isEnabled());
  QStringList listed;
  ModalScript script({[&](QWidget* modal) {
    auto* dialog = qobject_cast<CSelectSourceDlg*>(modal);
    if (!dialog)
      return false;
    for (int i = 0; i < dialog->List()->count(); ++i) listed << dialog->List()->item(i)->text();
    dialog->List()->setCurrentRow(1);
    dialog->accept();
    return true;
  }});
  select->trigger();
  ASSERT_TRUE(script.Done());
  ASSERT_EQ(listed.size(), 2);
  EXPECT_TRUE(listed[1].contains("test:1")) << listed[1].toStdString();
  EXPECT_EQ(scoreApp->ChosenScanner(), "test:1");

  QString offered;
  ModalScript scan({[&](QWidget* modal) {
    auto* dialog = qobject_cast<CScanDlg*>(modal);
    if (!dialog || !dialog->isVisible())
      return false;
    offered = dialog->DeviceBox()->currentText();
    dialog->reject();
    return true;
  }});
  Command(*frame, 32867)->trigger();
  ASSERT_TRUE(scan.Done());
  EXPECT_TRUE(offered.contains("test:1")) << offered.toStdString();

  // Without a scanner the command is off.
  platform.scanner = false;
  scoreApp.reset();
  Start();
  scoreApp->RunUpdatePass();
  EXPECT_FALSE(Command(*frame, 32868)->isEnabled());
  EXPECT_EQ(scoreApp->ChosenScanner(), "test:1");
}

}  // namespace
