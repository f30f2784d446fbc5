/*
 * Resets the page state between pages and hands out its single instance.
 */
#include "recognition/page/recog_globals.h"

#include <algorithm>

void RecogGlobals::SetResolution(int dpi)
{
  StoreGlobals().SetResolution(dpi);
}

void RecogGlobals::AddWarning(RecogWarning w)
{
  if (std::find(warnings.begin(), warnings.end(), w) == warnings.end())
    warnings.push_back(w);
}

void RecogGlobals::Reset()
{
  pageInfo = PageImageInfo{};
  pageImageSize = 0;
  pagePolarity = 1;
  // The scale values are references into the score store, so this changes the store's resolution
  // as well.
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

RecogGlobals& Recog()
{
  // Never deleted, so references to it stay valid until the program ends.
  static auto* globals = new RecogGlobals();
  return *globals;
}
