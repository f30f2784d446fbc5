// The context of page-structure recognition for the page being recognised:
// page facts, scale values, the run-length image, the tables every stage
// reads and writes, and the parameters. Every stage takes it explicitly; the
// caller owns it (one page at a time; Reset() clears it for the next one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognition/page/page_params.h"
#include "recognition/page/recognition_tables.h"
#include "score/store_globals.h"

// The run-length page: 16-bit words, an index of 32-bit row offsets every 16
// rows, then the rows (see rle_page.h).
struct RlePage {
  std::vector<int16_t> words;
  int32_t used = 0;  // words written by BuildRlePage
};

// Black pixels per column and band of rows. Counts are 16-bit so that a
// column black over a whole band of 256 or more rows does not wrap.
struct BandColumnCounts {
  std::vector<uint16_t> counts;  // bands * stride
  int stride = 0;                // bytesPerRow * 8
  int bands = 0;
};

// Problems that do not stop a page but leave part of it unrecognised.
enum class RecogWarning {
  ResolutionTooLow,  // refused: below 64 dpi the unit U would be 0
  PageTooLarge,      // refused: a side beyond the 16-bit coordinates
  TooManyStaves,     // staves after the 32nd were not entered
  BarlineListFull,   // a barline list reached 149 entries
};

constexpr int kMinRecogDpi = 64;
constexpr int kMaxPageWidth = 32736;  // padded width must stay below 32768
constexpr int kMaxPageHeight = 32767;

struct PageContext {
  // Facts of the page bitmap: the store's PageImageInfo (width, height,
  // bytesPerRow = ((width + 31) >> 3) & ~3) and the two further facts of the
  // recognition: bytesPerRow * height, and the polarity (1: a 0 bit is
  // black; 0: bytes are inverted first, so a 1 bit is black).
  PageImageInfo pageInfo;
  uint32_t pageImageSize = 0;
  int16_t pagePolarity = 1;

  // Page scale values.
  int16_t g_nRecogDpi = 300;
  int16_t g_nRecogUnit = 4;       // U = dpi >> 6
  int16_t g_nRecogDpiSixth = 50;  // dpi / 6
  int16_t g_nBandShift = 5;
  int16_t g_nBandHeight = 32;

  RlePage rle;
  BandColumnCounts bandCounts;
  StaveTable staveTable;
  BarlineTable barlineTable;
  BarlineTable spaceBarLines;
  ColumnRunList columnRuns;

  std::vector<RecogWarning> warnings;

  // The boxes found around the staves that hold music, not text (ruled
  // grids): the symbol stage gathers them for the page text stage.
  Rect16List textCandidates;

  // Thresholds of the stages; Reset() keeps them.
  PageParams params;

  // Sets dpi, U and dpi/6 (300 when dpi is 0).
  void SetResolution(int dpi);
  void AddWarning(RecogWarning w);
  void Reset();

  // Short reads of the scale values and the page size.
  int U() const { return g_nRecogUnit; }
  int Dpi() const { return g_nRecogDpi; }
  int PageW() const { return pageInfo.width; }
  int PageH() const { return pageInfo.height; }
};
