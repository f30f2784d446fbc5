#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>

#include "imaging_ui/scan_dialog.h"
#include "support/recording_questions.h"
#include "support/sane_test_config.h"

namespace {

// The test scanner shows a 10 mm grid on a 100 x 100 mm bed.
constexpr const char* kGridConf =
    "number_of_devices 2\nmode Gray\ndepth 8\nresolution_min 1.0\nresolution_max 1200.0\n"
    "resolution_quant 1.0\nresolution 50.0\ntest-picture \"Grid\"\nread-status-code \"Default\"\n"
    "geometry_min 0.0\ngeometry_max 100.0\ngeometry_quant 1.0\n"
    "tl_x 0.0\ntl_y 0.0\nbr_x 100.0\nbr_y 100.0\n";

// Clicks the button of the given id in each feed or failure dialog that
// opens, in turn; before clicks on a failure dialog runs beforeFailure.
class FeedAnswers {
 public:
  explicit FeedAnswers(std::vector<int> answers) : m_answers(std::move(answers))
  {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<CScanChoiceDlg*>(QApplication::activeModalWidget());
      if (!dialog || shown >= m_answers.size())
        return;
      if (qobject_cast<CScanFailedDlg*>(dialog)) {
        failures.push_back(dialog->findChild<QLabel*>()->text().toStdString());
        if (beforeFailure)
          beforeFailure();
      }
      dialog->Button(m_answers[shown++])->click();
    });
    m_timer.start();
  }
  size_t shown = 0;
  std::vector<std::string> failures;
  std::function<void()> beforeFailure;

 private:
  std::vector<int> m_answers;
  QTimer m_timer;
};

// Lets posted commands run until the dialog has ended.
bool WaitForEnd(QDialog& dialog)
{
  for (int i = 0; i < 400 && dialog.isVisible(); ++i) QTest::qWait(5);
  return !dialog.isVisible();
}

class ScanDialogTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    m_session = kv::SaneSession::Open(&m_error);
    ASSERT_TRUE(m_session) << m_error;
    auto devices = m_session->Devices(&m_error);
    ASSERT_TRUE(devices) << m_error;
    ASSERT_EQ(devices->size(), 2u);
    m_dialog = std::make_unique<CScanDlg>(m_session, std::move(*devices));
    m_dialog->resize(640, 420);
    m_dialog->show();
  }
  void TearDown() override
  {
    m_dialog.reset();
    m_session.reset();
  }

  kvtest::SaneTestConfig m_config{"test", kGridConf};
  kvtest::QuestionsRecorder m_questions;
  std::string m_error;
  std::shared_ptr<kv::SaneSession> m_session;
  std::unique_ptr<CScanDlg> m_dialog;
};

TEST_F(ScanDialogTest, PreviewsAtLowResolutionAndCropsTheScanToTheSelection)
{
  EXPECT_EQ(m_dialog->DeviceBox()->count(), 2);
  // No preview: the whole page of the paper size (Legal at first).
  EXPECT_EQ(m_dialog->PaperBox()->currentIndex(), CScanDlg::kLegal);
  EXPECT_DOUBLE_EQ(m_dialog->ScanArea().right, 8.5);
  EXPECT_DOUBLE_EQ(m_dialog->ScanArea().bottom, 14.0);
  ASSERT_TRUE(m_dialog->Preview());
  EXPECT_TRUE(m_questions.shown.empty());

  // Drag a selection over the preview: the top left inch of the bed.
  CScanPreview* preview = m_dialog->PreviewControl();
  const QSize size = preview->size();
  const int side = std::min(size.width(), size.height());  // the 100 mm bed is square
  const int inch = side * 254 / 1000;
  QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(1, 1));  // (0, 0) would mean the centre
  QTest::mouseMove(preview, QPoint(inch / 2, inch / 2));
  QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(inch, inch));
  const kv::ScanArea area = m_dialog->ScanArea();
  EXPECT_NEAR(area.left, 0, 0.02);
  EXPECT_NEAR(area.right, 1, 0.05);
  EXPECT_NEAR(area.bottom, 1, 0.05);

  QImage picture = m_dialog->grab().toImage();
  picture.save(QString("%1/scan-dialog-preview.png").arg(KV_BUILD_DIR));

  m_dialog->ResolutionBox()->setValue(300);
  m_dialog->PagesBox()->setValue(2);
  FeedAnswers feed({CScanFeedDlg::kIdOk});
  ASSERT_TRUE(m_dialog->ScanPages());
  EXPECT_EQ(feed.shown, 1u);
  EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
  const std::vector<kv::Image> pages = m_dialog->TakePages();
  ASSERT_EQ(pages.size(), 2u);
  for (const kv::Image& page : pages) {
    EXPECT_EQ(page.BitCount(), 1);
    EXPECT_EQ(page.DpiX(), 300);
  }
  EXPECT_NEAR(pages[0].Width(), 300, 12);
  EXPECT_NEAR(pages[0].Height(), 300, 12);
  // The selection was made on the first sheet's preview: the next sheet is
  // scanned whole (the 100 mm bed).
  EXPECT_NEAR(pages[1].Width(), 1181, 12);
  EXPECT_NEAR(pages[1].Height(), 1181, 12);
  EXPECT_TRUE(m_dialog->PreviewControl()->Selection().isEmpty());
  // The grid's first square (10 mm, about 118 pixels) is one colour and the
  // next across the other.
  EXPECT_NE(pages[0].Pixel(50, 50), pages[0].Pixel(170, 50));
}

// With automatic preview every sheet of a flatbed run is previewed before
// it is scanned: Next Page previews the next sheet and hands the dialog back
// for its area to be checked; Scan goes on with the run.
TEST_F(ScanDialogTest, EachSheetOfAFlatbedRunGetsItsOwnPreview)
{
  std::string error;
  ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error))
      << error;
  m_dialog->AutoPreviewBox()->setChecked(true);
  m_dialog->AutoCropBox()->setChecked(true);
  ASSERT_TRUE(m_dialog->Preview());
  ASSERT_FALSE(m_dialog->PreviewControl()->Selection().isEmpty());
  std::vector<bool> croppedWhenScanned;
  QObject::connect(m_dialog.get(), &CScanDlg::pageScanned, [this, &croppedWhenScanned](int) {
    croppedWhenScanned.push_back(!m_dialog->PreviewControl()->Selection().isEmpty());
  });
  m_dialog->ResolutionBox()->setValue(150);
  m_dialog->PagesBox()->setValue(2);
  {
    FeedAnswers feed({CScanFeedDlg::kIdOk});
    EXPECT_FALSE(m_dialog->ScanPages());
    EXPECT_EQ(feed.shown, 1u);
  }
  // Waiting for Scan, and saying so; the run keeps its source and settings.
  EXPECT_TRUE(m_dialog->InRun());
  EXPECT_TRUE(m_dialog->isVisible());
  EXPECT_TRUE(m_dialog->ScanButton()->isEnabled());
  EXPECT_FALSE(m_dialog->SourceBox()->isEnabled());
  EXPECT_FALSE(m_dialog->DefaultButton()->isEnabled());
  EXPECT_EQ(m_dialog->Status()->text().toStdString(),
            "Page 2 of 2: check the preview and the area to scan, then press Scan.");
  EXPECT_EQ(m_dialog->PagesBox()->value(), 1);  // still to scan
  EXPECT_FALSE(m_dialog->PreviewControl()->Selection().isEmpty());

  QTest::mouseClick(m_dialog->ScanButton(), Qt::LeftButton);
  EXPECT_FALSE(m_dialog->InRun());
  EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
  EXPECT_EQ(croppedWhenScanned, (std::vector<bool>{true, true}));
  EXPECT_EQ(m_dialog->TakePages().size(), 2u);
  EXPECT_TRUE(m_dialog->SourceBox()->isEnabled());
  EXPECT_EQ(m_dialog->PagesBox()->value(), 2);  // what the run asked for
  EXPECT_TRUE(m_questions.shown.empty());
}

// A preview that fails between the pages of a run leaves the run waiting
// for Scan, which scans the whole sheet; Cancel drops the run.
TEST_F(ScanDialogTest, AFailedPreviewBetweenPagesLeavesTheRunToScanOrCancel)
{
  std::string error;
  ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error))
      << error;
  m_dialog->AutoPreviewBox()->setChecked(true);
  m_dialog->ResolutionBox()->setValue(150);
  m_dialog->PagesBox()->setValue(3);
  QObject::connect(m_dialog.get(), &CScanDlg::pageScanned, [this](int count) {
    std::string error;
    const char* status = count == 1 ? "SANE_STATUS_JAMMED" : "Default";
    ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string(status), &error))
        << error;
  });
  {
    FeedAnswers feed({CScanFeedDlg::kIdOk});
    EXPECT_FALSE(m_dialog->ScanPages());
  }
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_NE(m_questions.shown[0].text.find("jammed"), std::string::npos) << m_questions.shown[0].text;
  EXPECT_TRUE(m_dialog->InRun());
  EXPECT_FALSE(m_dialog->AutoCropBox()->isEnabled());  // no preview
  EXPECT_EQ(m_dialog->Status()->text().toStdString(), "Page 2 of 3: press Scan to scan the whole sheet.");
  EXPECT_TRUE(m_dialog->ScanButton()->isEnabled());

  // The scanner is mended before Scan.
  ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error))
      << error;
  {
    FeedAnswers feed({CScanFeedDlg::kIdOk});
    EXPECT_FALSE(m_dialog->ScanPages());  // page 2, then the preview of page 3
    EXPECT_EQ(feed.shown, 1u);
  }
  EXPECT_TRUE(m_dialog->InRun());
  EXPECT_TRUE(m_dialog->AutoCropBox()->isEnabled());
  EXPECT_EQ(m_dialog->Status()->text().toStdString(),
            "Page 3 of 3: check the preview and the area to scan, then press Scan.");

  // Cancel asks before dropping the run's two pages; No drops them.
  m_questions.shown.clear();
  m_questions.answers = {kv::MessageAnswer::No};
  m_dialog->reject();
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_EQ(m_questions.shown[0].text, "Keep the 2 pages scanned so far?");
  EXPECT_FALSE(m_dialog->InRun());
  EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(m_dialog->TakePages().empty());
  EXPECT_TRUE(m_dialog->SourceBox()->isEnabled());
  EXPECT_EQ(m_dialog->PagesBox()->value(), 3);
}

// Cancel while a run waits for Scan keeps the pages already scanned when
// the user says so.
TEST_F(ScanDialogTest, CancelDuringARunCanKeepThePagesScannedSoFar)
{
  m_dialog->AutoPreviewBox()->setChecked(true);
  m_dialog->ResolutionBox()->setValue(150);
  m_dialog->PagesBox()->setValue(3);
  {
    FeedAnswers feed({CScanFeedDlg::kIdOk});
    EXPECT_FALSE(m_dialog->ScanPages());
  }
  ASSERT_TRUE(m_dialog->InRun());
  m_questions.answers = {kv::MessageAnswer::Yes};
  m_dialog->reject();
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_EQ(m_questions.shown[0].text, "Keep the page scanned so far?");
  EXPECT_FALSE(m_dialog->InRun());
  EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
  EXPECT_EQ(m_dialog->TakePages().size(), 1u);
}

TEST_F(ScanDialogTest, TheCropSelectionIsResizedByItsEdgesAndCorners)
{
  ASSERT_TRUE(m_dialog->Preview());
  CScanPreview* preview = m_dialog->PreviewControl();
  QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(40, 40));
  QTest::mouseMove(preview, QPoint(100, 100));
  QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(140, 140));
  const QRect before = preview->Selection();
  ASSERT_FALSE(before.isEmpty());

  // Each band gives its cursor; inside and far outside the cross.
  struct Case {
    QPoint at;
    int edges;
    Qt::CursorShape cursor;
  };
  for (const Case& c :
       {Case{{140, 90}, CScanPreview::kRightEdge, Qt::SizeHorCursor},
        Case{{90, 40}, CScanPreview::kTopEdge, Qt::SizeVerCursor},
        Case{{40, 40}, CScanPreview::kLeftEdge | CScanPreview::kTopEdge, Qt::SizeFDiagCursor},
        Case{{140, 40}, CScanPreview::kTopEdge | CScanPreview::kRightEdge, Qt::SizeBDiagCursor},
        Case{{90, 90}, 0, Qt::CrossCursor}, Case{{220, 220}, 0, Qt::CrossCursor}}) {
    EXPECT_EQ(preview->GrabEdges(c.at), c.edges) << c.at.x() << "," << c.at.y();
    QTest::mouseMove(preview, c.at);
    EXPECT_EQ(preview->cursor().shape(), c.cursor) << c.at.x() << "," << c.at.y();
  }

  // Dragging the right edge moves it alone.
  QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(141, 90));
  QTest::mouseMove(preview, QPoint(170, 95));
  QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(180, 95));
  const QRect wider = preview->Selection();
  EXPECT_EQ(wider.left(), before.left());
  EXPECT_EQ(wider.top(), before.top());
  EXPECT_EQ(wider.bottom(), before.bottom());
  EXPECT_GT(wider.right(), before.right());

  // The bottom-left corner moves two edges; dragged past the right edge the
  // selection comes out normalised.
  QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(40, 140));
  QTest::mouseMove(preview, QPoint(120, 170));
  QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(200, 170));
  const QRect moved = preview->Selection();
  EXPECT_GT(moved.left(), wider.left());
  EXPECT_GT(moved.bottom(), wider.bottom());
  EXPECT_EQ(moved.top(), wider.top());
  EXPECT_LE(moved.left(), moved.right());
}

// Deskew and Invert redraw the preview; the area chosen on it is what the
// scan still takes.
TEST_F(ScanDialogTest, TheCropSelectionOutlivesDeskewAndInvert)
{
  ASSERT_TRUE(m_dialog->Preview());
  CScanPreview* preview = m_dialog->PreviewControl();
  QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(40, 40));
  QTest::mouseMove(preview, QPoint(100, 100));
  QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(140, 140));
  const QRect chosen = preview->Selection();
  ASSERT_FALSE(chosen.isEmpty());
  const QImage plain = preview->grab().toImage();

  m_dialog->DeskewBox()->click();
  EXPECT_EQ(preview->Selection(), chosen);
  m_dialog->InvertBox()->click();
  EXPECT_EQ(preview->Selection(), chosen);
  EXPECT_NE(preview->grab().toImage(), plain);  // the preview was redrawn, inverted
  m_dialog->DeskewBox()->click();
  EXPECT_EQ(preview->Selection(), chosen);

  m_dialog->ResolutionBox()->setValue(150);
  ASSERT_TRUE(m_dialog->ScanPages());
  const auto pages = m_dialog->TakePages();
  ASSERT_EQ(pages.size(), 1u);
  // The selection (preview pixels at 100 dpi), not the 590-pixel bed.
  EXPECT_NEAR(pages[0].Width(), chosen.width() * 3 / 2, 6);
  EXPECT_NEAR(pages[0].Height(), chosen.height() * 3 / 2, 6);
}

TEST_F(ScanDialogTest, GreyScansAreThresholdedToOneBit)
{
  m_dialog->GrayscaleBox()->setChecked(true);
  EXPECT_TRUE(m_dialog->ThresholdBar()->isEnabled());
  m_dialog->ResolutionBox()->setValue(150);
  ASSERT_TRUE(m_dialog->ScanPages());
  const auto pages = m_dialog->TakePages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].BitCount(), 1);
  EXPECT_NEAR(pages[0].Width(), 590, 10);  // 100 mm at 150 dpi
}

// A page that fails offers Retry, which goes on with the run, or Cancel,
// which ends the dialog (keeping the run's pages only when the user says so).
TEST_F(ScanDialogTest, AFailedPageOffersRetryOrCancel)
{
  auto failFrom = [this](int count) {
    QObject::connect(m_dialog.get(), &CScanDlg::pageScanned, [this, count](int scanned) {
      std::string error;
      if (scanned == count) {
        ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value",
                                                        std::string("SANE_STATUS_IO_ERROR"), &error))
            << error;
      }
    });
  };
  auto recover = [this] {
    std::string error;
    ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error))
        << error;
  };
  failFrom(1);
  m_dialog->ResolutionBox()->setValue(150);
  m_dialog->PagesBox()->setValue(3);
  {
    // Page 2 fails; Retry scans it and page 3.
    FeedAnswers answers({CScanFeedDlg::kIdOk, CScanFailedDlg::kRetry, CScanFeedDlg::kIdOk});
    answers.beforeFailure = recover;
    EXPECT_FALSE(m_dialog->ScanPages());
    ASSERT_EQ(answers.failures.size(), 1u);
    EXPECT_NE(answers.failures[0].find("Scanner not ready."), std::string::npos);
    EXPECT_NE(answers.failures[0].find("Error during device I/O"), std::string::npos);
    ASSERT_TRUE(WaitForEnd(*m_dialog));
    EXPECT_EQ(answers.shown, 3u);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->TakePages().size(), 3u);
    EXPECT_TRUE(m_questions.shown.empty());
  }
  m_dialog->show();
  {
    // Page 2 of a new run fails again; Cancel asks about the page scanned.
    FeedAnswers answers({CScanFeedDlg::kIdOk, CScanFailedDlg::kIdCancel});
    m_dialog->PagesBox()->setValue(3);
    m_questions.answers.push_back(kv::MessageAnswer::Yes);
    EXPECT_FALSE(m_dialog->ScanPages());
    ASSERT_TRUE(WaitForEnd(*m_dialog));
    EXPECT_EQ(answers.failures.size(), 1u);
    ASSERT_EQ(m_questions.shown.size(), 1u);
    EXPECT_EQ(m_questions.shown[0].text, "Keep the page scanned so far?");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->TakePages().size(), 1u);
  }
  recover();
}

TEST_F(ScanDialogTest, TheFeedDialogBetweenPagesGoesOnFinishesOrDropsTheRun)
{
  // The test backend keeps a failure set by an earlier test.
  std::string error;
  ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error))
      << error;
  m_dialog->ResolutionBox()->setValue(150);
  m_dialog->PagesBox()->setValue(3);
  {
    // Cancel drops the pages of the run and leaves the dialog open.
    FeedAnswers feed({CScanFeedDlg::kIdOk, CScanFeedDlg::kIdCancel});
    EXPECT_FALSE(m_dialog->ScanPages());
    EXPECT_EQ(feed.shown, 2u);
    EXPECT_TRUE(m_dialog->isVisible());
  }
  {
    // Finish ends with the pages so far.
    FeedAnswers feed({CScanFeedDlg::kFinish});
    EXPECT_TRUE(m_dialog->ScanPages());
    EXPECT_EQ(feed.shown, 1u);
    EXPECT_EQ(m_dialog->TakePages().size(), 1u);
  }
  m_dialog->show();
  {
    // Three pages: asked after the first and the second.
    FeedAnswers feed({CScanFeedDlg::kIdOk, CScanFeedDlg::kIdOk, CScanFeedDlg::kIdOk});
    EXPECT_TRUE(m_dialog->ScanPages());
    EXPECT_EQ(feed.shown, 2u);
    EXPECT_EQ(m_dialog->TakePages().size(), 3u);
  }
  EXPECT_TRUE(m_questions.shown.empty());
}

TEST_F(ScanDialogTest, CancelAfterAFailureOnTheFirstPageEndsTheDialogWithNoPages)
{
  std::string error;
  ASSERT_TRUE(m_dialog->Device(&error));
  ASSERT_TRUE(
      m_dialog->Device(&error)->SetOption("read-return-value", std::string("SANE_STATUS_JAMMED"), &error));
  EXPECT_FALSE(m_dialog->Preview());
  ASSERT_EQ(m_questions.shown.size(), 1u);
  FeedAnswers answers({CScanFailedDlg::kIdCancel});
  EXPECT_FALSE(m_dialog->ScanPages());
  ASSERT_EQ(answers.failures.size(), 1u);
  EXPECT_NE(answers.failures[0].find("jammed"), std::string::npos) << answers.failures[0];
  ASSERT_TRUE(WaitForEnd(*m_dialog));
  EXPECT_EQ(m_questions.shown.size(), 1u);
  EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(m_dialog->TakePages().empty());
  ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error));
}

// With bit 0 of the settings clear the mouse draws no crop selection; the
// automatic cropping still sets one.
TEST_F(ScanDialogTest, TheCropFlagDecidesWhetherTheMouseDrawsASelection)
{
  CScanPreview* preview = m_dialog->PreviewControl();
  for (const uint8_t flags : {uint8_t(0x00), uint8_t(0x01)}) {
    SCOPED_TRACE(int(flags));
    const std::array<uint8_t, CScanDlg::kSettingsSize> stored{flags, 0, 150, 0, 0, 0, 0, 0, 128, 0};
    m_dialog->LoadSettings(stored);
    ASSERT_TRUE(m_dialog->Preview());
    ASSERT_TRUE(preview->Selection().isEmpty());
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(preview, QPoint(100, 100));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(140, 140));
    EXPECT_EQ(preview->Selection().isEmpty(), flags == 0);
  }
  const std::array<uint8_t, CScanDlg::kSettingsSize> autoCrop{0x10, 0, 150, 0, 0, 0, 0, 0, 128, 0};
  m_dialog->LoadSettings(autoCrop);
  ASSERT_TRUE(m_dialog->Preview());
  EXPECT_FALSE(preview->Selection().isEmpty());
}

// Paper size, brightness and source: Default brings Letter, -10 and the
// glass back; the feeder gives every sheet up to the pages asked for (the
// test scanner's feeder holds ten), and an empty feeder says so.
TEST_F(ScanDialogTest, PaperSizeBrightnessAndTheDocumentFeeder)
{
  m_dialog->SetInitialBrightnessAndSource(40, CScanDlg::kFeederSource);
  EXPECT_EQ(m_dialog->Brightness(), 40);
  EXPECT_EQ(m_dialog->BrightnessText()->text(), "+40 %");
  // The threshold shows as a level around 0, rounded to the nearest.
  for (const auto& [threshold, text] : {std::pair{128, "+1 %"}, {0, "-100 %"}, {127, "0"}, {255, "+100 %"}}) {
    m_dialog->ThresholdBar()->setValue(threshold);
    EXPECT_EQ(m_dialog->ThresholdText()->text(), text) << threshold;
  }
  m_dialog->SetInitialBrightnessAndSource(300, 7);  // out of range: kept
  EXPECT_EQ(m_dialog->Brightness(), 40);
  EXPECT_EQ(m_dialog->Source(), CScanDlg::kFeederSource);
  m_dialog->PaperBox()->setCurrentIndex(CScanDlg::kA4);
  EXPECT_NEAR(m_dialog->ScanArea().bottom, 297 / 25.4, 1e-9);
  m_dialog->ResolutionBox()->setValue(500);
  m_dialog->GrayscaleBox()->setChecked(true);
  m_dialog->DefaultButton()->click();
  EXPECT_EQ(m_dialog->ResolutionBox()->value(), 350);
  EXPECT_EQ(m_dialog->Brightness(), -10);
  EXPECT_EQ(m_dialog->BrightnessText()->text(), "-10 %");
  EXPECT_FALSE(m_dialog->GrayscaleBox()->isChecked());
  EXPECT_EQ(m_dialog->Source(), CScanDlg::kManualSource);
  EXPECT_EQ(m_dialog->PaperBox()->currentIndex(), CScanDlg::kLetter);
  EXPECT_DOUBLE_EQ(m_dialog->ScanArea().right, 8.5);
  EXPECT_DOUBLE_EQ(m_dialog->ScanArea().bottom, 11.0);

  // The feeder: twelve asked, ten in the feeder, no page dialog between.
  std::string error;
  ASSERT_TRUE(m_dialog->Device(&error)->SetOption("read-return-value", std::string("Default"), &error))
      << error;
  m_dialog->SourceBox()->setCurrentIndex(CScanDlg::kFeederSource);
  m_dialog->ResolutionBox()->setValue(150);
  m_dialog->PagesBox()->setValue(12);
  FeedAnswers feed({});
  ASSERT_TRUE(m_dialog->ScanPages());
  EXPECT_EQ(feed.shown, 0u);
  EXPECT_TRUE(m_questions.shown.empty());
  const std::vector<kv::Image> pages = m_dialog->TakePages();
  ASSERT_EQ(pages.size(), 10u);
  // The whole Letter page, cut to the 100 mm bed.
  for (const kv::Image& page : pages) EXPECT_NEAR(page.Width(), 590, 10);
  // The test feeder fills again after it ran empty: ten more sheets empty
  // it with none asked beyond, and the next scan finds no sheet.
  m_dialog->show();
  m_dialog->PagesBox()->setValue(10);
  ASSERT_TRUE(m_dialog->ScanPages());
  EXPECT_EQ(m_dialog->TakePages().size(), 10u);
  m_dialog->show();
  m_dialog->PagesBox()->setValue(1);
  EXPECT_FALSE(m_dialog->ScanPages());
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_NE(m_questions.shown[0].text.find("Scanner not ready in multipage mode."), std::string::npos);
  EXPECT_TRUE(m_dialog->isVisible());
}

// The options come from the stored settings and go back to them, a
// threshold of 0 and a resolution chosen by hand included; automatic
// cropping selects the printed area of the preview.
TEST_F(ScanDialogTest, OptionsAreKeptBetweenRunsAndCroppingFollowsThePreview)
{
  const std::array<uint8_t, CScanDlg::kSettingsSize> stored{0x73, 0, 0xA4, 1, 5, 0, 0, 0, 0, 0};  // 420 dpi
  m_dialog->LoadSettings(stored);
  EXPECT_TRUE(m_dialog->DeskewBox()->isChecked());
  EXPECT_FALSE(m_dialog->AutoPreviewBox()->isChecked());
  EXPECT_TRUE(m_dialog->AutoCropBox()->isChecked());
  EXPECT_TRUE(m_dialog->InvertBox()->isChecked());
  EXPECT_TRUE(m_dialog->GrayscaleBox()->isChecked());
  EXPECT_FALSE(m_dialog->AutoResolutionBox()->isChecked());
  EXPECT_EQ(m_dialog->ThresholdBar()->value(), 0);
  EXPECT_EQ(m_dialog->ResolutionBox()->value(), 420);
  EXPECT_EQ(m_dialog->Brightness(), 5);

  m_dialog->ResolutionBox()->setValue(300);
  m_dialog->InvertBox()->setChecked(false);
  std::array<uint8_t, CScanDlg::kSettingsSize> saved = stored;  // bit 0 is not the dialog's
  m_dialog->SaveSettings(saved);
  EXPECT_EQ(saved, (std::array<uint8_t, CScanDlg::kSettingsSize>{0x53, 0, 0x2C, 1, 5, 0, 0, 0, 0, 0}));

  EXPECT_FALSE(m_dialog->AutoCropBox()->isEnabled());  // no preview yet
  ASSERT_TRUE(m_dialog->Preview());
  EXPECT_TRUE(m_dialog->AutoCropBox()->isEnabled());
  EXPECT_FALSE(m_dialog->PreviewControl()->Selection().isEmpty());
  const kv::ScanArea area = m_dialog->ScanArea();
  EXPECT_LT(area.right - area.left, 8.5);  // the bed, not the paper
  m_dialog->AutoCropBox()->setChecked(false);
  EXPECT_TRUE(m_dialog->PreviewControl()->Selection().isEmpty());
}

// With automatic preview on, the dialog previews as soon as it shows.
TEST_F(ScanDialogTest, AutomaticPreviewScansWhenTheDialogFirstShows)
{
  auto devices = m_session->Devices(&m_error);
  ASSERT_TRUE(devices) << m_error;
  CScanDlg dialog(m_session, std::move(*devices));
  const std::array<uint8_t, CScanDlg::kSettingsSize> stored{0x04, 0, 0x5E, 1, 0, 0, 0, 0, 176, 0};
  dialog.LoadSettings(stored);
  dialog.show();
  for (int i = 0; i < 200 && !dialog.AutoCropBox()->isEnabled(); ++i) QTest::qWait(10);
  EXPECT_TRUE(dialog.AutoCropBox()->isEnabled());
  EXPECT_TRUE(m_questions.shown.empty());
}

TEST(ScanAdvice, ResolutionIsAdvisedWhenStaffLinesStandTooFarApartOrTooClose)
{
  const struct {
    int dpi, spacing, advised;
  } cases[] = {{300, 30, 230}, {300, 25, -1}, {300, 0, -1}, {300, 10, 600}, {150, 46, -1}, {600, 12, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(AdvisedScanResolution(c.dpi, c.spacing), c.advised) << c.dpi << " dpi, " << c.spacing << " px";
}

TEST(SaneScanOptions, BrightnessIsLeftToAScannerWithoutOneAndTheSourceFollowsTheChoice)
{
  kvtest::SaneTestConfig config{"test", kGridConf};
  std::string error;
  auto session = kv::SaneSession::Open(&error);
  ASSERT_TRUE(session) << error;
  auto device = session->OpenDevice("test:1", &error);
  ASSERT_TRUE(device) << error;
  kv::ScanOptions options;
  options.dpi = 50;
  options.brightness = -60;
  options.source = kv::ScanSource::Feeder;
  ASSERT_TRUE(device->Configure(options, &error)) << error;
  EXPECT_FALSE(device->HasOption("brightness"));
  ASSERT_TRUE(device->ReadPage(128, &error)) << error;
  EXPECT_FALSE(device->FeederEmpty());
  // Back to the glass: pages come without end.
  options.source = kv::ScanSource::Flatbed;
  ASSERT_TRUE(device->Configure(options, &error)) << error;
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(device->ReadPage(128, &error)) << i << " " << error;
}

}  // namespace
