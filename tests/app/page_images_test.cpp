// A score whose page images moved: opening it asks for their folder, writes
// the found paths into the pages and shows the scans in the image pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/associate_images_dlg.h"
#include "app/score_doc.h"
#include "app/score_image_pane.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "app/zoom_wnd.h"
#include "editor/vav_writer.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_info_dialogs.h"
#include "imaging_ui/image_preview.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/operations.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/row_splitter.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"
#include "tests/app/app_test_support.h"
#include "tests/app/private_swap_files.h"

namespace {

namespace fs = std::filesystem;

class PageImagesTest : public apptest::AppFixture {
 protected:
  apptest::PrivateSwapFiles swaps;
  kvtest::ScratchDir scratch;

  void SetUp() override
  {
    kv::LoadProgramFonts();
    Start();
    frame->resize(900, 700);
    frame->show();
  }

  // A two-page score whose pages name scans in a folder that is gone.
  fs::path WriteMovedScore()
  {
    fs::create_directories(scratch / "score");
    fs::create_directories(scratch / "scans");
    fs::copy_file(kvtest::FixturePath("pages/clefs-and-strokes.300dpi.tif"), scratch / "scans" / "Page1.tif");
    fs::copy_file(kvtest::FixturePath("pages/chord-diagrams.300dpi.tif"), scratch / "scans" / "page2.tif");
    auto source = kvtest::BuildVavSampleScore(287);
    const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(source->Score()).Part(0));
    const char* names[] = {"C:\\SCANS\\OLD\\page1.tif", "/gone/page2.tif"};
    for (int p = 0; p < 2; ++p) {
      uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(p));
      std::strcpy(reinterpret_cast<char*>(page + ConstPageView::kImageFile), names[p]);
    }
    const fs::path path = scratch / "score" / "moved.vav";
    EXPECT_TRUE(WriteVavFile(path.string(), source->Score()));
    return path;
  }

  // Opens the score at path declining to look for its scans; its only view,
  // or null.
  CEMFView* OpenWithoutScans(const fs::path& path)
  {
    questions.answers.push_back(kv::MessageAnswer::No);
    scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
    QApplication::processEvents();
    const auto views = frame->findChildren<CEMFView*>();
    return views.size() == 1 ? views[0] : nullptr;
  }

  // A two-page score whose pages name their scans, opened in a split
  // window; its score view, or null.
  CEMFView* OpenTwoScannedPages()
  {
    if (!QTest::qWaitForWindowExposed(frame))
      return nullptr;
    fs::create_directories(scratch / "scans");
    const fs::path scans[] = {scratch / "scans" / "one.tif", scratch / "scans" / "two.tif"};
    fs::copy_file(kvtest::FixturePath("pages/clefs-and-strokes.300dpi.tif"), scans[0]);
    fs::copy_file(kvtest::FixturePath("pages/chord-diagrams.300dpi.tif"), scans[1]);
    auto source = kvtest::BuildVavSampleScore(287);
    const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(source->Score()).Part(0));
    for (int p = 0; p < 2; ++p) {
      uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(p));
      std::strcpy(reinterpret_cast<char*>(page + ConstPageView::kImageFile), scans[p].string().c_str());
    }
    const fs::path path = scratch / "turn.vav";
    if (!WriteVavFile(path.string(), source->Score()))
      return nullptr;
    scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const auto views = frame->findChildren<CEMFView*>();
    return views.size() == 1 ? views[0] : nullptr;
  }

  QAction* AssociateCommand()
  {
    scoreApp->RunUpdatePass();
    return kv::FindCommandAction(frame->menuBar()->actions(), CEMFView::kAssociateImagesCommand);
  }

  std::string PageName(CEMFDoc& doc, int index)
  {
    const PageRef ref = doc.PageAt(index);
    const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(doc.Score()).Part(ref.part));
    const uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(ref.page));
    return ReadFixedText(page + ConstPageView::kImageFile, 256);
  }
};

TEST_F(PageImagesTest, OpeningAScoreWhoseScansMovedAsksForTheirFolderAndShowsThem)
{
  const fs::path path = WriteMovedScore();
  questions.answers.push_back(kv::MessageAnswer::Yes);
  bool asked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    asked = dialog != nullptr;
    if (!dialog)
      return;
    dialog->setDirectory(QString::fromStdString((scratch / "scans").string()));
    dialog->selectFile(QString::fromStdString((scratch / "scans").string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(asked);
  ASSERT_EQ(questions.shown.size(), 1u);
  auto views = frame->findChildren<CEMFView*>();
  ASSERT_EQ(views.size(), 1);
  CEMFDoc& doc = views[0]->Document();
  // Found in the chosen folder, the second only by its name's case.
  EXPECT_EQ(PageName(doc, 0), (scratch / "scans" / "Page1.tif").string());
  EXPECT_EQ(PageName(doc, 1), (scratch / "scans" / "page2.tif").string());
  EXPECT_TRUE(doc.HasPageImages());

  auto panes = frame->findChildren<ScoreImagePane*>();
  ASSERT_EQ(panes.size(), 1);
  panes[0]->repaint();
  const auto cached = panes[0]->CachedPages();
  EXPECT_NE(std::find(cached.begin(), cached.end(), 0), cached.end());
  frame->grab().save(QString::fromStdString((fs::path(KV_BUILD_DIR) / "page-images.png").string()));
}

// Next Page shows the second page's scan beside its notes at once: what
// the screen holds of the image pane changes without a repaint asked for.
TEST_F(PageImagesTest, NextPageShowsTheNextPagesScanAtOnce)
{
  CEMFView* view = OpenTwoScannedPages();
  ASSERT_NE(view, nullptr);
  auto* pane = frame->findChild<ScoreImagePane*>();
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(view->Layout(), CEMFView::kPageLayout);
  ASSERT_GT(pane->height(), 40);

  const auto onScreen = [&] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QImage window = frame->screen()->grabWindow(frame->winId()).toImage();
    return window.copy(QRect(pane->mapTo(frame, QPoint()), pane->size())).convertToFormat(QImage::Format_RGB32);
  };
  const QImage before = onScreen();
  kv::AppBase::Instance()->Router().Route(CEMFView::kNextPageCommand);
  const QImage after = onScreen();
  ASSERT_EQ(view->ShownPage(), 1);
  const auto cached = pane->CachedPages();
  EXPECT_NE(std::find(cached.begin(), cached.end(), 1), cached.end());
  const QImage expected = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
  after.save(QString::fromStdString((fs::path(KV_BUILD_DIR) / "image-pane-next-page.png").string()));
  EXPECT_NE(after, before);
  EXPECT_EQ(after, expected);

  // View > Image Information tells of the page's scan.
  QString title;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<CImageInfoDlg*>(QApplication::activeModalWidget())) {
      title = dialog->m_strTitle;
      dialog->accept();
    }
  });
  scoreApp->RunUpdatePass();
  QAction* information = kv::FindCommandAction(frame->menuBar()->actions(), 32815);
  ASSERT_NE(information, nullptr);
  ASSERT_TRUE(information->isEnabled());
  information->trigger();
  QApplication::processEvents();
  EXPECT_EQ(title.toStdString(), "two");
}

// The image pane has its own vertical scroll bar at its right edge, with
// the score pane's range: a click in its groove scrolls the score pane by a
// page and the scans with it, and scrolling the score pane moves the bar.
TEST_F(PageImagesTest, TheImagePanesScrollBarScrollsBothPanes)
{
  CEMFView* view = OpenTwoScannedPages();
  ASSERT_NE(view, nullptr);
  auto* pane = frame->findChild<ScoreImagePane*>();
  ASSERT_NE(pane, nullptr);
  view->SetLayout(CEMFView::kVerticalLayout);
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  QScrollBar* bar = pane->VerticalScrollBar();
  QScrollBar* scoreBar = view->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry().right(), pane->width() - 1);
  EXPECT_EQ(bar->height(), pane->height());
  ASSERT_GT(scoreBar->maximum(), scoreBar->pageStep());
  EXPECT_EQ(bar->maximum(), scoreBar->maximum());
  EXPECT_EQ(bar->pageStep(), scoreBar->pageStep());

  const auto onScreen = [&] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QImage window = frame->screen()->grabWindow(frame->winId()).toImage();
    return window.copy(QRect(pane->mapTo(frame, QPoint()), QSize(bar->x(), pane->height())))
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage before = onScreen();
  // The groove below the slider.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
  QApplication::processEvents();
  EXPECT_EQ(scoreBar->value(), scoreBar->pageStep());
  EXPECT_EQ(bar->value(), scoreBar->value());
  EXPECT_GT(view->ScrollOrigin().y(), 0);
  const QImage after = onScreen();
  after.save(QString::fromStdString((fs::path(KV_BUILD_DIR) / "image-pane-scrolled.png").string()));
  EXPECT_NE(after, before);
  EXPECT_EQ(after, pane->grab(QRect(0, 0, bar->x(), pane->height())).toImage().convertToFormat(QImage::Format_RGB32));

  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(onScreen(), before);
}

// Dragging the split bar to the top removes the image pane; the score
// view stays, alone in the window, and the pane can be brought back.
TEST_F(PageImagesTest, DraggingTheSplitBarToTheTopRemovesTheImagePane)
{
  CEMFView* view = OpenTwoScannedPages();
  ASSERT_NE(view, nullptr);
  auto* splitter = qobject_cast<kv::RowSplitter*>(view->parentWidget());
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->RowCount(), 2);
  const int height = splitter->Pane(0)->height();
  QSplitterHandle* bar = splitter->handle(1);
  ASSERT_NE(bar, nullptr);
  const QPoint grip = bar->rect().center();
  QTest::mousePress(bar, Qt::LeftButton, {}, grip);
  QTest::mouseMove(bar, grip - QPoint(0, height / 2));
  QTest::mouseMove(bar, grip - QPoint(0, height + 20));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, grip - QPoint(0, height + 20));
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(splitter->RowCount(), 1);
  EXPECT_EQ(frame->findChild<ScoreImagePane*>(), nullptr);
  EXPECT_EQ(splitter->Pane(1), static_cast<QWidget*>(view));
  // The bar dragged part of the way keeps both rows.
  ASSERT_TRUE(splitter->SplitRow(200));
  QApplication::processEvents();
  bar = splitter->handle(1);
  QTest::mousePress(bar, Qt::LeftButton, {}, bar->rect().center());
  QTest::mouseMove(bar, bar->rect().center() - QPoint(0, 60));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->rect().center() - QPoint(0, 60));
  QApplication::processEvents();
  EXPECT_EQ(splitter->RowCount(), 2);
}

TEST_F(PageImagesTest, DecliningTheFolderOpensTheScoreWithoutItsScans)
{
  const fs::path path = WriteMovedScore();
  CEMFView* view = OpenWithoutScans(path);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[1].icon, kv::MessageIcon::Warning);
  EXPECT_EQ(PageName(view->Document(), 0), "C:\\SCANS\\OLD\\page1.tif");
  EXPECT_TRUE(frame->findChildren<ScoreImagePane*>().isEmpty());
}

// View > Associate Image Files on a score whose scans were not found: the
// dialog lists each page and its image; pairing pages with loaded image
// pages writes them into the pages after OK and the image pane opens.
TEST_F(PageImagesTest, AssociatingPagesWithLoadedImagesShowsTheirScans)
{
  const fs::path path = WriteMovedScore();
  fs::copy_file(kvtest::FixturePath("pages/multipage-suite.150dpi.tif"), scratch / "scans" / "suite.tif");
  fs::remove(scratch / "scans" / "page2.tif");
  CEMFView* view = OpenWithoutScans(path);
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  ASSERT_TRUE(frame->findChildren<ScoreImagePane*>().isEmpty());
  // The first page's old name is found in the scans folder once it is known.
  const std::string page1 = (scratch / "scans" / "Page1.tif").string();
  const std::string suite = (scratch / "scans" / "suite.tif").string();
  doc.SetPageImage(0, 0, page1, 1);
  doc.SetModifiedFlag(false);

  QStringList pageTexts, imageTexts, entries;
  bool associated = false;
  apptest::WhenModal<CAssociateImagesDlg>([&](CAssociateImagesDlg* dialog) {
    QTreeWidget* pages = dialog->PageList();
    for (int i = 0; i < pages->topLevelItemCount(); ++i) {
      pageTexts << pages->topLevelItem(i)->text(0);
      imageTexts << pages->topLevelItem(i)->text(1);
    }
    apptest::ChooseInFileDialog({QString::fromStdString(suite)});
    static_cast<QPushButton*>(kv::ControlById(dialog, CAssociateImagesDlg::IDC_LOAD_IMAGE))->click();
    for (int i = 0; i < dialog->ImageList()->count(); ++i) entries << dialog->ImageList()->item(i)->text();
    // Page 2 of the suite to score page 2, then the selection moves on.
    pages->setCurrentItem(pages->topLevelItem(1));
    dialog->ImageList()->setCurrentRow(1);
    static_cast<QPushButton*>(kv::ControlById(dialog, CAssociateImagesDlg::IDC_ASSOCIATE))->click();
    associated = pages->topLevelItem(1)->text(1) == "suite.tif, p. 2" && dialog->ImageList()->count() == 2 &&
                 dialog->ImageList()->currentItem()->text() == "suite.tif, p. 3";
    dialog->grab().save(QString("%1/associate-images.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  QAction* command = AssociateCommand();
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());
  command->trigger();

  EXPECT_EQ(pageTexts, QStringList({"page 1", "page 2"}));
  // The second page's image is missing: no text.
  EXPECT_EQ(imageTexts, QStringList({"Page1.tif", ""}));
  EXPECT_EQ(entries, QStringList({"suite.tif, p. 1", "suite.tif, p. 2", "suite.tif, p. 3"}));
  EXPECT_TRUE(associated);
  EXPECT_EQ(PageName(doc, 0), page1);
  EXPECT_EQ(PageName(doc, 1), suite);
  std::string found;
  int pageInFile = 0;
  ASSERT_EQ(doc.FindImageFile(1, &found, &pageInFile), 1);
  EXPECT_EQ(pageInFile, 2);
  EXPECT_TRUE(doc.IsModified());

  QApplication::processEvents();
  auto panes = frame->findChildren<ScoreImagePane*>();
  ASSERT_EQ(panes.size(), 1);
  view->ScrollToPage(1);
  panes[0]->repaint();
  const auto cached = panes[0]->CachedPages();
  EXPECT_NE(std::find(cached.begin(), cached.end(), 1), cached.end());
  EXPECT_FALSE(panes[0]->Scan(1).isNull());
  frame->grab().save(QString("%1/associated-images.png").arg(KV_BUILD_DIR));
}

// Associate with the last image entry leaves no entry selected: a further
// click pairs nothing, rather than the next score page with an earlier image.
TEST_F(PageImagesTest, AssociatingTheLastImageEntryLeavesNoneSelected)
{
  CEMFView* view = OpenWithoutScans(WriteMovedScore());
  ASSERT_NE(view, nullptr);
  const fs::path suite = scratch / "scans" / "suite.tif";
  fs::copy_file(kvtest::FixturePath("pages/multipage-suite.150dpi.tif"), suite);

  QStringList column;
  int currentAfter = 0;
  qsizetype selectedAfter = 1;
  apptest::WhenModal<CAssociateImagesDlg>([&](CAssociateImagesDlg* dialog) {
    QTreeWidget* pages = dialog->PageList();
    apptest::ChooseInFileDialog({QString::fromStdString(suite.string())});
    static_cast<QPushButton*>(kv::ControlById(dialog, CAssociateImagesDlg::IDC_LOAD_IMAGE))->click();
    auto* associate = static_cast<QPushButton*>(kv::ControlById(dialog, CAssociateImagesDlg::IDC_ASSOCIATE));
    pages->setCurrentItem(pages->topLevelItem(0));
    dialog->ImageList()->setCurrentRow(2);
    associate->click();
    currentAfter = dialog->ImageList()->currentRow();
    selectedAfter = dialog->ImageList()->selectedItems().size();
    associate->click();
    for (int i = 0; i < pages->topLevelItemCount(); ++i) column << pages->topLevelItem(i)->text(1);
    dialog->reject();
  });
  AssociateCommand()->trigger();
  EXPECT_EQ(currentAfter, -1);
  EXPECT_EQ(selectedAfter, 0);
  EXPECT_EQ(column, QStringList({"suite.tif, p. 3", ""}));
}

// OK with no page associated anew leaves the score unchanged: closing it
// does not ask to save.
TEST_F(PageImagesTest, OkWithoutANewAssociationLeavesTheScoreUnchanged)
{
  CEMFView* view = OpenWithoutScans(WriteMovedScore());
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const std::string page1 = (scratch / "scans" / "Page1.tif").string();
  doc.SetPageImage(0, 0, page1, 1);
  doc.SetModifiedFlag(false);
  QStringList imageTexts;
  apptest::WhenModal<CAssociateImagesDlg>([&](CAssociateImagesDlg* dialog) {
    for (int i = 0; i < dialog->PageList()->topLevelItemCount(); ++i)
      imageTexts << dialog->PageList()->topLevelItem(i)->text(1);
    dialog->accept();
  });
  AssociateCommand()->trigger();
  EXPECT_EQ(imageTexts, QStringList({"Page1.tif", "page2.tif"}));
  EXPECT_EQ(PageName(doc, 0), page1);
  EXPECT_FALSE(doc.IsModified());
}

// Cancel changes neither the pages nor the Preview setting; the selected
// image page is shown only while Preview is on.
TEST_F(PageImagesTest, CancelledAssociationChangesNothing)
{
  const fs::path path = WriteMovedScore();
  CEMFView* view = OpenWithoutScans(path);
  ASSERT_NE(view, nullptr);
  bool previewShown = true, previewAfterCheck = false;
  apptest::WhenModal<CAssociateImagesDlg>([&](CAssociateImagesDlg* dialog) {
    auto* preview = static_cast<QCheckBox*>(kv::ControlById(dialog, CAssociateImagesDlg::IDC_PREVIEW_CHECK));
    EXPECT_FALSE(preview->isChecked());
    EXPECT_EQ(dialog->AddImageFile(QString::fromStdString((scratch / "scans" / "page2.tif").string())), 1);
    EXPECT_EQ(dialog->AddImageFile(QString::fromStdString(path.string())), 0);
    dialog->ImageList()->setCurrentRow(0);
    previewShown = dialog->Preview()->Image().IsValid();
    preview->click();
    previewAfterCheck = dialog->Preview()->Image().IsValid();
    dialog->PageList()->setCurrentItem(dialog->PageList()->topLevelItem(1));
    static_cast<QPushButton*>(kv::ControlById(dialog, CAssociateImagesDlg::IDC_ASSOCIATE))->click();
    dialog->reject();
  });
  view->Document().SetModifiedFlag(false);
  QAction* command = AssociateCommand();
  ASSERT_NE(command, nullptr);
  command->trigger();
  EXPECT_FALSE(previewShown);
  EXPECT_TRUE(previewAfterCheck);
  EXPECT_EQ(PageName(view->Document(), 1), "/gone/page2.tif");
  EXPECT_FALSE(view->Document().IsModified());
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kRecognitionOptions] & 0x01, 0);
  EXPECT_TRUE(frame->findChildren<ScoreImagePane*>().isEmpty());
}

// A scan that turns up beside the score after it was opened is found when
// its page is about to be shown, and its path is written into the page.
TEST_F(PageImagesTest, AScanFoundWhenItsPageIsShownIsWrittenIntoThePage)
{
  CEMFView* view = OpenWithoutScans(WriteMovedScore());
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  EXPECT_EQ(doc.GetPageImagePath(0), 0);
  EXPECT_EQ(PageName(doc, 0), "C:\\SCANS\\OLD\\page1.tif");
  fs::copy_file(scratch / "scans" / "Page1.tif", scratch / "score" / "Page1.tif");
  EXPECT_EQ(doc.GetPageImagePath(0), 1);
  EXPECT_EQ(PageName(doc, 0), fs::weakly_canonical(scratch / "score" / "Page1.tif").string());
  EXPECT_EQ(PageName(doc, 1), "/gone/page2.tif");  // its scan is still missing
}

// A grey scan smaller than its page: reduced to one bit as recognition
// reads it, at the level measured on the page (the scanner's threshold is
// the scanner's alone), and centred on a white page-sized canvas.
TEST_F(PageImagesTest, AGreyScanSmallerThanItsPageIsOneBitAndCentredOnThePage)
{
  fs::create_directories(scratch / "scans");
  const fs::path scanPath = scratch / "scans" / "grey.tif";
  CGearImage grey;
  ASSERT_EQ(grey.CreateBlank(200, 100, 8), 0);
  grey.FillColor(0, 0x00606060);  // no paper in it, darker than mid-grey: ink
  ASSERT_EQ(grey.Save(scanPath.string().c_str(), kGearSaveTiff), 0);
  const fs::path path = WriteMovedScore();
  CEMFView* view = OpenWithoutScans(path);
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  ASSERT_TRUE(doc.SetPageImage(0, 0, scanPath.string(), 1));
  app::Settings().ScannerSettings[8] = 64;

  const QImage page = doc.LoadPageImage(0);
  const kv::Size size = doc.PageSize(doc.PageAt(0));
  ASSERT_FALSE(page.isNull());
  ASSERT_GT(size.cx, 200);
  EXPECT_EQ(page.size(), QSize(size.cx, size.cy));
  const QPoint centre(size.cx / 2, size.cy / 2);
  EXPECT_EQ(qGray(page.pixel(centre)), 0);
  EXPECT_EQ(qGray(page.pixel(centre + QPoint(98, 48))), 0);
  EXPECT_EQ(qGray(page.pixel(centre + QPoint(103, 0))), 255);
  EXPECT_EQ(qGray(page.pixel(5, 5)), 255);
  for (int y = 0; y < page.height(); y += 37)
    for (int x = 0; x < page.width(); x += 41) ASSERT_TRUE(qGray(page.pixel(x, y)) % 255 == 0) << x << "," << y;
}

// A scan turned on the scanner was recognised level: the image pane shows it
// level too.
TEST_F(PageImagesTest, ATurnedScanIsShownLevelAsItWasRecognised)
{
  fs::create_directories(scratch / "scans");
  const fs::path scanPath = scratch / "scans" / "turned.tif";
  kv::ImagingErrorList errors;
  std::optional<kv::Image> scan = kv::Image::Create(1200, 1600, 1, errors);
  ASSERT_TRUE(scan);
  kv::Fill(*scan, 0xFFFFFF, errors);
  for (int staff = 0; staff < 8; ++staff)
    for (int line = 0; line < 5; ++line)
      for (int t = 0; t < 3; ++t)
        for (int x = 100; x < 1100; ++x) scan->SetPixel(x, 200 + staff * 160 + line * 18 + t, 0);
  scan->SetResolution(300, 300);
  ASSERT_TRUE(kv::RotateByAngle(*scan, 2.0, kv::RotateMode::KeepSize, errors));
  ASSERT_TRUE(kv::SaveTiffPage(*scan, scanPath, kv::TiffCompression::Group4, false, errors));
  const fs::path path = WriteMovedScore();
  CEMFView* view = OpenWithoutScans(path);
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  ASSERT_TRUE(doc.SetPageImage(0, 0, scanPath.string(), 1));

  const QImage page = doc.LoadPageImage(0);
  ASSERT_FALSE(page.isNull());
  // The first staff line at both ends of the staff: on the turned scan its
  // right end lies 35 rows lower.
  const int left = (page.width() - 1200) / 2 + 200, right = (page.width() - 1200) / 2 + 1000;
  auto firstInk = [&](int x) {
    for (int y = 0; y < page.height(); ++y)
      if (qGray(page.pixel(x, y)) == 0)
        return y;
    return -1;
  };
  ASSERT_GT(firstInk(left), 0);
  EXPECT_NEAR(firstInk(left), firstInk(right), 1);
}

}  // namespace

namespace {

class ImagePaneTest : public PageImagesTest {};

// The image pane shows a scan's ink in the ink colour on the pane's
// background colour; a click there shows its page point in the Zoom
// Window, and in Zoom mode zooms the score.
TEST_F(ImagePaneTest, TheScanTakesTheViewColoursAndAClickMovesTheZoomWindow)
{
  fs::create_directories(scratch / "scans");
  const fs::path scanPath = scratch / "scans" / "ink.tif";
  CGearImage grey;
  ASSERT_EQ(grey.CreateBlank(200, 100, 8), 0);
  grey.FillColor(0, 0x00202020);
  ASSERT_EQ(grey.Save(scanPath.string().c_str(), kGearSaveTiff), 0);
  CEMFView* view = OpenWithoutScans(WriteMovedScore());
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  ASSERT_TRUE(doc.SetPageImage(0, 0, scanPath.string(), 1));
  auto* splitter = qobject_cast<kv::RowSplitter*>(view->parentWidget());
  ASSERT_NE(splitter, nullptr);
  ASSERT_TRUE(splitter->SplitRow(300));
  auto* pane = qobject_cast<ScoreImagePane*>(splitter->Pane(0));
  ASSERT_NE(pane, nullptr);
  view->SetZoomIndex(6);  // 25 %
  const kv::Size size = doc.PageSize(doc.PageAt(0));
  const QRect page = view->PageRect(0);
  view->ScrollToDocPoint(page.left(), page.top() + size.cy / 8 - 150);
  QApplication::processEvents();
  const QPoint centre = page.topLeft() + QPoint(size.cx / 8, size.cy / 8) - view->ScrollOrigin();
  ASSERT_TRUE(pane->rect().contains(centre));

  auto setColour = [](int entry, uint32_t colorRef) {
    kv::StoreU32LE(app::Settings().VAVViewSettings.data(), 4 + 4 * size_t(entry), colorRef);
  };
  setColour(0, 0x00C0FFFF);  // light yellow paper
  setColour(2, 0x000000C0);  // dark red ink
  const QImage shown = pane->grab().toImage();
  shown.save(QString::fromStdString((fs::path(KV_BUILD_DIR) / "image-pane-colours.png").string()));
  const QColor ink = shown.pixelColor(centre);
  const QColor paper = shown.pixelColor(centre + QPoint(40, 0));
  EXPECT_EQ(ink, QColor(0xC0, 0, 0));
  EXPECT_EQ(paper, QColor(0xFF, 0xFF, 0xC0));

  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  zoom->show();
  QTest::mouseClick(pane, Qt::LeftButton, {}, centre);
  EXPECT_NEAR(zoom->ZoomPoint().x(), size.cx / 2, 4);
  EXPECT_NEAR(zoom->ZoomPoint().y(), size.cy / 2, 4);
  EXPECT_EQ(zoom->FirstSourceView(), static_cast<QWidget*>(view));

  kv::AppBase::Instance()->Router().Route(CEMFView::kZoomModeCommand);
  QTest::mouseClick(pane, Qt::LeftButton, {}, centre);
  EXPECT_EQ(view->ZoomIndex(), 7);
  QTest::mouseClick(pane, Qt::RightButton, {}, centre);
  EXPECT_EQ(view->ZoomIndex(), 6);
  ToolPalette() = CToolPalette();
}

// With Mouse Track on, the mouse moving over the scans moves the Zoom
// Window along and the status bar shows its page point, as over the score.
TEST_F(ImagePaneTest, MovingOverTheScansTracksTheZoomWindowAndTheStatusPosition)
{
  CEMFView* view = OpenTwoScannedPages();
  ASSERT_NE(view, nullptr);
  auto* splitter = qobject_cast<kv::RowSplitter*>(view->parentWidget());
  ASSERT_NE(splitter, nullptr);
  if (splitter->RowCount() == 1) {
    ASSERT_TRUE(splitter->SplitRow(300));
  }
  auto* pane = qobject_cast<ScoreImagePane*>(splitter->Pane(0));
  ASSERT_NE(pane, nullptr);
  view->SetZoomIndex(6);  // 25 %
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  CZoomWnd* zoom = ZoomWnd();
  ASSERT_NE(zoom, nullptr);
  zoom->show();
  ASSERT_TRUE(zoom->Flags() & CZoomWnd::kMouseTrack);

  const QPoint origin = view->PageRect(0).topLeft() - view->ScrollOrigin();
  for (const QPoint page : {QPoint(400, 600), QPoint(1000, 200)}) {
    const QPoint at = origin + page / 4;
    ASSERT_TRUE(pane->rect().contains(at));
    QTest::mouseMove(pane, at);
    QApplication::processEvents();
    EXPECT_NEAR(zoom->ZoomPoint().x(), page.x(), 4);
    EXPECT_NEAR(zoom->ZoomPoint().y(), page.y(), 4);
    const QStringList shown = frame->PaneText(CMainFrame::kPositionPane).split(',');
    ASSERT_EQ(shown.size(), 2) << frame->PaneText(CMainFrame::kPositionPane).toStdString();
    EXPECT_NEAR(shown[0].toInt(), page.x(), 4);
    EXPECT_NEAR(shown[1].toInt(), page.y(), 4);
  }
  // Mouse Click only: moves leave the Zoom Window where it is.
  zoom->SetFlags(zoom->Flags() & ~CZoomWnd::kMouseTrack);
  const QPoint kept = zoom->ZoomPoint();
  QTest::mouseMove(pane, origin + QPoint(500, 500) / 4);
  QApplication::processEvents();
  EXPECT_EQ(zoom->ZoomPoint(), kept);
}

}  // namespace
