/*
 * Converts page lengths between units and brings a page descriptor's words into a range the layout
 * can work with. Paper sizes in pixels come from a small table of inches multiplied by a
 * resolution. Descriptor clean-up runs in two stages: resolution, paper code and orientation are
 * repaired first, then sizes and margins are fitted to each other. Turning the page and measuring
 * its working width are separate calls that take the words as they stand.
 */
#include "editor/page_units.h"

#include <algorithm>
#include <cmath>

namespace {

struct Paper {
  double width;
  double height;
};
// The A4 entry is kept as stored (8.284 x 11.716), not the exact size:
// pages laid out on it keep their pixel sizes.
constexpr Paper kPapers[4] = {{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}, {8.5, 11.0}};

// Entry 4 repeats the Letter size, so asking for the Custom paper gives 8.5 x 11.
const Paper& PaperAt(int n)
{
  return kPapers[n >= 1 && n <= 4 ? n - 1 : 0];
}

using LD = LevelDescriptor;

}  // namespace

double ConvertUnits(double value, int from, int to, int resolution)
{
  using namespace page_units;
  if (from == to)
    return value;
  if (from == kPixels && (to == kInches || to == kMetres))
    return resolution != 0 ? value / resolution : 0.0;
  if ((from == kInches || from == kMetres) && to == kPixels)
    return value * resolution;
  if (from == kInches && to == kMetres)
    return value * 0.0254;
  if (from == kMetres && to == kInches)
    return value * 39.37007874015748;
  return 0.0;
}

double GetPaperWidthInches(int n)
{
  return PaperAt(n).width;
}

double GetPaperHeightInches(int n)
{
  return PaperAt(n).height;
}

// The cast drops the fraction: A4 at 300 dots per inch is 8.284 x 300 = 2485.2, so 2485 pixels.
int GetPaperWidthPixels(int n, int resolution)
{
  return int(ConvertUnits(GetPaperWidthInches(n), page_units::kInches, page_units::kPixels, resolution));
}

int GetPaperHeightPixels(int n, int resolution)
{
  return int(ConvertUnits(GetPaperHeightInches(n), page_units::kInches, page_units::kPixels, resolution));
}

void ClampPageValues(LevelDescriptor page)
{
  using namespace page_units;
  const int width = std::clamp<int>(page.Word(LD::kWidth), kMinPageSize, kMaxPageSize);
  const int height = std::clamp<int>(page.Word(LD::kHeight), kMinPageSize, kMaxPageSize);
  const int left = std::clamp<int>(page.Word(LD::kLeftMargin), 0, width);
  // Left is settled before right, so on a crowded page the right margin gives way: width 1000 with
  // left 700 and right 500 ends as 700 and 300, a working width of 0.
  const int right = std::clamp<int>(page.Word(LD::kRightMargin), 0, width - left);
  const int top = std::clamp<int>(page.Word(LD::kTopMargin), 0, height);
  const int bottom = std::clamp<int>(page.Word(LD::kBottomMargin), 0, height - top);
  page.SetWord(LD::kWidth, int16_t(width));
  page.SetWord(LD::kHeight, int16_t(height));
  page.SetWord(LD::kLeftMargin, int16_t(left));
  page.SetWord(LD::kRightMargin, int16_t(right));
  page.SetWord(LD::kTopMargin, int16_t(top));
  page.SetWord(LD::kBottomMargin, int16_t(bottom));
}

void ClampPageDescriptor(LevelDescriptor page)
{
  using namespace page_units;
  if (page.Word(LD::kResolution) <= 0)
    page.SetWord(LD::kResolution, kDefaultResolution);
  if (page.Word(LD::kPaperSize) < kLetter || page.Word(LD::kPaperSize) > kCustom)
    page.SetWord(LD::kPaperSize, kCustom);
  if (page.Word(LD::kFormat) != kPortrait && page.Word(LD::kFormat) != kLandscape)
    page.SetWord(LD::kFormat, kPortrait);
  ClampPageValues(page);
}

void ApplyPageOrientation(LevelDescriptor page)
{
  // Both sides are read before either is written, because the second SetWord still needs the old
  // width.
  const int16_t width = page.Word(LD::kWidth);
  const int16_t height = page.Word(LD::kHeight);
  const bool landscape = page.Word(LD::kFormat) == page_units::kLandscape;
  page.SetWord(LD::kWidth, landscape ? std::max(width, height) : std::min(width, height));
  page.SetWord(LD::kHeight, landscape ? std::min(width, height) : std::max(width, height));
}

int WorkingPageWidth(const LevelDescriptor& page)
{
  return page.Word(LD::kWidth) - page.Word(LD::kLeftMargin) - page.Word(LD::kRightMargin);
}
