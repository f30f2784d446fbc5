/*
 * Finds grids in two stages: tall vertical strokes are grouped into candidate boxes, then each
 * candidate is fitted to evenly spaced rows and columns or dropped. PrepareStaffObstacles swaps
 * the two grid lists and calls FindStaffGridBoxes, which runs AnalyseBand over each band and
 * RefineGridBoxes over the boxes it yields. The steps share the work area: profile buffers are
 * overwritten by the next measurement, and strokeList is handed back at its old length. In the
 * grid lists, word 0 is the end in use and word 1 the word where refinement starts, so both must
 * be right before RefineGridBoxes runs.
 */
#include "recognition/symbols/grid_boxes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/symbols/profiles.h"

namespace {

// One list entry unpacked: start is a page position, End() is one past the last, and peak is the
// largest profile value reported for the run.
struct Run {
  int start = 0, length = 0, peak = 0;
  int End() const { return start + length; }
};

// Entries are four words each after a four-word header, hence the lower limit of 4. The used
// length is cut to the list's capacity, and an incomplete last entry is ignored.
std::vector<Run> RunsFrom(const RunList& list, int from)
{
  std::vector<Run> runs;
  const int used = std::min<int>(list.w[0], kRect16ListWords);
  for (int at = std::max(from, 4); at + 3 < used; at += 4)
    runs.push_back({list.w[size_t(at)], list.w[size_t(at + 1)], list.w[size_t(at + 2)]});
  return runs;
}

// Replaces everything from word from on. Word 0 is set to the new end, so an empty vector cuts the
// list back to from; runs beyond the capacity are dropped.
void WriteRuns(RunList& list, int from, const std::vector<Run>& runs)
{
  int at = std::max(from, 4);
  for (const Run& r : runs) {
    if (at + 3 >= kRect16ListWords)
      break;
    list.w[size_t(at)] = int16_t(r.start);
    list.w[size_t(at + 1)] = int16_t(r.length);
    list.w[size_t(at + 2)] = int16_t(r.peak);
    list.w[size_t(at + 3)] = 0;
    at += 4;
  }
  list.w[0] = int16_t(at);
}

// The smallest profile value over positions [a, b) (page positions); -1
// when the range is empty.
int MinOver(std::span<const int16_t> profile, int first, int a, int b)
{
  a = std::max(a - first, 0);
  b = std::min(b - first, int(profile.size()));
  if (a >= b)
    return -1;
  return *std::min_element(profile.begin() + a, profile.begin() + b);
}

// Compares columns only, and boxes that merely touch count as overlapping. Two grids one above the
// other in the same columns therefore cannot both enter the list.
bool Overlaps(const Rect16List& grids, const Rect16& box)
{
  for (int i = 0; i < grids.Count(); ++i) {
    const Rect16 e = grids.Entry(i);
    if (box.right >= e.left && e.right >= box.left)
      return true;
  }
  return false;
}

// Steps 3 to 5 of the finder over one band into grids; strokeList is only
// borrowed.
void AnalyseBand(PageContext& ctx, int s, Rect16 band, Rect16List& grids, RecognitionWorkArea& work)
{
  using namespace symbolprofiles;
  const Profile cols = Cols(ctx, band.left, band.top, band.right, band.bottom, work.columnProfile);
  if (cols.n == 0)
    return;
  band = Clip(ctx, band.left, band.top, band.right, band.bottom);
  const std::span<const int16_t> profile(cols.v, size_t(cols.n));
  RunList& runs = work.strokeList;
  // The old end of the list: runs before it belong to the caller, and the list is cut back to it
  // once the boxes are made.
  const int from = runs.w[0];
  // A column must reach two and a half line spaces of the profile to count as a stroke, 50 for s =
  // 20.
  CollectColumnRuns(2 * s + s / 2, band, profile, runs);
  SplitColumnRuns(profile, cols.first, s, runs, from);
  GroupRunsIntoGrids(profile, cols.first, s, runs, from, band, grids);
  runs.w[0] = int16_t(from);
}

// Fits one box to its rows, then to its columns; false when either is
// irregular.
bool RefineBox(PageContext& ctx, int s, int leftLimit, Rect16& box, RecognitionWorkArea& work)
{
  using namespace symbolprofiles;
  const Profile rows = Rows(ctx, box.left, box.top, box.right, box.bottom, work.lineProfile);
  if (rows.n == 0)
    return false;
  const std::span<const int16_t> rowProfile(rows.v, size_t(rows.n));
  const Rect16 rowRect = MakeRect16(box.left, rows.first, box.right, rows.End());
  // Rows must come close to the longest one and reach half the box width. With a maximum of 100 in
  // a box 80 wide: 100 - 108 / 16 = 94, against 40, gives 94.
  const int threshold = std::max(rows.max - (rows.max + 8) / 16, (box.right - box.left) / 2);
  RunList rowRuns;
  CollectRowRuns(threshold, rowRect, rowProfile, rowRuns);
  // A failed fit leaves box untouched, so the second try, with a threshold a quarter lower (94
  // becomes 71) and a weaker demand on the gaps, starts from the same rows.
  if (!FindRegularRows(rowProfile, rows.first, s, s / 2, rowRuns, box)) {
    EmptyRect16List(rowRuns);
    CollectRowRuns(threshold - threshold / 4, rowRect, rowProfile, rowRuns);
    if (!FindRegularRows(rowProfile, rows.first, s, 3 * s / 8, rowRuns, box))
      return false;
  }
  const int w = box.right - box.left;
  // The candidate may have missed outer strokes, so columns are measured three quarters of its
  // width further out on both sides, but not into the previous grid or off the page.
  const int left = std::max({box.left - 3 * w / 4, leftLimit, 0});
  const int right = std::min(box.right + 3 * w / 4, ctx.PageW());
  const Profile cols = Cols(ctx, left, box.top, right, box.bottom, work.columnProfile);
  if (cols.n == 0)
    return false;
  const std::span<const int16_t> colProfile(cols.v, size_t(cols.n));
  RunList colRuns;
  // Uses the height just fitted to the rows: a stroke must fill three quarters of it. This is why
  // the rows have to be fitted first.
  CollectColumnRuns(3 * (box.bottom - box.top) / 4, MakeRect16(cols.first, box.top, cols.End(), box.bottom),
                    colProfile, colRuns);
  return FindRegularColumns(colProfile, cols.first, s, colRuns, box);
}

}  // namespace

void SplitColumnRuns(std::span<const int16_t> profile, int profileLeft, int s, RunList& runs, int from)
{
  auto value = [&](int x) {
    const int i = x - profileLeft;
    return i >= 0 && i < int(profile.size()) ? int(profile[size_t(i)]) : 0;
  };
  std::vector<Run> cut;
  for (const Run& r : RunsFrom(runs, from)) {
    // With a peak of 60 and s = 10 only columns above 50 stay, so a thick run with a dip to 50
    // becomes two. Both pieces keep the peak of the whole run.
    const int level = r.peak - s;
    for (int x = r.start; x < r.End();) {
      if (value(x) <= level) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < r.End() && value(x) > level) ++x;
      cut.push_back({start, x - start, r.peak});
    }
  }
  if (!cut.empty()) {
    int smallest = cut.front().peak;
    for (const Run& r : cut) smallest = std::min(smallest, r.peak);
    for (size_t i = 0; i + 1 < cut.size();) {
      const int gap = cut[i + 1].start - cut[i].End();
      // A run counts as weak when its peak is below five quarters of the smallest. Folding keeps
      // the stronger run's extent, not the union, and the left one on a tie; i stays put so that
      // the survivor is compared with its new neighbour.
      if (gap < s / 4 || (gap < s / 2 && cut[i].peak < smallest + smallest / 4)) {
        if (cut[i + 1].peak > cut[i].peak)
          cut[i] = cut[i + 1];
        cut.erase(cut.begin() + long(i + 1));
      } else {
        ++i;
      }
    }
  }
  WriteRuns(runs, from, cut);
}

void GroupRunsIntoGrids(std::span<const int16_t> profile, int profileLeft, int s, const RunList& runs,
                        int from, const Rect16& band, Rect16List& grids)
{
  const std::vector<Run> r = RunsFrom(runs, from);
  const int n = int(r.size());
  // Expected stroke distance, with a tolerance of s / 2 either way: for s = 20 it is 15, and
  // distances from 5 to 25 fit.
  const int p = 3 * s / 4;
  auto near = [&](int d, int want) { return std::abs(d - want) <= s / 2; };
  auto fits = [&](int d) { return near(d, p); };
  for (int i = 0; i + 3 < n;) {
    const int r0 = r[size_t(i)].start, r1 = r[size_t(i + 1)].start, r2 = r[size_t(i + 2)].start,
              r3 = r[size_t(i + 3)].start;
    if (r3 - r0 > 5 * s) {
      ++i;
      continue;
    }
    int pitch = 0, g = i;
    // Two fitting distances are enough to start a group; the third only improves the pitch when it
    // fits too.
    if (fits(r1 - r0) && fits(r2 - r1)) {
      pitch = fits(r3 - r2) ? (r3 - r0) / 3 : (r2 - r0) / 2;
    } else if (fits(r1 - r0) && near(r2 - r1, 2 * p - p / 4) && fits(r3 - r2)) {
      pitch = (r1 - r0 + r3 - r2) / 2;  // one stroke missing in the middle
    } else if (near(r1 - r0, 2 * p) && fits(r2 - r1) && fits(r3 - r2)) {
      // The first stroke stands about two pitches off, so the group starts at the second.
      pitch = (r3 - r1) / 2;
      g = i + 1;
    } else {
      ++i;
      continue;
    }
    std::vector<int> taken{g};
    // A group takes up to five strokes. Each one closer than three quarters of the pitch to the
    // measuring stroke raises that limit by one, so doubled strokes don't use up the places of
    // real ones; 12 is the final bound.
    int window = 5, largest = r[size_t(g)].peak, measureFrom = g;
    for (int j = g + 1; j < n && r[size_t(j)].start - r[size_t(g)].start < 5 * s && int(taken.size()) < 12 &&
                        int(taken.size()) < window;
         ++j) {
      // Strokes of one grid are joined by its rows: a blank column parts two.
      if (MinOver(profile, profileLeft, r[size_t(j - 1)].start, r[size_t(j)].start) == 0) {
        // Restarts the group at the stroke behind the blank column; those collected before it are
        // given up, while the pitch is kept.
        g = measureFrom = j;
        taken.assign(1, j);
        window = 5;
        largest = r[size_t(j)].peak;
        continue;
      }
      taken.push_back(j);
      largest = std::max(largest, r[size_t(j)].peak);
      if (r[size_t(j)].start - r[size_t(measureFrom)].start < 3 * pitch / 4) {
        ++window;
        // A weak stroke close behind another: the next gap is measured
        // from the stroke before it.
        if (4 * r[size_t(j)].peak >= 3 * largest)
          measureFrom = j;
      } else {
        measureFrom = j;
      }
    }
    const Run& first = r[size_t(taken.front())];
    const Run& last = r[size_t(taken.back())];
    // Only the columns are known here. The box takes the band's full height until RefineBox fits
    // it to the rows.
    const Rect16 box = MakeRect16(first.start, band.top, last.End(), band.bottom);
    if (taken.size() >= 2 && !Overlaps(grids, box))
      InsertBoxSorted(box, grids);
    // The last stroke taken is never before i, so the scan moves on even when the box was refused.
    i = taken.back() + 1;
  }
}

bool FindRegularRows(std::span<const int16_t> rowProfile, int profileTop, int s, int gapThreshold,
                     const RunList& runs, Rect16& box)
{
  const std::vector<Run> r = RunsFrom(runs, 4);
  const int n = int(r.size());
  if (n < 3)
    return false;
  const int sp = s - (s + 4) / 8;
  // Each row between two runs must hold more ink than the threshold, as the grid's vertical
  // strokes cross it. Runs that touch have no rows between them and pass.
  auto gapInked = [&](int k) {
    const int m = MinOver(rowProfile, profileTop, r[size_t(k)].End(), r[size_t(k + 1)].start);
    return m < 0 || m > gapThreshold;
  };
  int first = 0;
  // Up to two leading runs are skipped when the gap after them is too thin, too wide or not inked.
  // For s = 20, sp is 17: the gap must exceed 4 and the pitch be at most 34.
  for (int k = 0; k < 2 && k + 1 < n; ++k) {
    const int gap = r[size_t(k + 1)].start - r[size_t(k)].End();
    const int pitch = r[size_t(k + 1)].start - r[size_t(k)].start;
    if (!(gap > sp / 4 && pitch <= 2 * sp && gapInked(k)))
      first = k + 1;
  }
  // The runs accepted from start on while each pitch stays within half of
  // the first.
  auto lastFrom = [&](int start) {
    if (start + 1 >= n)
      return start;
    const int firstPitch = r[size_t(start + 1)].start - r[size_t(start)].start;
    int last = start;
    for (int k = start; k + 1 < n; ++k) {
      const int pitch = r[size_t(k + 1)].start - r[size_t(k)].start;
      if (std::abs(pitch - firstPitch) > firstPitch / 2 || !gapInked(k))
        break;
      last = k + 1;
    }
    return last;
  };
  // A barre drawn just below the nut is a thin extra row that would set the
  // first pitch: the sequences starting one or two rows later compete.
  int bestFirst = first, bestLast = lastFrom(first);
  // Rows two thick at 0, 8, 28, 48, 68 show the effect: from 0 the pitch of 8 rejects the
  // following 20, giving two rows, while from 8 four rows agree. A later start must be strictly
  // longer to win.
  for (int start = first + 1; start <= first + 2 && start + 2 < n; ++start) {
    const int last = lastFrom(start);
    if (last - start > bestLast - bestFirst)
      bestFirst = start, bestLast = last;
  }
  if (bestLast - bestFirst + 1 < 3)
    return false;
  box.top = int16_t(r[size_t(bestFirst)].start);
  box.bottom = int16_t(r[size_t(bestLast)].End());
  return true;
}

bool FindRegularColumns(std::span<const int16_t> colProfile, int profileLeft, int s, const RunList& runs,
                        Rect16& box)
{
  const std::vector<Run> r = RunsFrom(runs, 4);
  const int n = int(r.size());
  if (n < 4)
    return false;
  const int tall = 7 * (box.bottom - box.top) / 8;
  int expected = s, first = 0, last = 0;
  for (int k = 0; k + 1 < n; ++k) {
    const int pitch = r[size_t(k + 1)].start - r[size_t(k)].start;
    // Strokes this close end the scan; what was accepted so far still counts if it has four
    // strokes.
    if (pitch < 3 * s / 8)
      break;
    const int ink = MinOver(colProfile, profileLeft, r[size_t(k)].End(), r[size_t(k + 1)].start);
    const int off = std::abs(pitch - expected);
    // Normally the pitch may be off by half and the gap must hold more than s / 4 of ink. Fainter
    // but unbroken gaps pass only between two strokes of nearly full height whose pitch is off by
    // at most a quarter.
    const bool regular =
        off <= expected / 2 && (ink > s / 4 || (ink > 0 && r[size_t(k)].peak >= tall &&
                                                r[size_t(k + 1)].peak >= tall && off <= expected / 4));
    if (regular) {
      // The next pitch is compared with this one, not with s, so the spacing may drift across the
      // grid.
      expected = pitch;
      last = k + 1;
      continue;
    }
    // A poorly inked gap among the first three means the strokes before it lie outside the grid:
    // start over behind it. Any other irregularity ends the grid.
    if (k < 3 && ink < s / 4) {
      first = last = k + 1;
      expected = s;
      continue;
    }
    break;
  }
  if (last - first + 1 < 4)
    return false;
  box.left = int16_t(r[size_t(first)].start);
  box.right = int16_t(r[size_t(last)].End());
  return true;
}

void ExtendGridBox(PageContext& ctx, int s, Rect16& box, std::span<int16_t> buffer)
{
  using namespace symbolprofiles;
  const Profile inside = Rows(ctx, box.left, box.top, box.right, box.bottom, buffer);
  // Taken out now because the next Rows call reuses buffer; likewise the rows above are read
  // before those below are measured.
  const int longest = inside.max;
  const Profile above = Rows(ctx, box.left, box.top - 2 * s, box.right, box.top, buffer);
  int top = box.top;
  while (top - 1 >= above.first && above.At(top - 1) > std::min(longest, s / 2)) --top;
  const Profile below = Rows(ctx, box.left, box.bottom, box.right, box.bottom + 2 * s, buffer);
  int bottom = box.bottom;
  if (below.n > 0) {
    // For s = 20 the limit is 7, or less where the ink below is sparse: a maximum of 8 gives 6.
    // With no row that low, the bottom goes to the end of the measured rows.
    const int limit = std::min(3 * below.max / 4, 3 * s / 8);
    bottom = below.End();
    for (int y = below.first; y < below.End(); ++y)
      if (below.At(y) <= limit) {
        bottom = y;
        break;
      }
  }
  box.top = int16_t(top);
  box.bottom = int16_t(std::max(bottom, int(box.bottom)));
}

void RefineGridBoxes(PageContext& ctx, int s, Rect16List& grids, RecognitionWorkArea& work)
{
  const int from = std::max<int>(grids.w[1], 4);
  // Right edge of the entry just before the first one refined, so that widening cannot reach into
  // it.
  int leftLimit = from > 4 ? grids.w[size_t(from - 2)] : 0;
  for (int at = from; at + 3 < grids.w[0];) {
    Rect16 box = grids.Entry((at - 4) / 4);
    if (!RefineBox(ctx, s, leftLimit, box, work)) {
      // Word 3 names the entry to remove. The next entry then takes its place, so at is not
      // advanced.
      grids.w[3] = int16_t(at);
      RemoveCurrentRect16(grids);
      continue;
    }
    ExtendGridBox(ctx, s, box, work.lineProfile);
    grids.w[size_t(at)] = box.left;
    grids.w[size_t(at + 1)] = box.top;
    grids.w[size_t(at + 2)] = box.right;
    grids.w[size_t(at + 3)] = box.bottom;
    leftLimit = box.right;
    at += 4;
  }
}

int FindStaffGridBoxes(PageContext& ctx, const StaveNeighbours& nb, RecognitionWorkArea& work,
                       const StaffZones& zones)
{
  if (!nb.current)
    return 0;
  const StaveRecord& stave = *nb.current;
  // At least 2, so that halves of the spacing don't become zero.
  const int s = std::max<int>(stave.staffSpace, 2);
  const int u = ctx.U();
  auto analyse = [&](const Rect16& band, Rect16List& grids) {
    AnalyseBand(ctx, s, band, grids, work);
    // A second look further out, clear of the stems and ledger lines next
    // to the staff.
    Rect16 outer = band;
    outer.bottom = int16_t(band.bottom - 4 * s);
    if (outer.bottom - outer.top > 2 * s)
      AnalyseBand(ctx, s, outer, grids, work);
  };
  auto topLineAt = [&](const StaveRecord& st, int x) {
    // Element 0 passes the column in; element 1 is read back as the top line's height there.
    std::array<int32_t, 6> sample{x};
    SampleStaffLines(st, sample);
    return sample[1];
  };
  if (!nb.previous) {
    Rect16 band = zones.above;
    // Must come before the bottom is replaced, since it uses the zone's own bottom: the search
    // starts no lower than a quarter of the way down to it.
    band.top = int16_t(std::min<int>(band.top, band.bottom / 4));
    band.bottom = int16_t(topLineAt(stave, (band.left + band.right) / 2) - u);
    work.gridBoxes.w[1] = work.gridBoxes.w[0];
    analyse(band, work.gridBoxes);
    // RefineGridBoxes starts at element 1, so 4 makes it check the list from its first entry;
    // afterwards the element marks the used length again.
    work.gridBoxes.w[1] = 4;
    RefineGridBoxes(ctx, s, work.gridBoxes, work);
    work.gridBoxes.w[1] = work.gridBoxes.w[0];
  }
  Rect16 band = zones.below;
  if (nb.next) {
    band.left = int16_t(std::max<int>(band.left - 4 * s, nb.next->xLeft));
    band.right = int16_t(std::min<int>(band.right + 4 * s, nb.next->xRight));
    // The mean of the next staff's top line at both band ends, which allows for a slanted staff.
    // It needs the new left and right, and the top below needs this bottom.
    band.bottom = int16_t(((topLineAt(*nb.next, band.left) + topLineAt(*nb.next, band.right)) >> 1) - u);
    // Leaves out the quarter next to this staff: a band from 400 to 800 is searched from 500.
    band.top = int16_t(band.top + (band.bottom - band.top) / 4);
  } else {
    // With no staff below, only the nearest quarter of the remaining page is searched: from 2000
    // on a page 2800 high, down to 2200.
    band.bottom = int16_t(band.top + (ctx.PageH() - band.top) / 4);
  }
  // Read before the search adds boxes, since refinement has to start at the old end of the list.
  const int from = work.nextGridBoxes.w[0];
  analyse(band, work.nextGridBoxes);
  work.nextGridBoxes.w[1] = int16_t(from);
  RefineGridBoxes(ctx, s, work.nextGridBoxes, work);
  work.nextGridBoxes.w[1] = work.nextGridBoxes.w[0];
  return 1;
}

int PrepareStaffObstacles(PageContext& ctx, const StaveNeighbours& nb, RecognitionWorkArea& work,
                          StaffZones& zones)
{
  // Must precede the search, which writes nextGridBoxes anew for the following staff. The swap has
  // already happened when the zones fail and 0 is returned, so a repeated call would swap again.
  work.SwapGridLists();
  EmptyRect16List(work.strokeList);
  StaffSamplePair samples;
  if (!GetStaffZones(ctx, nb, samples, zones))
    return 0;
  FindStaffGridBoxes(ctx, nb, work, zones);
  // Comes last, because the boxes must be fitted to their ink before they are stretched.
  AlignBoxesToZone(work, zones);
  return 1;
}
