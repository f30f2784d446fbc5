#include "recognition/page/page_context.h"

#include <algorithm>

// The score store holds the resolution of the page being worked on (new
// objects are sized from it); the context keeps its own copy of the same
// values so the stages read them from the context they are given.
void PageContext::SetResolution(int dpi)
{
  auto& store = StoreGlobals();
  store.SetResolution(dpi);
  g_nRecogDpi = store.resolution;
  g_nRecogUnit = store.pageUnit;
  g_nRecogDpiSixth = store.largeUnit;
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
  textCandidates.Clear();
}
