#include "recognition/page/page_context.h"

#include <algorithm>

void PageContext::SetResolution(int dpi)
{
  if (dpi <= 0)
    dpi = 300;
  dpi = std::min(dpi, 32767);
  g_nRecogDpi = static_cast<int16_t>(dpi);
  g_nRecogUnit = static_cast<int16_t>(dpi >> 6);
  g_nRecogDpiSixth = static_cast<int16_t>(dpi / 6);
}

void PageContext::AddWarning(RecogWarning w)
{
  if (std::find(warnings.begin(), warnings.end(), w) == warnings.end())
    warnings.push_back(w);
}

void PageContext::Reset()
{
  pageInfo = PageImageInfo{};
  pageImageSize = 0;
  pagePolarity = 1;
  SetResolution(300);
  g_nBandShift = 5;
  g_nBandHeight = 32;
  rle = RlePage{};
  bandCounts = BandColumnCounts{};
  staveTable.Clear();
  barlineTable.Clear();
  spaceBarLines.Clear();
  columnRuns = ColumnRunList{};
  warnings.clear();
}
