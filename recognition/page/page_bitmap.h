// The one-bit page the recognisers read: rows padded to 4 bytes, the most
// significant bit the leftmost pixel, a 0 bit black (polarity 1).
#pragma once

#include <cstdint>

struct PageBitmap {
  const uint8_t* bits = nullptr;  // first byte of the pixel rows as stored
  int width = 0;                  // pixels
  int height = 0;                 // rows
  int stride = 0;                 // bytes per stored row
  bool bottomUp = true;           // the first stored row is the bottom of the page
  int dpi = 0;                    // 0 when the image states none

  // The stored bytes of page row y (y = 0 is the top row).
  const uint8_t* PageRow(int y) const
  {
    const int stored = bottomUp ? height - 1 - y : y;
    return bits + static_cast<std::ptrdiff_t>(stored) * stride;
  }
};
