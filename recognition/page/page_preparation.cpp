#include "recognition/page/page_preparation.h"

#include <memory>
#include <new>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "recognition/page/barlines.h"
#include "recognition/page/line_candidates.h"
#include "recognition/page/recog_strings.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/staves.h"

int FindLongRuns()
{
  RecogGlobals& g = Recog();
  auto table = std::make_unique<LineCandidateTable>();
  RlePage& rle = g.rle;
  if (RecFindLineCandidates(*table, rle) <= 0)
    return 0;
  RecRefineStaffLines(*table, rle, 3);
  RecDropShortLines(*table, table->header.lengthRef >> 3);
  RecEstimateLineSpacing(*table);
  RecRefineStaffLines(*table, rle, 3);
  RecRefineStaffLines(*table, rle, 3);
  const int m = table->header.lengthRef;
  const int width = g.pageInfo.width;
  int minimum;
  if (m < width / 2)
    minimum = m / 5;
  else if (m < 2 * width / 3)
    minimum = m / 3;
  else
    minimum = m / 2;
  RecDropShortLines(*table, minimum);
  RecGroupLines(*table);
  RecFindSystems(*table);
  table->header.savedNext = 0;
  g.staveTable.current = 0;
  return 1;
}

int PreparePage(const PageBitmap& bits, std::span<const int> systemStaffCounts)
{
  RecogGlobals& g = Recog();
  // Below 64 dpi the unit U is 0 and the thresholds lose their meaning.
  if (g.g_nRecogDpi < kMinRecogDpi) {
    g.AddWarning(RecogWarning::ResolutionTooLow);
    return 0;
  }
  if (!SetPageImageInfo(bits, g))
    return 0;
  if (BuildRlePage(bits, g) == 0)
    return 0;
  g.staveTable.Clear();
  g.barlineTable.Clear();
  g.spaceBarLines.Clear();
  try {
    if (FindLongRuns() == 0)
      return 0;
  } catch (const std::bad_alloc&) {
    kv::ShowMessage(kv::LoadString(kStrMemory), "", kv::MessageIcon::Error);
    return 0;
  }
  return RecFindBarlines(systemStaffCounts);
}

PageBitmap PageBitmapFromDib(const kv::DibView& dib)
{
  PageBitmap p;
  if (dib.Empty() || !dib.IsOneBit())
    return p;
  p.bits = dib.bits;
  p.width = dib.width;
  p.height = dib.height;
  p.stride = dib.stride;
  p.bottomUp = true;
  p.dpi = dib.dpiY > 0 ? dib.dpiY : dib.dpiX;
  return p;
}

int RecognizePageStructure(const PageBitmap& bits)
{
  RecogGlobals& g = Recog();
  g.Reset();
  if (bits.bits == nullptr)
    return 0;
  if (bits.dpi == 0)
    g.SetResolution(300);
  else if (bits.dpi < kMinRecogDpi) {
    g.g_nRecogDpi = static_cast<int16_t>(bits.dpi);
    g.AddWarning(RecogWarning::ResolutionTooLow);
    return 0;
  } else
    g.SetResolution(bits.dpi);
  return PreparePage(bits);
}
