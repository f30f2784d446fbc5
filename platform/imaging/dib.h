// The device-independent bitmap view of an image: the form the page
// recognisers read.
//
// Layout (the same bytes an image keeps, so a view costs no copy):
// - rows are stored bottom-up: `bits` points at the bottom row of the page,
//   and page row y (counted from the top) starts at
//   bits + (height - 1 - y) * stride;
// - every row is padded to a multiple of 4 bytes:
//   stride = ((width * bitCount + 31) / 32) * 4;
// - for one bit per pixel the most significant bit of a byte is the leftmost
//   pixel; a 0 bit is black and a 1 bit white, whatever the photometric of
//   the file the page came from; palette[0] is black (0x000000) and
//   palette[1] white (0xFFFFFF); the padding bits after the last column of a
//   row are 1 (white), so a reader may scan all stride bytes of a row;
// - for 4 and 8 bits a pixel is an index into the palette; 24 bits are
//   blue, green, red bytes.
//
// Resolution is in dots per inch, 0 when the file states none.
//
// A view does not own its pixels: it is valid while the image it came from
// is alive and unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

struct DibView {
  int32_t width = 0;     ///< pixels, 0 for no image
  int32_t height = 0;    ///< rows
  int32_t bitCount = 0;  ///< 1, 4, 8 or 24
  int32_t dpiX = 0;      ///< dots per inch, 0 = not stated
  int32_t dpiY = 0;
  int32_t stride = 0;                 ///< bytes per stored row, a multiple of 4
  const uint8_t* bits = nullptr;      ///< first stored row (the bottom row)
  const uint32_t* palette = nullptr;  ///< 0x00RRGGBB entries; null for 24 bits
  int32_t paletteSize = 0;            ///< 2 for one bit, 16, 256, or 0

  static constexpr int32_t StrideFor(int32_t width, int32_t bitCount)
  {
    return static_cast<int32_t>(((int64_t(width) * bitCount + 31) / 32) * 4);
  }

  bool Empty() const { return bits == nullptr || width <= 0 || height <= 0; }
  bool IsOneBit() const { return bitCount == 1; }
  size_t ImageBytes() const { return size_t(stride) * size_t(height); }

  /// Start of page row y, counted from the top (0 <= y < height).
  const uint8_t* Row(int32_t y) const { return bits + size_t(height - 1 - y) * size_t(stride); }

  /// The stored bit of a one-bit pixel, x from the left and y from the top:
  /// 0 = black, 1 = white.
  int Bit(int32_t x, int32_t y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  bool IsBlack(int32_t x, int32_t y) const { return Bit(x, y) == 0; }

  /// Resolution as pixels per metre, as a bitmap header stores it (0 when
  /// not stated).
  int32_t XPelsPerMeter() const { return DpiToPelsPerMeter(dpiX); }
  int32_t YPelsPerMeter() const { return DpiToPelsPerMeter(dpiY); }
  static constexpr int32_t DpiToPelsPerMeter(int32_t dpi)
  {
    return dpi <= 0 ? 0 : static_cast<int32_t>(dpi / 0.0254 + 0.5);
  }
};

}  // namespace kv
