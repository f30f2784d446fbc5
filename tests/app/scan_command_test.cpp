#include <gtest/gtest.h>

#include <QApplication>
#include <QSpinBox>
#include <QTimer>

#include "app/app_test_support.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_view.h"
#include "imaging_ui/scan_dialog.h"
#include "support/sane_test_config.h"

namespace {

QAction* Command(QMainWindow& window, int id)
{
  return kv::FindCommandAction(window.findChildren<QAction*>(), id);
}

class ScanCommandTest : public apptest::AppFixture {
 protected:
  kvtest::SaneTestConfig sane{"test", "test-picture \"Grid\"\n"};
};

TEST_F(ScanCommandTest, ScannedPagesOpenAsAnImageDocument)
{
  platform.scanner = true;
  Start();
  QAction* acquire = Command(*frame, 32867);
  ASSERT_NE(acquire, nullptr);
  QApplication::processEvents();
  ASSERT_TRUE(acquire->isEnabled());

  // Scan two pages in the dialog the command opens.
  bool answered = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CScanDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answered = true;
    dialog->ResolutionBox()->setValue(150);
    dialog->PagesBox()->setValue(2);
    dialog->ScanPages();
  });
  acquire->trigger();
  ASSERT_TRUE(answered);
  const auto views = frame->findChildren<CImageView*>();
  ASSERT_EQ(views.size(), 1);
  CImageDoc& document = views[0]->Document();
  EXPECT_EQ(document.PageCount(), 2);
  EXPECT_EQ(document.Page(0).DpiX(), 150);
  EXPECT_TRUE(document.IsModified());
  EXPECT_TRUE(questions.shown.empty());
}

}  // namespace
