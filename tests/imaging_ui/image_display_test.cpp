/*
 * Checks how GearImageDisplay scales, scrolls, paints and prints a page held in a CGearImage. The
 * tests build the page with MakePage, bind a display to it, set the device rectangle and a zoom or
 * fit where needed, then read back limits, mapped coordinates or painted pixels. Device rectangles
 * include their right and bottom edges, so {0, 0, 99, 49} is 100 x 50.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>
#include <filesystem>

#include "imaging_ui/image_display.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/operations.h"
#include "support/test_paths.h"

namespace {

// A white one-bit page of width x height with black pixels at the points.
void MakePage(CGearImage& image, int width, int height, std::initializer_list<QPoint> black)
{
  ASSERT_EQ(image.CreateBlank(width, height, 1), 0);
  // Pixel value 0 is black here, so the inverted blank page is white. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(image.Invert(), 0);
  for (const QPoint& p : black) image.GetImage()->SetPixel(p.x(), p.y(), 0);
}

TEST(ImageDisplay, ZoomScrollAndMappingAgree)
{
  CGearImage image;
  MakePage(image, 200, 100, {});
  GearImageDisplay display(image);
  ASSERT_EQ(display.SetDisplayDeviceRect({0, 0, 99, 49}), 0);  // 100 x 50
  ASSERT_EQ(display.SetDisplayZoom(200), 0);
  GearScrollInfo info;
  ASSERT_EQ(display.GetDisplayScrollInfo(&info), 0);
  // At 200 % the page is 400 x 200 and the window shows 100 x 50 of it, which leaves 300 and 150
  // to scroll.
  EXPECT_EQ(info.hMax, 300);
  EXPECT_EQ(info.vMax, 150);
  ASSERT_EQ(display.DisplayScrollTo(100, 40), 0);
  QPoint point(10, 10);
  ASSERT_EQ(display.PointToImage(point), 0);
  // (10 + 100) / 2 = 55 and (10 + 40) / 2 = 25: the scroll offset counts in zoomed pixels and is
  // added before dividing by the zoom.
  EXPECT_EQ(point, QPoint(55, 25));
  GearRect rect{55, 25, 60, 30};
  ASSERT_EQ(display.RectToWindow(rect), 0);
  EXPECT_EQ(rect, (GearRect{10, 10, 20, 20}));
  ASSERT_EQ(display.RectToImage(rect), 0);
  EXPECT_EQ(rect, (GearRect{55, 25, 60, 30}));
  GearRect shown;
  ASSERT_EQ(display.GetDisplayImageRect(&shown), 0);
  // The far corner comes to (99 + 100) / 2 = 99.5 and (49 + 40) / 2 = 44.5, both cut down to whole
  // page pixels.
  EXPECT_EQ(shown, (GearRect{50, 20, 99, 44}));

  // Scroll messages move within the limits.
  struct Case {
    int bar, code, position, expectH, expectV;
  };
  // Each case starts from the position the one before it left, so their order matters. Bar 0 is
  // horizontal and 1 vertical; a line is 16 and a page across is the window's 100. Page up from 7
  // stops at 0, and a thumb at 999 stops at 300.
  for (const Case c : {Case{1, kScrollLineDown, 0, 100, 56}, Case{0, kScrollPageDown, 0, 200, 56},
                       Case{0, kScrollBottom, 0, 300, 56}, Case{1, kScrollThumbTrack, 7, 300, 7},
                       Case{1, kScrollPageUp, 0, 300, 0}, Case{0, kScrollThumbPosition, 999, 300, 0}}) {
    ASSERT_EQ(display.DisplayScroll(c.bar, c.code, c.position), 0);
    display.GetDisplayScrollInfo(&info);
    EXPECT_EQ(info.hPos, c.expectH) << c.code;
    EXPECT_EQ(info.vPos, c.expectV) << c.code;
  }
}

TEST(ImageDisplay, FitShowRectAndEmptyDeviceRect)
{
  CGearImage image;
  MakePage(image, 200, 100, {});
  GearImageDisplay display(image);
  ASSERT_EQ(display.SetDisplayDeviceRect({0, 0, 99, 49}), 0);
  ASSERT_EQ(display.SetDisplayValue8(1), 0);
  EXPECT_DOUBLE_EQ(display.Zoom(), 0.5);
  ASSERT_EQ(display.SetDisplayDeviceRect({0, 0, 399, 199}), 0);
  EXPECT_DOUBLE_EQ(display.Zoom(), 2.0);  // fit follows the window
  // Right edge 9 lies before left edge 10: an empty width is refused and the former rectangle
  // stays.
  EXPECT_EQ(display.SetDisplayDeviceRect({10, 10, 9, 50}), -1);
  GearRect device;
  display.GetDisplayDeviceRect(&device);
  EXPECT_EQ(device, (GearRect{0, 0, 399, 199}));

  ASSERT_EQ(display.ShowRect({20, 10, 70, 35}), 0);  // 50 x 25 into 400 x 200
  EXPECT_DOUBLE_EQ(display.Zoom(), 8.0);
  QPoint corner(0, 0);
  display.PointToImage(corner);
  EXPECT_EQ(corner, QPoint(20, 10));
  CGearImage none;
  GearImageDisplay empty(none);
  EXPECT_EQ(empty.SetDisplayZoom(100), -1);
}

TEST(ImageDisplay, DrawsPixelsInTheInkColour)
{
  CGearImage image;
  MakePage(image, 20, 10, {QPoint(3, 4)});
  GearImageDisplay display(image);
  display.SetDisplayFlags(kGearDisplayOverlay);
  ASSERT_EQ(display.SetDisplayDeviceRect({0, 0, 19, 9}), 0);
  QImage canvas(20, 10, QImage::Format_RGB32);
  canvas.fill(Qt::blue);
  {
    QPainter painter(&canvas);
    ASSERT_EQ(display.Draw(painter), 0);
  }
  EXPECT_EQ(canvas.pixel(3, 4), qRgb(0, 0, 0));
  EXPECT_EQ(canvas.pixel(4, 4), qRgb(255, 255, 255));
  ASSERT_EQ(display.SetDisplayColorsRGB(1, 0x0000FF, -1, 0), 0);  // COLORREF red
  {
    QPainter painter(&canvas);
    display.Draw(painter);
  }
  EXPECT_EQ(canvas.pixel(3, 4), qRgb(255, 0, 0));
}

TEST(ImageDisplay, LowZoomReducesThinLinesToGreyOnlyWithSmoothRendering)
{
  CGearImage image;
  MakePage(image, 400, 400, {});
  for (int y = 0; y < 400; y += 4)
    for (int x = 0; x < 400; ++x) image.GetImage()->SetPixel(x, y, 0);
  for (bool smooth : {false, true}) {
    GearImageDisplay display(image);
    display.SetDisplayFlags(kGearDisplayOverlay);
    display.SetDisplayDeviceRect({0, 0, 99, 99});
    display.SetDisplayZoom(25);
    if (smooth)
      display.SetRenderMode(kGearRenderView, 90, false);
    QImage canvas(100, 100, QImage::Format_RGB32);
    {
      QPainter painter(&canvas);
      display.Draw(painter);
    }
    const int grey = qGray(canvas.pixel(50, 50));
    if (smooth) {
      // Each output pixel covers 4 rows, one of them black, so the mean is about 191. Without
      // smoothing the pixel stays pure black or pure white.
      EXPECT_GT(grey, 100);
      EXPECT_LT(grey, 250);
    } else {
      EXPECT_TRUE(grey == 0 || grey == 255) << grey;
    }
  }
}

TEST(ImageDisplay, PrintsToAPdfPage)
{
  kvtest::ScratchDir dir;
  CGearImage image;
  MakePage(image, 300, 300, {QPoint(10, 10)});
  image.SetResolution(300, 300);
  GearImageDisplay display(image);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((dir / "page.pdf").string()));
  ASSERT_EQ(display.Print(printer), 0);
  EXPECT_GT(std::filesystem::file_size(dir / "page.pdf"), 500u);

  // One inch at 300 dpi is one inch on a 72 dpi device.
  QImage device(200, 200, QImage::Format_RGB32);
  device.fill(Qt::white);
  QPainter painter(&device);
  ASSERT_EQ(display.Print(painter, 72), 0);
  painter.end();
  // Page pixel 10 lands at 10 * 72 / 300 = 2.4. The whole page takes 72 x 72, so (100, 100) is
  // left untouched.
  EXPECT_LT(qGray(device.pixel(2, 2)), 200);
  EXPECT_EQ(qGray(device.pixel(100, 100)), 255);
}

}  // namespace
