/*
 * Finds hairpins as pairs of thin, nearly straight strokes that open toward one end, and writes
 * them into the score as markings. The search traces ink column by column from seed pixels, fits a
 * line to each trace and pairs the lines that survive; a stave is searched above and below its
 * lines, not across them. Which of two neighbouring staves a hairpin belongs to is decided
 * separately, from the distances to their notes and lines. The table of found boxes is shared
 * between insertions, so a hairpin met twice is written once.
 */
#include "recognition/notes/hairpins.h"

#include <algorithm>
#include <cmath>

#include "score/rect16.h"
#include "score/score_session_core.h"
#include "score/symbol_edits.h"

namespace {

int VerticalRunLength(const StaffBand& band, int x, int y)
{
  int top = 0, bottom = 0;
  band.VerticalRun(x, y, top, bottom);
  return bottom - top;
}

// Follows thin ink from (x, y) one column at a time in direction dir,
// keeping to the row or moving one up or down; the points met.
void Follow(const StaffBand& band, int x, int y, int dir, int top, int bottom, int maxThick,
            std::vector<std::pair<int, int>>& points)
{
  // The last vertical step taken, kept through level columns. Where the row itself is white, the
  // trace first tries that direction again, so at a fork it goes on the way it was heading; before
  // the first step it tries up, then down.
  int trend = 0;
  for (;;) {
    const int nx = x + dir;
    int ny = -1;
    for (int d : {0, trend != 0 ? trend : -1, trend != 0 ? -trend : 1}) {
      const int cy = y + d;
      if (cy >= top && cy < bottom && band.Black(nx, cy) && VerticalRunLength(band, nx, cy) <= maxThick) {
        ny = cy;
        break;
      }
    }
    if (ny < 0)
      return;
    trend = ny - y != 0 ? ny - y : trend;
    x = nx;
    y = ny;
    points.emplace_back(x, y);
  }
}

// Least squares over the points in any order. The denominator is zero when all points share one
// column, and the line is then left unset.
bool FitLine(const std::vector<std::pair<int, int>>& points, TracedLine& line)
{
  const double n = double(points.size());
  if (n < 2)
    return false;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += double(x) * x;
    sxy += double(x) * y;
  }
  const double denominator = n * sxx - sx * sx;
  if (denominator == 0)
    return false;
  line.slope = (n * sxy - sx * sy) / denominator;
  line.intercept = (sy - line.slope * sx) / n;
  return true;
}

}  // namespace

// The overlap is measured against the width of the box asked about, not the stored one, so the
// test is not symmetric: a box over columns 100 to 200 is held when one stored box shares more
// than 50 of them and at least one row.
bool FoundBoxTable::Holds(const Rect16& box) const
{
  return std::any_of(boxes.begin(), boxes.end(), [&](const Rect16& b) {
    const int w = std::min(b.right, box.right) - std::max(b.left, box.left);
    const int h = std::min(b.bottom, box.bottom) - std::max(b.top, box.top);
    return w > (box.right - box.left) / 2 && h > 0;
  });
}

void FoundBoxTable::Add(const Rect16& box)
{
  if (boxes.size() < kCapacity && !Holds(box))
    boxes.push_back(box);
}

std::vector<FoundHairpin> FindHairpins(const StaffBand& band, const StaveGeometry& geo, int top, int bottom,
                                       const HairpinParams& p)
{
  std::vector<FoundHairpin> out;
  const int s = geo.space;
  // The rows must lie inside the band: the pixel pointer and the traced map below are both indexed
  // from them.
  top = std::max(top, band.Top());
  bottom = std::min(bottom, band.Bottom());
  if (bottom - top < 3)
    return out;
  const int maxThick = std::max(2, Px(p.maxThickness, s));
  const int minLength = Px(p.minLength, s);
  const double maxResidual = std::max(2.0, p.maxResidual * s);
  std::vector<TracedLine> lines;
  auto covered = [&](int x, int y) {
    return std::any_of(lines.begin(), lines.end(), [&](const TracedLine& l) {
      return x >= l.x0 && x <= l.x1 && std::abs(l.YAt(x) - y) <= 2;
    });
  };
  // Seeds are looked for on every quarter space of columns only; a stroke needs to cross just one
  // of them, as it is followed both ways from there.
  const int stride = std::max(1, s / 4);
  // Ink already traced is not a seed again: each stroke is followed once.
  const int width = band.Right() - band.Left();
  std::vector<uint8_t> traced(size_t(width) * size_t(bottom - top), 0);
  auto seen = [&](int x, int y) -> uint8_t& { return traced[size_t(y - top) * size_t(width) + size_t(x - band.Left())]; };
  std::vector<std::pair<int, int>> points;
  for (int x = band.Left() + 1; x < band.Right() - 1; x += stride) {
    const uint8_t* column = band.Row(top) + (x - band.Left());
    for (int y = top; y < bottom; ++y) {
      // Steps down to the next black pixel. The row is tested before the pointer moves, so nothing
      // below the last row is read. This relies on the band's rows lying width bytes apart.
      for (const uint8_t* at = column + size_t(y - top) * size_t(width); !*at && ++y < bottom;) at += width;
      if (y >= bottom)
        break;
      // Every pixel of a run thicker than a line is passed over alike.
      int runTop = 0, runBottom = 0;
      band.VerticalRun(x, y, runTop, runBottom);
      if (runBottom - runTop > maxThick) {
        // The loop's own increment then goes on at the first row below the run.
        y = runBottom - 1;
        continue;
      }
      if (seen(x, y) || covered(x, y))
        continue;
      points.assign(1, {x, y});
      Follow(band, x, y, -1, top, bottom, maxThick, points);
      Follow(band, x, y, 1, top, bottom, maxThick, points);
      // Marked before the tests below, so the pixels of a rejected stroke do not seed the same
      // trace again from a later column.
      for (const auto& [px, py] : points) seen(px, py) = 1;
      int x0 = x, x1 = x;
      for (const auto& pt : points) {
        x0 = std::min(x0, pt.first);
        x1 = std::max(x1, pt.first);
      }
      TracedLine line;
      // FitLine has to run before the slope is read, so the order of these tests matters.
      if (x1 - x0 < minLength || !FitLine(points, line) || std::abs(line.slope) > p.maxSlope)
        continue;
      // One point too far off the line rejects the whole trace.
      const bool straight = std::all_of(points.begin(), points.end(),
                                        [&](const auto& pt) { return std::abs(line.YAt(pt.first) - pt.second) <= maxResidual; });
      if (!straight)
        continue;
      line.x0 = x0;
      line.x1 = x1;
      lines.push_back(line);
    }
  }
  // Pairs of lines: an upper and a lower that meet at one end and open
  // toward the other.
  const int meet = std::max(3, Px(p.meet, s));
  const double minOpening = p.minOpening * s, maxOpening = p.maxOpening * s;
  std::vector<bool> used(lines.size(), false);
  // Both orders of a pair are visited because i is always taken as the upper line; the wrong order
  // gives negative openings. A line serves one hairpin at most, the first pair that fits.
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = 0; j < lines.size(); ++j) {
      if (i == j || used[i] || used[j])
        continue;
      const TracedLine &upper = lines[i], &lower = lines[j];
      if (std::abs(upper.x0 - lower.x0) > 2 * meet || std::abs(upper.x1 - lower.x1) > 2 * meet)
        continue;
      const int left = std::max(upper.x0, lower.x0), right = std::min(upper.x1, lower.x1);
      const double openLeft = lower.YAt(left) - upper.YAt(left), openRight = lower.YAt(right) - upper.YAt(right);
      int kind = 0;
      // Rows grow downward, so an upper line rising to the right has a negative slope. With slopes
      // of -0.1 and 0.1 from a common point, the opening after 100 columns is 20 rows.
      if (openLeft <= meet && openRight >= minOpening && openRight <= maxOpening && upper.slope <= 0 &&
          lower.slope >= 0)
        kind = kHairpinCrescendo;
      else if (openRight <= meet && openLeft >= minOpening && openLeft <= maxOpening && upper.slope >= 0 &&
               lower.slope <= 0)
        kind = kHairpinDecrescendo;
      // Open at both ends, widening one way: a hairpin cut by a system
      // break.
      bool cut = false;
      const double narrow = std::min(openLeft, openRight), wide = std::max(openLeft, openRight);
      if (!kind && narrow > meet && narrow >= p.minNarrowEnd * s && wide - narrow >= p.minWidening * s &&
          wide <= maxOpening) {
        if (openRight > openLeft && upper.slope <= 0 && lower.slope >= 0)
          kind = kHairpinCrescendo;
        else if (openLeft > openRight && upper.slope >= 0 && lower.slope <= 0)
          kind = kHairpinDecrescendo;
        cut = kind != 0;
      }
      if (!kind)
        continue;
      used[i] = used[j] = true;
      const int x0 = std::min(upper.x0, lower.x0), x1 = std::max(upper.x1, lower.x1);
      // The fitted lines run through the ink, so half a stroke's thickness is added outside them,
      // and one more row as the bottom is exclusive. With maxThick 4, an upper line reaching row
      // 100 and a lower one reaching row 120 give rows 98 to 123.
      const int y0 = int(std::floor(std::min(upper.YAt(upper.x0), upper.YAt(upper.x1)))) - maxThick / 2;
      const int y1 = int(std::ceil(std::max(lower.YAt(lower.x0), lower.YAt(lower.x1)))) + maxThick / 2 + 1;
      out.push_back({kind, MakeRect16(x0, y0, x1 + 1, y1), cut});
    }
  std::sort(out.begin(), out.end(), [](const FoundHairpin& a, const FoundHairpin& b) { return a.box.left < b.box.left; });
  return out;
}

// The narrow end is where the cut falls: the left for a crescendo, the right for a decrescendo.
// Only that end is compared with the staff's edge.
bool CutAtStaffEdge(const FoundHairpin& h, const StaveGeometry& geo, const HairpinParams& p)
{
  const int s = geo.space;
  return h.kind == kHairpinCrescendo ? h.box.left <= geo.stave->xLeft + Px(p.leftEdge, s)
                                     : h.box.right >= geo.stave->xRight - Px(p.rightEdge, s);
}

std::vector<FoundHairpin> FindStaveHairpins(const StaffBand& band, const StaveGeometry& geo,
                                            const HairpinParams& p)
{
  const int s = geo.space;
  double lines[5];
  geo.LinesAt((band.Left() + band.Right()) / 2, lines);
  // Half a space is kept clear of the outer lines, since staff lines are themselves long, thin and
  // straight. The lines are taken at the band's middle column.
  const int staffTop = int(lines[0]) - s / 2, staffBottom = int(lines[4]) + s / 2 + 1;
  std::vector<FoundHairpin> hairpins = FindHairpins(band, geo, band.Top(), staffTop, p);
  const std::vector<FoundHairpin> below = FindHairpins(band, geo, staffBottom, band.Bottom(), p);
  // Each part is sorted by its left edge, but the joined list is not: those above the staff come
  // first.
  hairpins.insert(hairpins.end(), below.begin(), below.end());
  std::erase_if(hairpins, [&](const FoundHairpin& h) { return h.cut && !CutAtStaffEdge(h, geo, p); });
  return hairpins;
}

// The two ends are measured independently and may be nearest to different notes: notes at 95 and
// 210 give a box from 100 to 200 the distances 5 and 10. Without notes the initial distances stay.
NoteDistances NoteDistancesToBox(const std::vector<int>& noteXs, const Rect16& box)
{
  NoteDistances d;
  for (int x : noteXs) {
    d.left = std::min(d.left, std::abs(x - box.left));
    d.right = std::min(d.right, std::abs(x - box.right));
  }
  return d;
}

// Notes decide only when the staves differ by more than 16 units at one end and the nearer stave's
// sum is under 64 units. With unit 2, own distances 5 and 10 against 60 and 20 differ by 55, over
// 32, and the sum 15 is under 128, so the hairpin stays. Otherwise the nearer staff line decides,
// and a tie stays too.
bool HairpinGoesToOther(const NoteDistances& own, const NoteDistances& other, double ownLineGap,
                        double otherLineGap, int unit)
{
  const int ownSum = own.left + own.right, otherSum = other.left + other.right;
  if (std::abs(own.left - other.left) > 16 * unit || std::abs(own.right - other.right) > 16 * unit) {
    if (ownSum < 64 * unit && ownSum < otherSum)
      return false;
    if (otherSum < 64 * unit && otherSum < ownSum)
      return true;
  }
  return otherLineGap < ownLineGap;
}

int HairpinStave(const StaveTable& st, int k, const Rect16& box, const std::vector<std::vector<int>>& noteXs,
                 int unit)
{
  const int x = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  double own[5];
  StaveGeometry(st.records[size_t(k)]).LinesAt(x, own);
  // A box centred on or above the bottom line is compared with the stave above; at the first or
  // last stave there may be no neighbour, and k is kept.
  const bool below = cy > own[4];
  const int other = below ? k + 1 : k - 1;
  if (other < 0 || other >= st.count)
    return k;
  double lines[5];
  StaveGeometry(st.records[size_t(other)]).LinesAt(x, lines);
  const double ownGap = below ? cy - own[4] : own[0] - cy;
  const double otherGap = below ? lines[0] - cy : cy - lines[4];
  // The lambda returns a reference, so the empty list must outlive the call.
  static const std::vector<int> kNone;
  auto notesOf = [&](int stave) -> const std::vector<int>& {
    return size_t(stave) < noteXs.size() ? noteXs[size_t(stave)] : kNone;
  };
  return HairpinGoesToOther(NoteDistancesToBox(notesOf(k), box), NoteDistancesToBox(notesOf(other), box),
                            ownGap, otherGap, unit)
             ? other
             : k;
}

int InsertHairpin(ScoreSessionCore& context, const FoundHairpin& h, const Rect16List& grids,
                  FoundBoxTable& found)
{
  if (found.Holds(h.box))
    return 0;
  for (int i = 0; i < grids.Count(); ++i)
    if (RectsOverlap(h.box, grids.Entry(i)) && RectsOverlapV(h.box, grids.Entry(i)))
      return 0;
  const POINT16 p1{h.box.left, h.box.top}, p2{int16_t(h.box.right), int16_t(h.box.bottom)};
  if (InsertMarkingAtPoint(&context, p1, p2, kMarkingHairpin, h.kind) < 0)
    return 0;
  // Recorded only after the edit succeeded, so a refused hairpin does not block a later attempt at
  // the same place.
  found.Add(h.box);
  return 1;
}
