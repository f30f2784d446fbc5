// The same scene drawn on the recording painter and on a QImage: the
// recording lists the calls, the image shows where the ink went.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <vector>

#include "platform/qt/program_fonts.h"
#include "platform/qt/qt_painter.h"
#include "support/recording_painter.h"

namespace kv {
namespace {

// Checks the painter interface by drawing on a recorder, which lists calls as text, and on an
// in-memory image whose pixels are then read back. Most image tests follow one path: make a white
// image, draw through a QtPainter, end the painting, then compare single pixels or count the inked
// ones inside and outside an expected box. Painting has to end before the pixels are read, either
// by leaving the painter's scope or by ending the native painter. Tests that draw the music glyph
// load the program fonts first.
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);
constexpr char32_t kGClef = 0xE050;

QImage WhiteImage(int w = 200, int h = 150)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// The raw pixel carries an alpha byte, so it is converted before it is compared with the Colour
// constants.
Colour At(const QImage& image, int x, int y)
{
  return FromQColor(QColor(image.pixel(x, y)));
}

// Pixels that differ from white inside and outside r.
std::pair<int, int> InkInsideOutside(const QImage& image, const Rect& r)
{
  // Ink is any pixel that is not pure white, so even a faint smoothed edge counts. The exact
  // comparison works because both sides have full alpha.
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255))
        ++(r.Contains(Point{x, y}) ? inside : outside);
  return {inside, outside};
}

// The origin moves everything 10 pixels right and down on the device. Pen and brush stay in force
// until changed, so the order of the calls is part of the scene.
void DrawScene(Painter& p)
{
  p.SetOrigin(Point{10, 10});
  p.SetPen(Pen{PenStyle::Solid, 1, kRed});
  p.SetBrush(Brush{BrushStyle::Solid, kBlue});
  p.Rectangle(Rect{0, 0, 20, 10});
  p.Line(Point{0, 20}, Point{30, 20});
  const Point zigzag[] = {{40, 0}, {50, 10}, {60, 0}};
  p.Polyline(zigzag);
  const Point curve[] = {{0, 40}, {10, 30}, {20, 50}, {30, 40}};
  p.PolyBezier(curve);
  // The null brush leaves the ellipse hollow. The red pen from above still draws its outline.
  p.SetBrush(Brush{BrushStyle::Null, 0});
  p.Ellipse(Rect{40, 30, 60, 50});
  // FillRect takes its own colour and uses neither pen nor brush, so the block gets no red
  // outline.
  p.FillRect(Rect{70, 0, 80, 10}, 0x000000);
  p.SetFont(FontSpec{-16, 700, false, false, "Times New Roman"});
  p.SetTextColour(0x000000);
  p.SetTextAlign(kAlignLeft | kAlignTop);
  p.DrawText(Point{0, 60}, "Allegro");
  p.DrawMusicGlyph(Point{120, 100}, kGClef, 40);
}

TEST(Painter, RecordingListsEveryCallInOrder)
{
  kvtest::RecordingPainter rec;
  DrawScene(rec);
  // Coordinates are recorded as the caller gave them, without the origin added. A Line shows up as
  // a MoveTo and a LineTo.
  EXPECT_EQ(rec.ops, (std::vector<std::string>{
                         "SetOrigin 10,10",
                         "SetPen solid 1 #FF0000",
                         "SetBrush solid #0000FF",
                         "Rectangle 0,0,20,10",
                         "MoveTo 0,20",
                         "LineTo 30,20",
                         "Polyline 40,0 50,10 60,0",
                         "PolyBezier 0,40 10,30 20,50 30,40",
                         "SetBrush null",
                         "Ellipse 40,30,60,50",
                         "FillRect 70,0,80,10 #000000",
                         "SetFont \"Times New Roman\" -16 w700",
                         "SetTextColour #000000",
                         "SetTextAlign left top",
                         "DrawText 0,60 \"Allegro\"",
                         "DrawMusicGlyph 120,100 U+E050 40",
                     }));
  // The position is the end of the Line. The Polyline and PolyBezier drawn later do not move it.
  EXPECT_EQ(rec.State().position, (Point{30, 20}));
}

TEST(Painter, ShapesLandOnTheirPixels)
{
  QImage image = WhiteImage();
  {
    QtPainter p(&image);
    DrawScene(p);
  }
  // Rectangle 0,0,20,10 at origin 10,10: red outline over 10..29 x 10..19, blue inside.
  EXPECT_EQ(At(image, 10, 10), kRed);
  EXPECT_EQ(At(image, 29, 19), kRed);
  EXPECT_EQ(At(image, 30, 19), kWhite);
  EXPECT_EQ(At(image, 29, 20), kWhite);
  EXPECT_EQ(At(image, 15, 15), kBlue);
  // The line stops short of its end point.
  EXPECT_EQ(At(image, 10, 30), kRed);
  EXPECT_EQ(At(image, 39, 30), kRed);
  EXPECT_EQ(At(image, 40, 30), kWhite);
  // The filled rectangle covers 80..89 x 10..19 exactly.
  EXPECT_EQ(At(image, 80, 10), 0x000000u);
  EXPECT_EQ(At(image, 89, 19), 0x000000u);
  EXPECT_EQ(At(image, 90, 19), kWhite);
  EXPECT_EQ(At(image, 89, 20), kWhite);
  // The ellipse is outlined, not filled.
  EXPECT_EQ(At(image, 60, 50), kWhite);
  // Moved by the origin, the ellipse spans 50..70 by 40..60. Its centre is 60,50 and its leftmost
  // outline point is 50,50.
  EXPECT_EQ(At(image, 50, 50), kRed);
}

TEST(Painter, GClefLeavesInkInsideItsBoxAndNoneOutside)
{
  ASSERT_TRUE(LoadProgramFonts()) << "the music font is missing from the build's fonts folder";
  QImage image = WhiteImage();
  QtPainter p(&image);
  auto metrics = p.MusicGlyphMetrics(kGClef, 60);
  ASSERT_TRUE(metrics);
  Point at{50, 100};
  // The metrics are relative to the glyph's own origin, so the ink box is shifted to the drawing
  // point before it is compared with the image.
  Rect box = Offset(metrics->ink, at);
  // A G clef is about 2.7 spaces wide and 7 tall (an em is 4 spaces).
  EXPECT_NEAR(box.Width(), 60 * 2.7 / 4, 6);
  // At an em of 60 a space is 15 pixels, which makes the expected box about 40.5 wide and 105
  // high.
  EXPECT_NEAR(box.Height(), 60 * 7.0 / 4, 8);
  EXPECT_GT(metrics->advance, 0);
  p.DrawMusicGlyph(at, kGClef, 60);
  // The painter is still in scope here, so the painting is ended by hand before the pixels are
  // counted.
  p.Native().end();
  auto [inside, outside] = InkInsideOutside(image, box);
  // At least a tenth of the box must be inked, so an almost empty drawing does not pass.
  EXPECT_GT(inside, box.Width() * box.Height() / 10);
  EXPECT_EQ(outside, 0);
  // The ink reaches the box's edges (the box is not too large).
  auto [shrunkInside, shrunkOutside] =
      InkInsideOutside(image, Rect{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2});
  EXPECT_GT(shrunkOutside, 0);
  (void)shrunkInside;
}

TEST(Painter, MissingGlyphHasNoMetrics)
{
  ASSERT_TRUE(LoadProgramFonts());
  QImage image = WhiteImage();
  QtPainter p(&image);
  // A code point the font lacks and a size of 0 both give no metrics, so callers must test the
  // result before using it.
  EXPECT_FALSE(p.MusicGlyphMetrics(0xF8FE, 40));
  EXPECT_FALSE(p.MusicGlyphMetrics(kGClef, 0));
}

TEST(Painter, TextIsAlignedAtItsPoint)
{
  // Three pairs are enough to cover each horizontal and each vertical alignment once.
  for (uint32_t align : {kAlignLeft | kAlignTop, kAlignRight | kAlignBottom, kAlignCenter | kAlignBaseline}) {
    QImage image = WhiteImage(300, 120);
    QtPainter p(&image);
    p.SetFont(FontSpec{-24, 400, false, false, "Arial"});
    p.SetTextAlign(align);
    Size extent = p.TextExtent("Hello");
    FontMetrics fm = p.CurrentFontMetrics();
    // Guards the rest of the test: with an extent near zero the expected box would mean nothing.
    ASSERT_GT(extent.cx, 30);
    EXPECT_EQ(extent.cy, fm.ascent + fm.descent);
    Point at{150, 60};
    // Works out the top left corner of the text from the alignment. With an extent 60 wide, for
    // example, right alignment at x = 150 starts the text at 90 and centring starts it at 120.
    int left = (align & kAlignHorizontalMask) == kAlignRight    ? at.x - extent.cx
               : (align & kAlignHorizontalMask) == kAlignCenter ? at.x - extent.cx / 2
                                                                : at.x;
    int top = (align & kAlignVerticalMask) == kAlignBottom     ? at.y - extent.cy
              : (align & kAlignVerticalMask) == kAlignBaseline ? at.y - fm.ascent
                                                               : at.y;
    p.DrawText(at, "Hello");
    p.Native().end();
    // One pixel of slack on the left and right allows for smoothed glyph edges. The height gets
    // none.
    auto [inside, outside] =
        InkInsideOutside(image, Rect{left - 1, top, left + extent.cx + 1, top + extent.cy});
    EXPECT_GT(inside, 50) << align;
    EXPECT_EQ(outside, 0) << align;
  }
}

TEST(Painter, FaceNamesMapToTheLiberationFonts)
{
  EXPECT_EQ(MapFaceName("Times New Roman"), "Liberation Serif");
  // Face names are matched without regard to case, and a name without a mapping is passed through
  // unchanged.
  EXPECT_EQ(MapFaceName("arial"), "Liberation Sans");
  EXPECT_EQ(MapFaceName("Courier New"), "Liberation Mono");
  EXPECT_EQ(MapFaceName("Garamond"), "Garamond");
  QFont serif = ToQFont(FontSpec{-20, 700, true, false, "Times New Roman"});
  // QFontInfo reports the font Qt really picked, while the QFont only repeats the request. This
  // check therefore fails when the Liberation font is not available.
  EXPECT_EQ(QFontInfo(serif).family(), "Liberation Serif");
  EXPECT_TRUE(QFontInfo(serif).bold());
  EXPECT_TRUE(QFontInfo(serif).italic());
  EXPECT_EQ(serif.pixelSize(), 20);
  // A positive height is the cell height.
  QFont cell = ToQFont(FontSpec{30, 400, false, false, "Arial"});
  QFontMetrics fm(cell);
  EXPECT_NEAR(fm.ascent() + fm.descent(), 30, 1);
}

TEST(Painter, XorDrawnTwiceRestoresTheImage)
{
  ASSERT_TRUE(LoadProgramFonts());
  QImage image = WhiteImage();
  // A varied background shows errors that a plain one could hide. The pixel at 20,30, for example,
  // gets red 20, green 30 and blue 600 & 255 = 88.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x * y) & 255));
  const QImage original = image.copy();
  // The left four pixels are set in the upper four rows and the right four in the lower rows, one
  // byte for each row.
  uint8_t bits[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
  ImageView mono{bits, 8, 8, 1, ImageView::Format::Mono1};
  // Each step undoes itself when repeated, provided that every pixel is xored and none is blended.
  // DrawImage is given its raster operation as an argument.
  auto draw = [&](QtPainter& p) {
    p.SetRasterOp(RasterOp::Xor);
    p.SetPen(Pen{PenStyle::Solid, 1, 0xFFFFFF});
    p.SetBrush(Brush{BrushStyle::Solid, 0x00FF00});
    p.Rectangle(Rect{5, 5, 60, 40});
    p.Line(Point{0, 0}, Point{199, 149});
    p.Ellipse(Rect{80, 10, 130, 60});
    p.SetPen(Pen{PenStyle::Dot, 1, 0x0000FF});
    const Point zigzag[] = {{10, 100}, {40, 70}, {70, 100}, {100, 70}};
    p.Polyline(zigzag);
    p.FillRect(Rect{150, 100, 190, 140}, 0x123456);
    p.SetTextColour(0xFFFFFF);
    p.SetFont(FontSpec{-20, 400, false, false, "Arial"});
    p.DrawText(Point{100, 100}, "Presto");
    p.DrawMusicGlyph(Point{160, 90}, kGClef, 40);
    p.DrawImage(Rect{20, 110, 36, 126}, mono, Rect{0, 0, 8, 8}, RasterOp::Xor);
    p.InvertRect(Rect{0, 0, 10, 10});
  };
  {
    QtPainter p(&image);
    draw(p);
  }
  // Without this check a painter that draws nothing would pass the test.
  EXPECT_NE(image, original);
  {
    // A new painter starts from the default state, so the second pass runs under the same
    // conditions as the first.
    QtPainter p(&image);
    draw(p);
  }
  EXPECT_EQ(image, original);
}

TEST(Painter, InvertFlipsEveryBitOfTheRectangle)
{
  QImage image = WhiteImage(20, 20);
  image.setPixel(3, 3, qRgb(0x12, 0x34, 0x56));
  QtPainter p(&image);
  p.InvertRect(Rect{2, 2, 5, 5});
  p.SetRasterOp(RasterOp::Invert);
  p.FillRect(Rect{10, 10, 12, 12}, kRed);  // colour does not matter under invert
  p.Native().end();
  // Each channel becomes 255 minus itself: 0x12 gives 0xED, 0x34 gives 0xCB and 0x56 gives 0xA9.
  // Pixel 5,5 stays white because the right and bottom edges are not part of the rectangle.
  EXPECT_EQ(image.pixel(3, 3), qRgb(0xED, 0xCB, 0xA9));
  EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(11, 11), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(12, 12), qRgb(255, 255, 255));
}

TEST(Painter, ClippingKeepsInkInsideAndRestoreLiftsIt)
{
  ASSERT_TRUE(LoadProgramFonts());
  QImage image = WhiteImage();
  {
    QtPainter p(&image);
    p.SetOrigin(Point{10, 10});
    p.Save();
    p.SetClipRect(Rect{20, 20, 80, 60});       // device 30,30 - 90,70
    p.IntersectClipRect(Rect{0, 0, 70, 100});  // device 30,30 - 80,70
    // The clip is kept in device coordinates. The two rectangles become 30,30 - 90,70 and 10,10 -
    // 80,110, and their overlap is 30,30 - 80,70.
    EXPECT_EQ(p.State().clip, (Rect{30, 30, 80, 70}));
    p.SetOrigin(Point{0, 0});  // the clip stays where it is on the device
    // The fill, the thick line and the glyph all reach past the clip, so each kind of drawing is
    // tested against it.
    p.FillRect(Rect{0, 0, 200, 150}, 0x000000);
    p.SetPen(Pen{PenStyle::Solid, 5, kRed});
    p.Line(Point{0, 0}, Point{200, 150});
    p.DrawMusicGlyph(Point{40, 120}, kGClef, 80);
    p.Restore();
    EXPECT_EQ(p.State().origin, (Point{10, 10}));
    EXPECT_FALSE(p.State().clip);
    p.FillRect(Rect{150, 120, 160, 130}, 0x000000);  // device 160,130 - 170,140
  }
  Rect clip{30, 30, 80, 70};
  int outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      bool ink = image.pixel(x, y) != qRgb(255, 255, 255);
      // The black fill covers the whole clip and nothing drawn later is white, so every pixel
      // inside must be inked. Outside, only the square drawn after Restore is allowed.
      if (clip.Contains(Point{x, y}))
        EXPECT_TRUE(ink) << x << "," << y;
      else if (ink && !(Rect{160, 130, 170, 140}.Contains(Point{x, y})))
        ++outside;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(At(image, 165, 135), 0x000000u);
}

TEST(Painter, ImagesAreScaledIntoTheDestination)
{
  // 4x2 one-bit image: row 0 = 1010, row 1 = 0101.
  uint8_t mono[2] = {0xA0, 0x50};
  // Set bits take the first colour and clear bits the second. The leftmost pixel is the highest
  // bit, so 0xA0 begins 1010.
  ImageView view{mono, 4, 2, 1, ImageView::Format::Mono1, kRed, kWhite};
  uint32_t rgb[2] = {0xFF00FF00, 0xFF0000FF};  // green, blue as 0xAARRGGBB
  ImageView colour{reinterpret_cast<const uint8_t*>(rgb), 2, 1, 8, ImageView::Format::Rgb32};
  QImage image = WhiteImage(40, 40);
  {
    QtPainter p(&image);
    p.DrawImage(Rect{0, 0, 8, 4}, view, Rect{0, 0, 4, 2});
    p.DrawImage(Rect{10, 10, 30, 20}, colour, Rect{0, 0, 2, 1});
    // Sixteen one-bit pixels need two bytes for each row, but the stride is 1.
    ImageView bad{mono, 16, 2, 1, ImageView::Format::Mono1};  // stride too small: ignored
    p.DrawImage(Rect{0, 30, 40, 40}, bad, Rect{0, 0, 16, 2});
  }
  // The 4x2 image fills 8x4 pixels, so each source pixel becomes a 2x2 block. 1,1 still shows the
  // first pixel, while 2,0 shows the second, whose bit is clear.
  EXPECT_EQ(At(image, 0, 0), kRed);
  EXPECT_EQ(At(image, 1, 1), kRed);
  EXPECT_EQ(At(image, 2, 0), kWhite);
  EXPECT_EQ(At(image, 2, 2), kRed);
  EXPECT_EQ(At(image, 0, 2), kWhite);
  EXPECT_EQ(At(image, 8, 0), kWhite);
  // Two source pixels over a width of 20 give 10 columns each: green in 10..19 and blue in 20..29.
  EXPECT_EQ(At(image, 10, 10), Rgb(0, 255, 0));
  EXPECT_EQ(At(image, 19, 19), Rgb(0, 255, 0));
  EXPECT_EQ(At(image, 20, 10), Rgb(0, 0, 255));
  EXPECT_EQ(At(image, 30, 10), kWhite);
  // The rejected image was aimed at rows 30 to 39, so no ink may appear below row 29.
  EXPECT_EQ(InkInsideOutside(image, Rect{0, 0, 40, 30}).second, 0);
}

}  // namespace
}  // namespace kv
