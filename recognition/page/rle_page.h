// The run-length page: the one-bit page as black runs per row, with black
// counts per column and band of rows.
//
// Layout of RlePage::words: (height / 16 + 2) 32-bit index entries (two
// words each, low word first), entry k the word offset of row 16k; then the
// rows top to bottom. A row: [0] its length in words (8 + boundaries),
// [1] the previous row's length (0 in row 0), [2] its black pixels, [3..7] 0,
// then boundaries b0 b1 b2 ... where [b0, b1), [b2, b3) ... are the black
// runs. The last boundary is the padded width W = bytesPerRow * 8; a row ending
// white closes with the empty run [W, W). Padding columns are encoded like
// pixels; the queries clip to the page width.
#pragma once

#include <cstdint>

#include "recognition/page/page_bitmap.h"
#include "recognition/page/page_context.h"

using RleRow = int16_t*;

// Sets the page facts and band size of the current page from the bitmap.
// Fails (false, with a warning) when the page cannot be held in 16-bit
// coordinates.
bool SetPageImageInfo(const PageBitmap& bitmap, PageContext& ctx);

// Encodes the page into g.rle and fills g.bandCounts. Returns the words used,
// or 0 on failure (message shown).
int32_t BuildRlePage(const PageBitmap& bitmap, PageContext& ctx);

// Row y of the current page, or null outside 0 .. height-1.
RleRow GetRleRow(PageContext& ctx, int y);

inline int RowBoundaryCount(const int16_t* row)
{
  return static_cast<uint16_t>(row[0]) - 8;
}
inline RleRow NextRow(RleRow row)
{
  return row + static_cast<uint16_t>(row[0]);
}
inline RleRow PreviousRow(RleRow row)
{
  return row - static_cast<uint16_t>(row[1]);
}

// Black pixels of the row in [x0, x1).
int CountBlackInSpan(int x0, int x1, const int16_t* row);
// First x' >= x that is white (mode 0) or black (mode 1), limited to xEnd
// and the page width; the last boundary when no run is left.
int NextRunBoundary(PageContext& ctx, int mode, int x, int xEnd, const int16_t* row);
// Colour (0 black, 1 white) of the run of row y containing x; x becomes its
// start and end its end, clipped to the page width.
int GetRunAt(PageContext& ctx, int& x, int& end, int y);
// Colour of the vertical run through (x, top); rows [top, bottom) of it.
int GetVerticalRunExtent(PageContext& ctx, int x, int& top, int& bottom);
// Length of the black run containing x, or 0; end = its end.
int FindRunAfterX(PageContext& ctx, RleRow row, int x, int& end);
// Like FindRunAfterX, bridging gaps that are small against the resolution.
int FindRunNearX(PageContext& ctx, RleRow row, int x, int& end);
// True when (x, row) is black.
bool IsBlackAt(const int16_t* row, int x);
