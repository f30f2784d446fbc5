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

int FindLongRuns(PageContext& ctx)
{
  auto table = std::make_unique<LineCandidateTable>();
  const int found = RecFindLineCandidates(ctx, *table);
  if (found < 0)
    return 0;
  // Without a line through the centre the staves may still lie to one side:
  // the system search looks there as well.
  if (found > 0)
    RefineLineCandidates(ctx, *table);
  RecFindSystems(ctx, *table);
  table->header.savedNext = 0;
  ctx.staveTable.current = 0;
  return found > 0 || ctx.staveTable.count > 0 ? 1 : 0;
}

int PreparePage(PageContext& ctx, const PageBitmap& bits, std::span<const int> systemStaffCounts)
{
  // Below 64 dpi the unit U is 0 and the thresholds lose their meaning.
  if (ctx.g_nRecogDpi < kMinRecogDpi) {
    ctx.AddWarning(RecogWarning::ResolutionTooLow);
    return 0;
  }
  if (!SetPageImageInfo(bits, ctx))
    return 0;
  if (BuildRlePage(bits, ctx) == 0)
    return 0;
  ctx.staveTable.Clear();
  ctx.barlineTable.Clear();
  ctx.spaceBarLines.Clear();
  try {
    // A page whose long lines form no stave (text, rules) has no structure
    // to report: it fails instead of passing with nothing found.
    if (FindLongRuns(ctx) == 0 || ctx.staveTable.count == 0)
      return 0;
  } catch (const std::bad_alloc&) {
    kv::ShowMessage(kv::LoadString(kStrMemory), "", kv::MessageIcon::Error);
    return 0;
  }
  return RecFindBarlines(ctx, systemStaffCounts);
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
  // Recognition scales by the horizontal resolution (the vertical one only
  // when the horizontal is not stated), as the page run does.
  p.dpi = dib.dpiX > 0 ? dib.dpiX : dib.dpiY;
  return p;
}

int RecognizePageStructure(PageContext& ctx, const PageBitmap& bits)
{
  ctx.Reset();
  if (bits.bits == nullptr)
    return 0;
  if (bits.dpi == 0)
    ctx.SetResolution(300);
  else if (bits.dpi < kMinRecogDpi) {
    ctx.g_nRecogDpi = static_cast<int16_t>(bits.dpi);
    ctx.AddWarning(RecogWarning::ResolutionTooLow);
    return 0;
  } else
    ctx.SetResolution(bits.dpi);
  return PreparePage(ctx, bits);
}
