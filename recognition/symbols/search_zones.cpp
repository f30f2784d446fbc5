/*
 * Works out the bands to search above, on and below a stave from its sampled line rows and its
 * neighbours, and keeps the obstacle boxes that go with them. Prepare sizes the profiles and
 * empties the lists; GetStaffZones turns line samples into zones, AlignBoxesToZone then stretches
 * the boxes to those zones, and SwapGridLists hands the lower boxes on to the next staff.
 * InObstacle relies on the list being sorted by left.
 */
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
  // Only x is set here; it comes from the current stave's ends, so a tilted neighbour is measured
  // where it faces this staff.
  std::array<int32_t, 6> a{samples.left[0]}, b{samples.right[0]};
  SampleStaffLines(stave, a);
  SampleStaffLines(stave, b);
  return (a[size_t(line)] + b[size_t(line)]) >> 1;
}

// The upper and lower zones from the mean staff height H and centre line M.
void FillOuterZones(const PageContext& ctx, const StaveNeighbours& nb, const StaffSamplePair& samples, int H,
                    int M, StaffZones& zones)
{
  const int h = H >> 1;
  const int left = samples.left[0], right = samples.right[0];
  int top = M - h - 2 * H;
  top = nb.previous ? std::max(top, NeighbourLine(*nb.previous, samples, 5) + (H >> 2)) : std::max(top, 0);
  zones.above = MakeRect16(left, top, right, M - h);
  int bottom = M + h + 2 * H;
  bottom = std::min(bottom, nb.next ? NeighbourLine(*nb.next, samples, 1) - (H >> 2) : ctx.PageH());
  zones.below = MakeRect16(left, M + h, right, bottom);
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
  for (Rect16List* list : {&strokeList, &gridBoxes, &nextGridBoxes}) EmptyRect16List(*list);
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
  // The outermost of the end rows, so that the zone covers both ends of a tilted stave.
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
  FillOuterZones(ctx, nb, samples, H, M, zones);
  return 1;
}

int AlignBoxesToZone(RecognitionWorkArea& work, const StaffZones& zones)
{
  Rect16List& grids = work.gridBoxes;
  for (int at = 4; at + 3 < std::min<int>(grids.w[0], kRect16ListWords); at += 4)
    grids.w[size_t(at + 1)] = zones.above.top;
  // Must follow the loop above, which would otherwise raise the tops of these boxes too. Only
  // copies are stretched, so nextGridBoxes keeps the boxes as found for the next staff.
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
    // With the entries sorted by left, no later one can contain x.
    if (e.left > x)
      break;
    if (PtInRect16(e, point))
      return true;
  }
  return false;
}
