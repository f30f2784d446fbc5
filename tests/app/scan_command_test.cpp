#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/app_test_support.h"
#include "app/recognition_options_dlg.h"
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
// A watchdog: a command still waiting for a modal answer after a minute
// has its dialogs closed and the test fails, and one stuck outside a modal
// loop ends the test program.
class ModalScript {
 public:
  using Step = std::function<bool(QWidget*)>;
  explicit ModalScript(std::deque<Step> steps) : m_steps(std::move(steps))
  {
    m_clock.start();
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (m_clock.hasExpired(kPatienceMs)) {
        if (!m_timedOut)
          ADD_FAILURE() << "A command still waits for input after " << kPatienceMs << " ms; "
                        << m_steps.size()
                        << " step(s) left, modal: " << (modal ? modal->metaObject()->className() : "none");
        m_timedOut = true;
        m_steps.clear();
        if (modal)
          QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        return;
      }
      if (modal && !m_steps.empty() && m_steps.front()(modal))
        m_steps.pop_front();
    });
    m_timer.start();
    m_hardStop = std::thread([this] {
      std::unique_lock lock(m_mutex);
      if (!m_ended.wait_for(lock, std::chrono::milliseconds(3 * kPatienceMs), [this] { return m_over; })) {
        std::fprintf(stderr, "ModalScript: the command never returned\n");
        std::abort();
      }
    });
  }
  ~ModalScript()
  {
    {
      std::lock_guard lock(m_mutex);
      m_over = true;
    }
    m_ended.notify_all();
    m_hardStop.join();
  }
  bool Done() const { return m_steps.empty() && !m_timedOut; }

 private:
  static constexpr int kPatienceMs = 60000;
  std::deque<Step> m_steps;
  QTimer m_timer;
  QElapsedTimer m_clock;
  bool m_timedOut = false;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_over = false;
  std::thread m_hardStop;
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

// What the Scan dialog did, in order: 'P' a preview scanned, 'S' a page.
struct ScanLog {
  std::string events;
  std::vector<std::string> prompts;  // the status line when Scan went on with a run
  std::vector<kv::ScanArea> areas;   // the area then to scan
  void Watch(CScanDlg* dialog)
  {
    QObject::connect(dialog, &CScanDlg::previewScanned, [this] { events += 'P'; });
    QObject::connect(dialog, &CScanDlg::pageScanned, [this] { events += 'S'; });
  }
};

// Pressing a button of a modal dialog from the script's timer would run the
// scan inside the timer's slot, where the timer cannot fire again.
void ClickLater(QPushButton* button)
{
  QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Sets the Scan dialog to pages at 150 dpi and presses Scan, once the
// dialog shows and its automatic preview, when on, is in.
ModalScript::Step StartScan(int pages, ScanLog& log)
{
  return [pages, &log](QWidget* modal) {
    auto* dialog = qobject_cast<CScanDlg*>(modal);
    if (!dialog || !dialog->isVisible() || !dialog->ScanButton()->isEnabled() ||
        dialog->AutoPreviewBox()->isChecked() != dialog->AutoCropBox()->isEnabled())
      return false;
    dialog->ResolutionBox()->setValue(150);
    dialog->PagesBox()->setValue(pages);
    log.Watch(dialog);
    ClickLater(dialog->ScanButton());
    return true;
  };
}

// Presses Scan again once a run waits for its next page.
ModalScript::Step GoOnWithTheRun(ScanLog& log)
{
  return [&log](QWidget* modal) {
    auto* dialog = qobject_cast<CScanDlg*>(modal);
    if (!dialog || !dialog->InRun() || !dialog->ScanButton()->isEnabled() ||
        !dialog->Status()->text().startsWith("Page "))
      return false;
    log.prompts.push_back(dialog->Status()->text().toStdString());
    log.areas.push_back(dialog->ScanArea());
    ClickLater(dialog->ScanButton());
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
  ScanLog log;
};

TEST_F(ScanCommandTest, ScannedPagesOpenInTheImageEditor)
{
  ModalScript script({StartScan(2, log), Click<CScanFeedDlg>(CScanFeedDlg::kIdOk), GoOnWithTheRun(log),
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

// Cancel in the box after the scan asks before the pages are dropped: No
// brings the box back, Yes drops them.
TEST_F(ScanCommandTest, CancelAfterTheScanAsksBeforeThePagesAreDropped)
{
  ModalScript script({StartScan(1, log), Click<CScanDoneDlg>(CScanDoneDlg::kIdCancel),
                      Click<CScanDoneDlg>(CScanDoneDlg::kOpenInEditor)});
  questions.answers.push_back(kv::MessageAnswer::No);
  Acquire();
  ASSERT_TRUE(script.Done());
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Discard the 1 scanned page(s)?");
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->PageCount(), 1);

  // Page by page, with the scanner's own settings: the same after each page.
  ModalScript again({Click<CScanNextDlg>(CScanNextDlg::kIdCancel)});
  questions.answers.push_back(kv::MessageAnswer::Yes);
  auto& stored = app::Settings().ScannerSettings;
  stored[0] |= 0x08;
  stored[2] = 150;
  stored[3] = 0;
  Command(*frame, 32867)->trigger();
  ASSERT_TRUE(again.Done());
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[1].text, "Discard the 1 scanned page(s)?");
  EXPECT_EQ(frame->findChildren<CImageView*>().size(), 1u);  // the first scan's window alone
}

// Automatic Preview is on by default: after the first page each sheet of
// the run is previewed when the user says it is in place, the dialog asks
// for Scan with the sheet's own area, and the run ends after the last page.
TEST_F(ScanCommandTest, WithAutomaticPreviewEachNextPageIsPreviewedBeforeItIsScanned)
{
  ModalScript script({StartScan(3, log), Click<CScanFeedDlg>(CScanFeedDlg::kIdOk), GoOnWithTheRun(log),
                      Click<CScanFeedDlg>(CScanFeedDlg::kIdOk), GoOnWithTheRun(log),
                      Click<CScanDoneDlg>(CScanDoneDlg::kOpenInEditor)});
  Acquire();
  ASSERT_TRUE(script.Done());
  EXPECT_EQ(log.events, "SPSPS");
  EXPECT_EQ(log.prompts, (std::vector<std::string>{
                             "Page 2 of 3: check the preview and the area to scan, then press Scan.",
                             "Page 3 of 3: check the preview and the area to scan, then press Scan."}));
  // Automatic cropping found each sheet's grid on its preview: less than
  // the whole Legal paper.
  for (const kv::ScanArea& area : log.areas) EXPECT_LT(area.right - area.left, 8.5);
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->PageCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(document->Page(i).DpiX(), 150);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(app::Settings().ScannerSettings[0] & 0x04, 0x04);
}

// Without automatic Preview the run goes from page to page with the feed
// dialog alone, as before.
TEST_F(ScanCommandTest, WithoutAutomaticPreviewNextPageScansTheNextSheetAtOnce)
{
  ModalScript script({StartScan(3, log), Click<CScanFeedDlg>(CScanFeedDlg::kIdOk),
                      Click<CScanFeedDlg>(CScanFeedDlg::kIdOk),
                      Click<CScanDoneDlg>(CScanDoneDlg::kOpenInEditor)});
  Acquire([] { app::Settings().ScannerSettings[0] &= uint8_t(~0x04); });
  ASSERT_TRUE(script.Done());
  EXPECT_EQ(log.events, "SSS");
  EXPECT_TRUE(log.prompts.empty());
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->PageCount(), 3);
  EXPECT_TRUE(questions.shown.empty());
}

// Automatic resolution, on in the stored settings, can be switched off
// before any preview: the resolution is then the user's to set, and the
// page is scanned and the setting kept at it.
TEST_F(ScanCommandTest, AutomaticResolutionCanBeSwitchedOffBeforeAPreview)
{
  bool opened = false;
  ModalScript script({[&](QWidget* modal) {
                        auto* dialog = qobject_cast<CScanDlg*>(modal);
                        if (!dialog || !dialog->isVisible())
                          return false;
                        opened = true;
                        QCheckBox* automatic = dialog->AutoResolutionBox();
                        EXPECT_TRUE(automatic->isChecked());
                        EXPECT_TRUE(automatic->isEnabled());
                        EXPECT_FALSE(dialog->ResolutionBox()->isEnabled());
                        EXPECT_EQ(dialog->ResolutionBox()->value(), 350);
                        QTest::mouseClick(automatic, Qt::LeftButton, {}, QPoint(4, automatic->height() / 2));
                        EXPECT_FALSE(automatic->isChecked());
                        EXPECT_TRUE(dialog->ResolutionBox()->isEnabled());
                        dialog->ResolutionBox()->setValue(200);
                        ClickLater(dialog->ScanButton());
                        return true;
                      },
                      Click<CScanDoneDlg>(CScanDoneDlg::kOpenInEditor)});
  Acquire([] { app::Settings().ScannerSettings[0] &= uint8_t(~0x04); });  // stored flags 0x93
  ASSERT_TRUE(script.Done());
  EXPECT_TRUE(opened);
  CImageDoc* document = ShownDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->Page(0).DpiX(), 200);
  const auto& stored = app::Settings().ScannerSettings;
  EXPECT_EQ(stored[0], 0x13);
  EXPECT_EQ(stored[2] | stored[3] << 8, 200);
}

TEST_F(ScanCommandTest, SaveAndRecognizeWritesThePagesToTheFileChosen)
{
  const fs::path folder = fs::path(KV_BUILD_DIR) / "scan-command-save";
  fs::remove_all(folder);
  fs::create_directories(folder);
  ModalScript script({StartScan(2, log), Click<CScanFeedDlg>(CScanFeedDlg::kIdOk), GoOnWithTheRun(log),
                      Click<CScanDoneDlg>(CScanDoneDlg::kIdOk),
                      [&](QWidget* modal) {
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
  ModalScript script({StartScan(2, log), Click<CScanFeedDlg>(CScanFeedDlg::kFinish),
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
  // An unsaved scan has a name for its window and the questions about it.
  EXPECT_EQ(document->Title(), QStringLiteral("Scan 1"));
  ASSERT_NE(frame->MdiArea()->activeSubWindow(), nullptr);
  EXPECT_TRUE(frame->MdiArea()->activeSubWindow()->windowTitle().startsWith(QStringLiteral("Scan 1")));
}

TEST_F(ScanCommandTest, WithTheScannersOwnSettingsEachPageIsFollowedByTheNextPageDialog)
{
  ModalScript script(
      {Click<CScanNextDlg>(CScanNextDlg::kScanNext), Click<CScanNextDlg>(CScanNextDlg::kOpenInEditor)});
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
