// The state of page-structure recognition for the page being recognised:
// page facts, scale values, the run-length image and the tables every stage
// reads and writes. One page at a time; Reset() clears it for the next one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

struct RecogGlobals {
  // Facts of the page bitmap: the store's PageImageInfo (width, height,
  // bytesPerRow = ((width + 31) >> 3) & ~3) and the two further facts of the
  // recognition: bytesPerRow * height, and the polarity (1: a 0 bit is
  // black; 0: bytes are inverted first, so a 1 bit is black).
  PageImageInfo pageInfo;
  uint32_t pageImageSize = 0;
  int16_t pagePolarity = 1;

  // Page scale values: the score store's resolution values, held once
  // there, so a new score header resets them for recognition too.
  int16_t& g_nRecogDpi = StoreGlobals().resolution;
  int16_t& g_nRecogUnit = StoreGlobals().pageUnit;       // U = dpi >> 6
  int16_t& g_nRecogDpiSixth = StoreGlobals().largeUnit;  // dpi / 6
  int16_t g_nBandShift = 5;
  int16_t g_nBandHeight = 32;

  RlePage rle;
  BandColumnCounts bandCounts;
  StaveTable staveTable;
  BarlineTable barlineTable;
  BarlineTable spaceBarLines;
  ColumnRunList columnRuns;

  std::vector<RecogWarning> warnings;

  // Sets dpi, U and dpi/6 (300 when dpi is 0 or less, 32767 above).
  void SetResolution(int dpi);
  void AddWarning(RecogWarning w);
  void Reset();
};

// The recognition state of the program.
RecogGlobals& Recog();

// Short reads of the scale values and page size the stages use throughout.
namespace recog {
inline int U()
{
  return Recog().g_nRecogUnit;
}
inline int Dpi()
{
  return Recog().g_nRecogDpi;
}
inline int PageW()
{
  return Recog().pageInfo.width;
}
inline int PageH()
{
  return Recog().pageInfo.height;
}
}  // namespace recog
