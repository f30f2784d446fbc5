// A score whose page images moved: opening it asks for their folder, writes
// the found paths into the pages and shows the scans in the image pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/score_doc.h"
#include "app/score_image_pane.h"
#include "app/score_view.h"
#include "platform/core/block_table.h"
#include "platform/qt/program_fonts.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"
#include "support/vav_writer.h"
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
    EXPECT_TRUE(kvtest::WriteVavFile(path.string(), source->Score()));
    return path;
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

TEST_F(PageImagesTest, DecliningTheFolderOpensTheScoreWithoutItsScans)
{
  const fs::path path = WriteMovedScore();
  questions.answers.push_back(kv::MessageAnswer::No);
  scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
  QApplication::processEvents();
  auto views = frame->findChildren<CEMFView*>();
  ASSERT_EQ(views.size(), 1);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[1].icon, kv::MessageIcon::Warning);
  EXPECT_EQ(PageName(views[0]->Document(), 0), "C:\\SCANS\\OLD\\page1.tif");
  EXPECT_TRUE(frame->findChildren<ScoreImagePane*>().isEmpty());
}

}  // namespace
