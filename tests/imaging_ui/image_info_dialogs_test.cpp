// The image preview control and the Image Info and Image Resolution
// Correction dialogs.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include "imaging_ui/image_info_dialogs.h"
#include "imaging_ui/image_preview.h"
#include "platform/imaging/errors.h"
#include "platform/qt/dialog_exchange.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

TEST(ImageDialogsTest, TheInfoNamesComeFromThePath)
{
  struct Case {
    const char* path;
    const char* title;
    const char* type;
    const char* folder;
  };
  const Case cases[] = {
      {"C:\\Scans\\page.tif", "page", "TIF", "C:\\Scans"},
      {"/home/ann/scans/etude.op.2.tiff", "etude.op.2", "TIFF", "/home/ann/scans"},
      {"", "", "", "Current"},  // a scan that has no file yet
      {"page.pcx", "page", "PCX", "Current"},
      {".hidden", ".hidden", "", "Current"},
  };
  // The type is what follows the last dot, in capitals, and both kinds of slash end a folder. A
  // dot in first place starts no type, so ".hidden" is all title, and a path without a folder
  // reads "Current".
  for (const Case& c : cases) {
    const ImageInfoNames names = SplitImagePath(QString::fromUtf8(c.path));
    EXPECT_EQ(names.title, QString::fromUtf8(c.title)) << c.path;
    EXPECT_EQ(names.type, QString::fromUtf8(c.type)) << c.path;
    EXPECT_EQ(names.folder, QString::fromUtf8(c.folder)) << c.path;
  }
}

TEST(ImageDialogsTest, TheInfoValuesFollowTheUnit)
{
  kv::ImagingErrorList errors;
  auto image = kv::Image::Create(2550, 3300, 1, errors);
  ASSERT_TRUE(image);
  image->SetResolution(300, 300);
  const kv::DibView dib = image->Dib();
  // Unit 0 is pixels, 1 inches and 2 millimetres; the info dialog's unit uses the same 0 and 1.
  const ImageInfoValues pixels = ImageInfoIn(dib, 0);
  EXPECT_EQ(pixels.width + " x " + pixels.height + " " + pixels.sizeUnit, "2550 x 3300 pixels");
  EXPECT_EQ(pixels.xResolution + " " + pixels.resolutionUnit, "300 dpi");
  const ImageInfoValues inches = ImageInfoIn(dib, 1);
  // 2550 / 300 = 8.5 and 3300 / 300 = 11, shown with one decimal.
  EXPECT_EQ(inches.width + " x " + inches.height + " " + inches.sizeUnit, "8.5 x 11.0 inches");
  const ImageInfoValues mm = ImageInfoIn(dib, 2);
  // 8.5 * 25.4 = 215.9 and 11 * 25.4 = 279.4 round to whole millimetres; 300 / 25.4 = 11.8 dots
  // per millimetre rounds to 12.
  EXPECT_EQ(mm.width + " x " + mm.height + " " + mm.sizeUnit, "216 x 279 mm");
  EXPECT_EQ(mm.xResolution + " " + mm.yResolution + " " + mm.resolutionUnit, "12 12 dpmm");
  // Without a resolution there is no size in inches: pixels are shown.
  image->SetResolution(0, 0);
  EXPECT_EQ(ImageInfoIn(image->Dib(), 1).sizeUnit, "pixels");
  EXPECT_EQ(ImageInfoIn(image->Dib(), 2).width, "2550");
}

TEST(ImageDialogsTest, TheInfoDialogShowsThePageAndStoresTheUnit)
{
  CGearImage image;
  ASSERT_EQ(image.LoadFile(kvtest::FixturePath("pages/piano-arpeggios.150dpi.tif").c_str(), 1), 0);
  uint8_t unit = 1;
  // ShowImageInfo runs its dialog modally and returns only once it closes, so the checks are
  // queued first and run from the dialog's own event loop. accept() at the end lets it return; a
  // failed ASSERT leaves only the lambda, with the dialog still open.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CImageInfoDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    const auto text = [&](int id) { return static_cast<QLabel*>(kv::ControlById(dialog, id))->text(); };
    EXPECT_EQ(text(CImageInfoDlg::kTitle), "piano-arpeggios.150dpi");
    EXPECT_EQ(text(CImageInfoDlg::kType), "TIF");
    EXPECT_EQ(text(CImageInfoDlg::kPage), "2");
    EXPECT_EQ(text(CImageInfoDlg::kWidth), "8.5");
    EXPECT_EQ(text(CImageInfoDlg::kWidth + 1), "inches");
    // 1275 pixels at 150 dpi are the 8.5 inches shown before; the click refills the labels at
    // once, without closing the dialog.
    static_cast<QRadioButton*>(kv::ControlById(dialog, CImageInfoDlg::kUnitPixel))->click();
    EXPECT_EQ(text(CImageInfoDlg::kWidth), "1275");
    EXPECT_EQ(text(CImageInfoDlg::kXResolution), "150");
    dialog->accept();
  });
  ShowImageInfo(image, QString::fromStdString(kvtest::FixturePath("pages/piano-arpeggios.150dpi.tif").string()), 2,
                unit);
  // The unit is passed by reference: 1 went in, and the pixel choice made in the dialog comes back
  // as 0.
  EXPECT_EQ(unit, 0);
}

TEST(ImageDialogsTest, TheVerticalResolutionFollowsTheHorizontal)
{
  CImageResolutionDlg dialog;
  dialog.m_strFile = "scan.tif";
  // Unequal values show whether filling the boxes already makes the vertical one follow.
  dialog.m_nXDpi = 72;
  dialog.m_nYDpi = 96;
  dialog.show();
  auto* x = static_cast<QSpinBox*>(kv::ControlById(&dialog, CImageResolutionDlg::kHorizontal));
  auto* y = static_cast<QSpinBox*>(kv::ControlById(&dialog, CImageResolutionDlg::kVertical));
  EXPECT_EQ(y->value(), 96);  // filled values are kept as given
  x->setValue(400);
  EXPECT_EQ(y->value(), 400);
  // The link runs one way: the vertical box can be changed alone, but only after the horizontal
  // one, whose change overwrites it.
  y->setValue(410);
  dialog.accept();
  EXPECT_EQ(dialog.m_nXDpi, 400);
  EXPECT_EQ(dialog.m_nYDpi, 410);
}

// The values are filled before the dialog takes its size: with a short file
// name the notice and the advice wrap, and must not squash the spin boxes.
TEST(ImageDialogsTest, TheResolutionDialogOpensLargeEnoughForItsValues)
{
  CImageResolutionDlg dialog;
  dialog.m_strFile = "p.tif";
  dialog.m_nPage = 2;
  dialog.m_nXDpi = dialog.m_nYDpi = 300;
  dialog.m_strAdvice = "The file states 72 x 72 dpi. Its staves suggest 300 dpi.";
  dialog.show();
  // Layout requests posted by show() are handled here, so the sizes read below are settled.
  QCoreApplication::processEvents();
  for (int id : {CImageResolutionDlg::kHorizontal, CImageResolutionDlg::kVertical}) {
    auto* box = static_cast<QSpinBox*>(kv::ControlById(&dialog, id));
    EXPECT_GE(box->height(), box->minimumSizeHint().height());
    EXPECT_GE(box->width(), box->minimumSizeHint().width());
  }
  EXPECT_GE(dialog.height(), dialog.minimumSizeHint().height());
  EXPECT_GE(dialog.width(), dialog.minimumSizeHint().width());
}

// 0 dpi is no resolution: OK says so and the dialog stays open.
TEST(ImageDialogsTest, AResolutionOfZeroIsRefused)
{
  kvtest::QuestionsRecorder questions;
  CImageResolutionDlg dialog;
  dialog.m_nXDpi = dialog.m_nYDpi = 72;
  dialog.m_strAdvice = "The file states 72 x 72 dpi. Its staves suggest 300 dpi.";
  dialog.show();
  const auto labels = dialog.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [&](QLabel* l) { return l->isVisible() && l->text() == dialog.m_strAdvice; }));
  auto* x = static_cast<QSpinBox*>(kv::ControlById(&dialog, CImageResolutionDlg::kHorizontal));
  x->setValue(0);
  dialog.accept();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("at least 1 dpi"), std::string::npos);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.m_nXDpi, 72);  // nothing taken
  // The vertical box follows to 300 too, so the second accept() passes and both fields are taken.
  x->setValue(300);
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.m_nYDpi, 300);
}

// The page is drawn fitted and centred, grey where staff lines are thin;
// a file that cannot be read leaves only the background.
TEST(ImageDialogsTest, ThePreviewDrawsThePageFittedIntoItself)
{
  kvtest::QuestionsRecorder questions;
  CImagePreviewStatic preview;
  preview.resize(200, 400);
  // A return of 1 does not mean that a page was read: the missing file below gives 1 as well, and
  // a null path gives 0. Image().IsValid() tells whether there is a picture.
  EXPECT_EQ(preview.SetImage(kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif").c_str(), 1, 2, 50, 0), 1);
  ASSERT_TRUE(preview.Image().IsValid());
  const QRect drawn = preview.ImageRect();
  EXPECT_EQ(drawn.width(), 200);
  // The width limits the fit: 200 * 11 / 8.5 is about 259 rows, which leaves about 70 above and
  // below.
  EXPECT_NEAR(drawn.height(), 259, 1);
  EXPECT_EQ(drawn.top(), (400 - drawn.height()) / 2);
  const QImage picture = preview.grab().toImage();
  picture.save(QString("%1/image-preview.png").arg(KV_BUILD_DIR));
  int dark = 0;
  for (int y = drawn.top(); y < drawn.bottom(); ++y)
    for (int x = 0; x < 200; ++x) dark += qGray(picture.pixel(x, y)) < 200;
  EXPECT_GT(dark, 500);

  const QRgb face = preview.palette().color(QPalette::Button).rgb();
  // Row 2 lies in the empty band above the page, which starts near row 70.
  EXPECT_EQ(picture.pixel(100, 2), face);
  EXPECT_EQ(preview.SetImage("/no/such/page.tif", 1, 2, 50, 0), 1);
  EXPECT_FALSE(preview.Image().IsValid());
  EXPECT_TRUE(preview.ImageRect().isEmpty());
  // (100, 200) was inside the page before; background there shows that the earlier picture is
  // gone.
  EXPECT_EQ(preview.grab().toImage().pixel(100, 200), face);
  EXPECT_EQ(preview.SetImage(nullptr, 0, 2, 50, 0), 0);
}

}  // namespace
