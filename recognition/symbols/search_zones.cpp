#include "recognition/symbols/search_zones.h"

#include <algorithm>
#include <utility>

#include "recognition/page/staves.h"
#include "recognition/symbols/profiles.h"

namespace {

// ClipBoxesToZone stops adding obstacles at this used length.
constexpr int kObstacleListLimit = 1000;

int TopLine(const std::array<int32_t, 6>& s)
{
  return s[1];
}

int BottomLine(const std::array<int32_t, 6>& s)
{
  return s[5];
}

// The mean y of line (1..5) of a neighbouring stave at the samples' two x.
int NeighbourLine(const StaveRecord& stave, const StaffSamplePair& samples, int line)
{
  std::array<int32_t, 6> a{samples.left[0]}, b{samples.right[0]};
  SampleStaffLines(stave, a);
  SampleStaffLines(stave, b);
  return (a[size_t(line)] + b[size_t(line)]) >> 1;
}

// The upper and lower zones shared by the stave and the measure zones, from
// the mean staff height H and centre line M. A measure's lower zone keeps
// top <= bottom when the next stave crowds it.
void FillOuterZones(const PageContext& ctx, const StaveNeighbours& nb, const StaffSamplePair& samples, int H,
                    int M, bool measure, StaffZones& zones)
{
  const int h = H >> 1;
  const int left = samples.left[0], right = samples.right[0];
  int top = M - h - 2 * H;
  top = nb.previous ? std::max(top, NeighbourLine(*nb.previous, samples, 5) + (H >> 2)) : std::max(top, 0);
  zones.above = MakeRect16(left, top, right, M - h);
  int bottom = M + h + 2 * H;
  int belowTop = M + h;
  if (nb.next) {
    bottom = std::min(bottom, NeighbourLine(*nb.next, samples, 1) - (H >> 2));
    if (measure)
      belowTop = std::min(belowTop, bottom);
  } else {
    bottom = std::min(bottom, ctx.PageH());
  }
  zones.below = MakeRect16(left, belowTop, right, bottom);
}

}  // namespace

StaveNeighbours NeighboursOf(const StaveTable& table, int stave)
{
  StaveNeighbours nb;
  if (stave < 0 || stave >= table.count)
    return nb;
  nb.current = &table.records[size_t(stave)];
  if (stave > 0)
    nb.previous = &table.records[size_t(stave - 1)];
  if (stave + 1 < table.count)
    nb.next = &table.records[size_t(stave + 1)];
  return nb;
}

void RecognitionWorkArea::Prepare(const PageContext& ctx)
{
  for (Rect16List* list :
       {&strokeList, &symbolBoxes, &freeInkBoxes, &marginBoxes, &gridBoxes, &nextGridBoxes})
    EmptyRect16List(*list);
  columnProfile.assign(size_t(std::max(ctx.PageW(), 1)), 0);
  lineProfile.assign(size_t(std::max({ctx.PageW(), ctx.PageH(), 1})), 0);
}

void RecognitionWorkArea::SwapGridLists()
{
  std::swap(gridBoxes, nextGridBoxes);
  EmptyRect16List(nextGridBoxes);
}

void EmptyRect16List(Rect16List& list)
{
  list.w[0] = 4;
  list.w[1] = 4;
}

void SampleStaffLines(const StaveRecord& stave, std::array<int32_t, 6>& sample)
{
  StaffLinesAtX(stave, sample.data());
}

int GetStaffZones(const PageContext& ctx, const StaveNeighbours& nb, StaffSamplePair& samples,
                  StaffZones& zones)
{
  if (!nb.current)
    return 0;
  samples.left[0] = nb.current->xLeft;
  samples.right[0] = nb.current->xRight;
  SampleStaffLines(*nb.current, samples.left);
  SampleStaffLines(*nb.current, samples.right);
  const int tL = TopLine(samples.left), tR = TopLine(samples.right);
  const int bL = BottomLine(samples.left), bR = BottomLine(samples.right);
  const int H = ((bL + bR) - (tL + tR)) >> 1;
  const int h = H >> 1;
  const int M = (tL + tR + bL + bR) >> 2;
  const int topLine = std::min(tL, tR), bottomLine = std::max(bL, bR);
  int top = topLine - h, bottom = bottomLine + h;
  if (nb.previous) {
    const int prevBottom = NeighbourLine(*nb.previous, samples, 5);
    top = std::max(top, prevBottom + ((topLine - prevBottom) >> 2));
  } else {
    top = std::max(top, 0);
  }
  if (nb.next) {
    const int nextTop = NeighbourLine(*nb.next, samples, 1);
    bottom = std::min(bottom, nextTop - ((nextTop - bottomLine) >> 2));
  } else {
    bottom = std::min(bottom, ctx.PageH());
  }
  zones.onStaff = MakeRect16(samples.left[0], top, samples.right[0], bottom);
  FillOuterZones(ctx, nb, samples, H, M, false, zones);
  return 1;
}

int GetMeasureZones(const PageContext& ctx, int n, const StaveNeighbours& nb, StaffSamplePair& samples,
                    StaffZones& zones, const BarlineBlock& bars)
{
  if (!nb.current)
    return 0;
  const StaveRecord& stave = *nb.current;
  const int count = std::min(bars.Count(), kMaxBarlineEntry);
  // Measures run to the stave's end after the last barline; a stave without
  // barlines is one measure.
  if (n < 1 || n > std::max(count, 1))
    return 0;
  const int u = ctx.U();
  int left = samples.left[0];
  if (n > 1) {
    const int x0 = bars[n - 1].x1;
    if (std::abs(stave.xRight - x0) <= stave.staffSpace)
      return 0;
    left = std::max(x0 + u, zones.timeBox.right + u);
  }
  const int right = (n >= count ? int(stave.xRight) : int(bars[n].x0)) - u;
  samples.left[0] = left;
  samples.right[0] = right;
  SampleStaffLines(stave, samples.left);
  SampleStaffLines(stave, samples.right);
  const int tL = TopLine(samples.left), tR = TopLine(samples.right);
  const int bL = BottomLine(samples.left), bR = BottomLine(samples.right);
  const int H = ((bL + bR) - (tL + tR)) >> 1;
  const int h = H >> 1;
  const int M = (tL + tR + bL + bR) >> 2;
  int top = M - H, bottom = M + H;
  if (nb.previous) {
    const int prevBottom = NeighbourLine(*nb.previous, samples, 5);
    top = std::max(top, prevBottom + (((M - h) - prevBottom) >> 2));
  } else {
    top = std::max(top, 0);
  }
  if (nb.next) {
    const int nextTop = NeighbourLine(*nb.next, samples, 1);
    bottom = std::min(bottom, nextTop - ((nextTop - (M + h)) >> 2));
  } else {
    bottom = std::min(bottom, ctx.PageH());
  }
  zones.onStaff = MakeRect16(left, top, right, bottom);
  FillOuterZones(ctx, nb, samples, H, M, true, zones);
  return 1;
}

int ClipBoxesToZone(const PageContext&, const StaveNeighbours& nb, RecognitionWorkArea& work,
                    const StaffZones& zones)
{
  Rect16List& symbols = work.symbolBoxes;
  if (nb.current) {
    const int firstTop = nb.current->samples[0].y[0];
    const int used = std::min<int>(symbols.w[0], kRect16ListWords);
    for (int at = 4; at + 3 < used && work.gridBoxes.w[0] < kObstacleListLimit; at += 4) {
      const Rect16 e = symbols.Entry((at - 4) / 4);
      std::array<int32_t, 6> sample{e.left};
      SampleStaffLines(*nb.current, sample);
      // A staff that climbs to the right lowers the limit by as much.
      const int rise = std::max(0, firstTop - sample[1]);
      const int limit = std::max(0, zones.above.top - rise);
      if (e.bottom <= limit)
        continue;
      if (work.gridBoxes.Count() == 0 || IsRectClearOfList(e, work.gridBoxes))
        InsertBoxSorted(e, work.gridBoxes);
    }
  }
  EmptyRect16List(symbols);
  return 1;
}

int AlignBoxesToZone(RecognitionWorkArea& work, const StaffZones& zones)
{
  Rect16List& grids = work.gridBoxes;
  for (int at = 4; at + 3 < std::min<int>(grids.w[0], kRect16ListWords); at += 4)
    grids.w[size_t(at + 1)] = zones.above.top;
  const Rect16List& below = work.nextGridBoxes;
  for (int i = 0; i < below.Count(); ++i) {
    Rect16 e = below.Entry(i);
    e.bottom = zones.below.bottom;
    if (!IsRectEmpty16(e))
      InsertBoxSorted(e, grids);
  }
  return 1;
}

int IsCleanRegion(PageContext& ctx, const Rect16& region, std::span<int16_t> buffer, const StaveRecord& stave)
{
  using namespace symbolprofiles;
  const int u = ctx.U();
  const Profile cols = Cols(ctx, region.left, region.top, region.right, region.bottom, buffer);
  if (cols.n == 0 || (cols.max < 2 * u && cols.mean <= u))
    return 1;
  const Profile rows = Rows(ctx, region.left, region.top, region.right, region.bottom, buffer);
  const Lines lines = LinesAt(stave, region.left);
  const int s = std::max<int>(stave.staffSpace, 1);
  bool clean = true;
  int lastBand = 0;
  for (int y = rows.first; y < rows.End() && clean;) {
    if (rows.At(y) == 0) {
      ++y;
      continue;
    }
    const int start = y;
    while (y < rows.End() && rows.At(y) > 0) ++y;
    const int j = y - start;
    if (j <= (u + 1) / 2 && y >= rows.End())
      break;
    lastBand = j;
    if (j > 2 * u) {
      clean = false;
      break;
    }
    const int reach = (j + 1) / 2;
    clean = std::any_of(std::begin(lines.y), std::end(lines.y),
                        [&](int line) { return line >= start - reach && line < y + reach; });
  }
  // Stray dots: a short, narrow last band is no symbol.
  if (!clean && lastBand < s && rows.max < s)
    return 1;
  return clean ? 1 : 0;
}

int FitBoxBetweenObstacles(PageContext& ctx, int, const StaffZones& zones, const StaveNeighbours& nb,
                           RecognitionWorkArea& work)
{
  if (!nb.current)
    return 0;
  const int u = ctx.U();
  Rect16 area = zones.onStaff;
  area.top = int16_t(std::min<int>(area.top, (zones.above.top + zones.above.bottom) / 2));
  area.bottom = int16_t(std::max<int>(area.bottom, (zones.below.top + zones.below.bottom) / 2));
  area.left = std::min({zones.above.left, zones.onStaff.left, zones.below.left});
  area.right = std::max({zones.above.right, zones.onStaff.right, zones.below.right});
  Rect16 clipped;
  if (!IntersectRect16(clipped, area, MakeRect16(0, 0, ctx.PageW(), ctx.PageH())))
    return 1;
  area = clipped;

  auto meets = [](const Rect16& a, const Rect16& b) {
    Rect16 out;
    return IntersectRect16(out, a, b) != 0;
  };
  constexpr int kPasses = 101;
  int outer = 0;
  for (; outer < kPasses && !IsRectEmpty16(area); ++outer) {
    // The leftmost gap between recognised symbols.
    Rect16 gap = area;
    const Rect16List& symbols = work.symbolBoxes;
    for (int i = 0; i < symbols.Count(); ++i) {
      const Rect16 e = symbols.Entry(i);
      if (e.right < gap.left || e.left > gap.right || !meets(e, area))
        continue;
      if (e.left <= gap.left)
        gap.left = std::max(gap.left, e.right);
      else
        gap.right = std::min(gap.right, e.left);
    }
    // Probes down the gap, each from where the last one ended to the gap's
    // bottom, cut short by the obstacles.
    Rect16 band = gap;
    for (int inner = 0; inner < kPasses && !IsRectEmpty16(band); ++inner) {
      Rect16 probe{gap.left, band.top, gap.right, gap.bottom};
      for (const Rect16List* list : {&work.gridBoxes, &work.marginBoxes})
        for (int i = 0; i < list->Count(); ++i) {
          Rect16 e = list->Entry(i);
          if (e.bottom < probe.top || e.top > probe.bottom)
            continue;
          e.left = int16_t(e.left + u);
          e.right = int16_t(e.right - u);
          if (!meets(e, band))
            continue;
          if (e.top <= probe.top)
            probe.top = std::max(probe.top, e.bottom);
          else
            probe.bottom = std::min(probe.bottom, e.top);
        }
      const bool empty = IsRectEmpty16(probe);
      if (!empty && probe.bottom - probe.top > u + (u + 1) / 2 &&
          !IsCleanRegion(ctx, probe, work.lineProfile, *nb.current))
        InsertBoxSorted(probe, work.freeInkBoxes);
      band.top = empty ? int16_t(band.top + 2 * u) : probe.bottom;
    }
    area.left = IsRectEmpty16(gap) ? int16_t(area.left + 2 * u) : gap.right;
  }
  return IsRectEmpty16(area) && outer < 99 ? 1 : 0;
}

bool InObstacle(const Rect16List& obstacles, int x, int y)
{
  const POINT16 point{int16_t(x), int16_t(y)};
  for (int i = 0; i < obstacles.Count(); ++i) {
    const Rect16 e = obstacles.Entry(i);
    if (e.left > x)
      break;
    if (PtInRect16(e, point))
      return true;
  }
  return false;
}
