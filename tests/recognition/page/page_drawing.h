// Synthetic one-bit pages for the page-recognition tests, and a PNG dump of
// a page with the found staves, systems and barlines drawn over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recognition/page/page_bitmap.h"
#include "recognition/page/page_context.h"

namespace pagetest {

// A white page stored bottom-up, rows padded to 4 bytes, a 0 bit black.
class TestPage {
 public:
  TestPage(int width, int height, int dpi = 300);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Dpi() const { return m_dpi; }
  int Stride() const { return m_stride; }

  void SetBlack(int x, int y, bool black = true);
  bool IsBlack(int x, int y) const;
  // Fills [x0, x1) x [y0, y1), clipped to the page.
  void Fill(int x0, int y0, int x1, int y1, bool black = true);
  // A line of the given thickness from (x0, y0) to (x1, y1), centred.
  void Line(double x0, double y0, double x1, double y1, double thickness);
  void Disc(double cx, double cy, double r);
  // Sets every padding bit of every row to black.
  void BlackenPadding();

  PageBitmap View() const;
  std::vector<uint8_t>& Bits() { return m_bits; }

 private:
  int m_width;
  int m_height;
  int m_dpi;
  int m_stride;
  std::vector<uint8_t> m_bits;
};

// A page as the page fuzz target lays out its input: width, height and
// resolution in the first five bytes, then the pixel rows from the top (set
// bits white), white below a short input. bits holds the rows; false when
// the file cannot be read or is shorter than the header.
bool LoadFuzzPage(const std::filesystem::path& file, std::vector<uint8_t>& bits, PageBitmap& page);

// Geometry of a drawn staff.
struct DrawnStaff {
  int xLeft = 0;
  int xRight = 0;  // exclusive
  int yTop = 0;    // centre row of the top line
  int space = 0;   // line distance
  int thickness = 0;
  double slope = 0;  // dy per dx
  int LineY(int line, int x) const;
};

// Draws five lines.
DrawnStaff DrawStaff(TestPage& page, int xLeft, int xRight, int yTop, int space, int thickness,
                     double slope = 0.0);
// A barline through the staves from the top line of `from` to the bottom line
// of `to` (both inclusive) at x.
void DrawBarline(TestPage& page, const DrawnStaff& from, const DrawnStaff& to, int x, int width);

// The page as the run-length page holds it: a black pixel without a black
// neighbour among its eight goes, a white pixel with black on its four sides
// is filled (pixel by pixel, for checking the encoder).
TestPage WithoutStrayPixels(const TestPage& page);

// Encodes the page into the context (after a Reset).
bool LoadPage(PageContext& ctx, const TestPage& page);

// Writes the page of the context with the found staves
// (green lines), systems (blue brackets) and barlines (red) as an RGB PNG.
bool WriteOverlayPng(PageContext& ctx, const std::filesystem::path& path);

}  // namespace pagetest
