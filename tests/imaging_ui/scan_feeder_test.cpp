// Sheets pulled in askew by the document feeder, through the Scan dialog:
// the feeder of the sheets backend (tests/support/sane_sheets_backend.cpp)
// turns each sheet by its own angle.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "imaging_ui/scan_dialog.h"
#include "support/recording_questions.h"
#include "support/sane_test_config.h"

namespace {

// The row of the first black pixel of column x from the top, or -1.
int FirstInkRow(const kv::Image& page, int x)
{
  const uint32_t white = page.Pixel(0, 0);
  for (int y = 0; y < page.Height(); ++y)
    if (page.Pixel(x, y) != white)
      return y;
  return -1;
}

// How far the top staff line rises (negative) or falls from a quarter to
// three quarters of the sheet's width, in pixels.
int TopLineDrop(const kv::Image& page)
{
  const int left = FirstInkRow(page, page.Width() / 4), right = FirstInkRow(page, 3 * page.Width() / 4);
  return left < 0 || right < 0 ? 1 << 20 : right - left;
}

// Puts the sheets backend before SANE starts and the angles of the
// feeder's sheets into its environment.
class SheetsBackend {
 public:
  explicit SheetsBackend(const std::string& angles)
  {
    Keep("LD_LIBRARY_PATH", m_libraryPath);
    Keep("KV_TEST_SHEET_ANGLES", m_angles);
    const std::string path = m_libraryPath ? std::string(KV_SANE_SHEETS_DIR) + ":" + *m_libraryPath
                                           : std::string(KV_SANE_SHEETS_DIR);
    ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    ::setenv("KV_TEST_SHEET_ANGLES", angles.c_str(), 1);
  }
  ~SheetsBackend()
  {
    Restore("LD_LIBRARY_PATH", m_libraryPath);
    Restore("KV_TEST_SHEET_ANGLES", m_angles);
  }
  SheetsBackend(const SheetsBackend&) = delete;
  SheetsBackend& operator=(const SheetsBackend&) = delete;

 private:
  static void Keep(const char* name, std::optional<std::string>& value)
  {
    if (const char* old = std::getenv(name))
      value = old;
  }
  static void Restore(const char* name, const std::optional<std::string>& value)
  {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> m_libraryPath, m_angles;
};

// Three sheets turned each its own way come out of the feeder level, each
// turned back by its own angle; with Deskew off they stay as they came.
// Inverted sheets are levelled first: their turned-in corners are the
// page's background, not blank paper.
TEST(ScanFeeder, EachSheetFromTheFeederIsLevelledByItsOwnAngle)
{
  const double angles[] = {1.5, -1.0, 0.6};
  SheetsBackend backend("1.5,-1.0,0.6");
  kvtest::SaneTestConfig config("kvsheets");
  kvtest::QuestionsRecorder questions;
  std::string error;
  auto session = kv::SaneSession::Open(&error);
  ASSERT_TRUE(session) << error;
  struct Case {
    bool deskew, invert;
  };
  std::optional<uint32_t> paper;
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    const bool deskew = c.deskew;
    SCOPED_TRACE(::testing::Message() << (deskew ? "deskew on" : "deskew off") << (c.invert ? ", inverted" : ""));
    auto devices = session->Devices(&error);
    ASSERT_TRUE(devices) << error;
    ASSERT_EQ(devices->size(), 1u);
    CScanDlg dialog(session, std::move(*devices));
    dialog.resize(640, 420);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The automatic preview looks at the glass as the dialog shows.
    for (int i = 0; i < 200 && !dialog.AutoCropBox()->isEnabled(); ++i) QTest::qWait(10);
    dialog.AutoPreviewBox()->setChecked(true);
    dialog.DeskewBox()->setChecked(deskew);
    dialog.InvertBox()->setChecked(c.invert);
    dialog.AutoResolutionBox()->setChecked(false);
    dialog.SourceBox()->setCurrentIndex(CScanDlg::kFeederSource);
    dialog.ResolutionBox()->setValue(300);
    dialog.PagesBox()->setValue(3);
    QTest::mouseClick(dialog.ScanButton(), Qt::LeftButton);
    for (int i = 0; i < 400 && dialog.isVisible(); ++i) QTest::qWait(5);
    ASSERT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(questions.shown.empty());
    const std::vector<kv::Image> pages = dialog.TakePages();
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "sheet " << i + 1 << " turned " << angles[i] << " degrees");
      ASSERT_EQ(pages[i].Width(), 1200);
      // Over the half width between the two columns a turned line drops
      // by tan(angle) x 600 pixels.
      const int turned = int(std::lround(std::tan(angles[i] * M_PI / 180) * 600));
      EXPECT_NEAR(TopLineDrop(pages[i]), deskew ? 0 : turned, 2);
      const kv::Image& page = pages[i];
      const uint32_t corner = page.Pixel(0, 0);
      EXPECT_EQ(page.Pixel(page.Width() - 1, page.Height() - 1), corner);
      EXPECT_EQ(page.Pixel(0, page.Height() - 1), corner);
      if (!c.invert)
        paper = corner;
      else if (paper)
        EXPECT_NE(corner, *paper);
    }
  }
  session.reset();
  kv::SaneSession::End();
}

}  // namespace
