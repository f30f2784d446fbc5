// Page preparation: the run-length page and the recognition tables of one
// page, then staff finding and barline detection in order.
//
// Reads the page bitmap and the page scale values; writes every table of
// PageContext.
#pragma once

#include <span>

#include "platform/imaging/dib.h"
#include "recognition/page/page_bitmap.h"
#include "recognition/page/page_context.h"

// 0 on failure (also when no stave is found); otherwise the result of barline
// detection. The resolution
// (PageContext::SetResolution) must be set. A resolution below 64 dpi or a page
// beyond 16-bit coordinates is refused with a warning before anything is
// built.
int PreparePage(PageContext& ctx, const PageBitmap& bits, std::span<const int> systemStaffCounts = {});
// 1 when staff finding ran; 0 when the candidate table overflowed, or when
// no line candidate crossed the centre and no stave was found elsewhere.
int FindLongRuns(PageContext& ctx);

// The bitmap view of a one-bit image.
PageBitmap PageBitmapFromDib(const kv::DibView& dib);
// Resets the recognition state, sets the resolution (300 when the page
// states none) and prepares the page.
int RecognizePageStructure(PageContext& ctx, const PageBitmap& bits);
