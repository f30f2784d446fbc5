/*
 * Checks painting on an image through a Qt painter, moving images over the clipboard, and showing
 * errors in a dialog. Attach opens a band of rows for drawing, and Detach or the destructor copies
 * that band back, so pixels are counted only after one of them has run. Clipboard and dialog
 * failures travel through the shared error list to the installed sink, which each test must
 * replace again before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "imaging_ui/image_dc.h"
#include "imaging_ui/image_error_dialog.h"
#include "platform/imaging/errors.h"

namespace {

// A blank image is black, hence the fill. The function returns void because the ASSERT macros need
// that, and a failure leaves only this helper, not the calling test.
void WhitePage(CGearImage& image, int width, int height, int depth = 1)
{
  ASSERT_EQ(image.CreateBlank(width, height, depth), 0);
  ASSERT_EQ(image.FillColor(0, 0xFFFFFF), 0);
}

// Counts pixels whose colour is exactly 0 at any depth. The image must be valid, since its pixels
// are dereferenced unchecked.
int BlackPixels(const CGearImage& image)
{
  int count = 0;
  const kv::Image& pixels = *image.GetImage();
  for (int32_t y = 0; y < pixels.Height(); ++y)
    for (int32_t x = 0; x < pixels.Width(); ++x) count += pixels.PixelRgb(x, y) == 0;
  return count;
}

TEST(ImageDC, DrawingChangesOnlyTheAttachedBand)
{
  CGearImage image;
  WhitePage(image, 40, 20);
  CGearImageDC dc;
  const GearRect band{30, 5, 0, 8};  // normalised to rows 5..7
  ASSERT_EQ(dc.Attach(&image, &band), 1);
  // A row of 40 one-bit pixels takes 5 bytes, padded to 8, and the band has three rows.
  EXPECT_EQ(dc.m_nBytes, 3u * 8u);
  // Rows are stored bottom up: the lowest row of the band, 7, is stored row 20 - 1 - 7 = 12, where
  // the band's memory begins.
  EXPECT_EQ(dc.m_pImageRows, image.GetImage()->Bits() + 12 * 8);
  dc.Painter()->fillRect(QRect(0, 0, 40, 20), Qt::black);  // covers the whole page
  EXPECT_EQ(dc.Detach(), 1);
  EXPECT_EQ(BlackPixels(image), 40 * 3);
  EXPECT_TRUE(image.GetDIB().IsBlack(0, 5));
  EXPECT_FALSE(image.GetDIB().IsBlack(0, 4));
  EXPECT_FALSE(image.GetDIB().IsBlack(0, 8));

  // A band of only the top row copies exactly that row.
  const GearRect top{0, 0, 40, 1};
  {
    CGearImageDC topDc;
    ASSERT_EQ(topDc.Attach(&image, &top), 1);
    topDc.Painter()->fillRect(QRect(0, 0, 40, 20), Qt::black);
  }  // the destructor copies back
  // Row 0 joins the three rows blackened before, making four.
  EXPECT_EQ(BlackPixels(image), 40 * 4);

  const GearRect outside{50, 50, 60, 60};
  EXPECT_EQ(dc.Attach(&image, &outside), 0);
  CGearImage none;
  EXPECT_EQ(dc.Attach(&none, nullptr), 0);
}

TEST(ImageDC, LineOrDotDrawsSquaresPixelsAndLines)
{
  struct Case {
    int points[4];
    int width;
    int black;
    QPoint inside, outside;
  };
  // Equal end points give a filled square with the pen width as its side: width 4 at 10 covers 8
  // to 11, 16 pixels in all. The line from 2 to 21 covers columns 2 to 20, 19 pixels.
  const Case cases[] = {
      {{10, 10, 10, 10}, 1, 1, QPoint(10, 10), QPoint(11, 10)},
      {{10, 10, 10, 10}, 4, 16, QPoint(8, 8), QPoint(12, 10)},
      {{2, 5, 21, 5}, 1, 19, QPoint(20, 5), QPoint(21, 5)},  // the end point is not drawn
  };
  for (const Case& c : cases) {
    CGearImage image;
    WhitePage(image, 30, 20, 8);
    CGearImageDC dc;
    ASSERT_EQ(dc.Attach(&image, nullptr), 1);
    EXPECT_EQ(DrawLineOrDot(*dc.Painter(), c.points, c.width, Qt::black), 1);
    dc.Detach();
    EXPECT_EQ(BlackPixels(image), c.black) << c.width;
    EXPECT_EQ(image.GetImage()->PixelRgb(c.inside.x(), c.inside.y()), 0u);
    EXPECT_NE(image.GetImage()->PixelRgb(c.outside.x(), c.outside.y()), 0u);
  }
}

TEST(ImageClipboard, CopyCutAndPasteKeepThePixels)
{
  QGuiApplication::clipboard()->clear();
  int flag = -1;
  EXPECT_EQ(GearIsClipboardImage(&flag), 0);
  CGearImage image, pasted;
  WhitePage(image, 20, 10);
  image.GetImage()->SetPixel(5, 5, 0);
  std::vector<std::string> reports;
  // The sink refers to a local vector, so the previous sink must be back before this test returns.
  const GearErrorSink previous = InstallGearErrorSink([&](const std::string& r) { reports.push_back(r); });
  EXPECT_GT(GearPasteFromClipboard(pasted), 0);  // nothing there: an error
  EXPECT_FALSE(pasted.IsValid());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("No image is available in clipboard"), std::string::npos);
  InstallGearErrorSink(previous);

  // The rectangle is inclusive, so 4..7 by 4..6 is 4 x 3 pixels. The black pixel at (5, 5) leaves
  // the image and lands at (1, 1) in the pasted one.
  ASSERT_EQ(GearCutToClipboard(image, {4, 4, 7, 6}), 0);
  EXPECT_EQ(BlackPixels(image), 0);
  EXPECT_EQ(GearIsClipboardImage(&flag), 1);
  ASSERT_EQ(GearPasteFromClipboard(pasted), 0);
  int32_t w = 0, h = 0, bpp = 0;
  ASSERT_EQ(pasted.GetDimensions(&w, &h, &bpp), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(bpp, 1);
  EXPECT_TRUE(pasted.GetDIB().IsBlack(1, 1));
  EXPECT_EQ(BlackPixels(pasted), 1);
}

TEST(ImageErrorDialog, ShowsTheReportWithTheExtraButtonsDisabled)
{
  CImageErrorDlg dialog("[0] tiff (1) Code=-2030 (0, 0)\r\nError-The file is damaged\r\n\r\n");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Error Report"));
  EXPECT_TRUE(dialog.Log()->isReadOnly());
  EXPECT_TRUE(dialog.Log()->toPlainText().contains(QStringLiteral("Code=-2030 (0, 0)\nError-The file")));
  int disabled = 0;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) disabled += !button->isEnabled();
  EXPECT_EQ(disabled, 3);

  InstallImageErrorDialog(nullptr);
  // The click is queued first because CheckGearError blocks in the dialog; the timer fires inside
  // the dialog's own event loop. The visibility test passes over the dialog built above, which is
  // never shown.
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* shown = qobject_cast<CImageErrorDlg*>(widget); shown && shown->isVisible())
        shown->CloseButton()->click();
  });
  kv::ImagingState().errors.Add(kv::imaging_error::kDamagedFile, "tiff");
  EXPECT_EQ(CheckGearError(1, 0), 1);  // returns once the dialog was closed
  EXPECT_TRUE(kv::ImagingState().errors.Empty());
  // Takes the dialog out of the sink, so an error in a later test does not open a window that
  // nobody closes.
  InstallGearErrorSink({});
}

}  // namespace
