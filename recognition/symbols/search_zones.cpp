#include "recognition/symbols/search_zones.h"

#include <algorithm>
#include <utility>

#include "recognition/page/staves.h"
#include "recognition/symbols/profiles.h"

namespace {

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
