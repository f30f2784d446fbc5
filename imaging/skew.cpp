/*
 * Measures how far a one-bit page leans, guesses its resolution and finds its printed area.
 * EstimateSkewAngle looks for groups of five evenly spaced lines in narrow strips, links them
 * across the page and fits a line; its line spacing also feeds LikelyPageDpi. MeasurePageSkew
 * instead shifts the ink profiles of strips along trial slopes and keeps the sharpest sum. Two
 * functions turn pages by these angles, one in place and one on a copy. The density functions
 * count 1 bits, which are white, and FindContentBox builds on them.
 */
#include "imaging/skew.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/operations.h"

namespace {

constexpr int kStripWidth = 16;
constexpr int kMaxBandRows = 1024;
constexpr int kMaxCentres = 32;
constexpr int kMaxStrips = 20;
constexpr int kMaxPoints = 20;
// Line distances from 1 to 149 rows are counted; larger ones are gaps the table has no room for.
constexpr int kHistogramSize = 150;
constexpr int kMaxGroupSpread = 3;    // rows a distance may differ from the first of its group
constexpr int kMaxLinkDistance = 16;  // rows between linked points of neighbouring strips
constexpr int kMinStrips = 5;
constexpr int kMinChain = 5;

struct Point {
  int x;
  int y;
};

// Possible staff positions in one strip, from top to bottom. Each point holds the strip's left
// column and the centre row of the second line of a five-line group.
struct Strip {
  int count = 0;
  Point points[kMaxPoints];
};

// The candidate of strip nearest to row y (first on ties).
const Point* Nearest(const Strip& strip, int y)
{
  const Point* best = nullptr;
  for (int i = 0; i < strip.count; ++i)
    if (!best || std::abs(strip.points[i].y - y) < std::abs(best->y - y))
      best = &strip.points[i];
  return best;
}

// Walks the strips away from the reference strip in one direction, adding
// each linked point to visit.
template <typename Visit>
void WalkChain(const Strip* strips, int stripCount, int reference, Point start, Visit visit)
{
  // The start is visited here once, since both directions begin beyond it.
  visit(start);
  for (int direction : {-1, 1}) {
    Point current = start;
    for (int s = reference + direction; s >= 0 && s < stripCount; s += direction) {
      // Compared with the last linked point, not the start, so the chain can follow a slope. A
      // strip with no point near enough is passed over and the walk goes on from the same point.
      const Point* candidate = Nearest(strips[s], current.y);
      if (candidate && std::abs(candidate->y - current.y) < kMaxLinkDistance) {
        current = *candidate;
        visit(current);
      }
    }
  }
}

// Each bin is judged with its two neighbours on either side and counts twice itself, which favours
// the true peak: 10 distances of 12 and 8 of 13 score 28 and 26, so 12 is returned. The smallest
// distance wins a tie, and an empty histogram gives 0.
int StaffInterval(const int (&histogram)[kHistogramSize])
{
  int best = 0, bestValue = -1;
  for (int i = 0; i < kHistogramSize; ++i) {
    int value = histogram[i];
    for (int j = i - 2; j <= i + 2; ++j)
      if (j > 0 && j < kHistogramSize)
        value += histogram[j];
    if (value > bestValue) {
      bestValue = value;
      best = i;
    }
  }
  return best;
}

}  // namespace

double EstimateSkewAngle(const kv::DibView& page, int wantSpacing, int* spacing, int resolution)
{
  if (spacing)
    *spacing = 0;
  if (page.Empty() || !page.IsOneBit())
    return 0.0;
  const int width = page.width, height = page.height;
  // The thickest run of ink rows still taken for a line, 61 rows at 300 dpi; thicker runs are
  // beams, blots or pictures.
  const int maxRun = resolution / 5 + 1;
  const int x0 = (width / 4) & ~7;
  const int xEnd = width - width / 4;
  const int rows = std::min(height / 2, kMaxBandRows);
  int histogram[kHistogramSize] = {};
  Strip strips[kMaxStrips];
  int stripCount = 0;

  // Bands overlap by half, so a staff cut by the edge of one band can lie whole in the next. A
  // page 3508 rows high has bands starting at rows 438, 950, 1462 and 1974; the search stops at
  // the first with enough strips.
  const int step = std::max(rows / 2, 1);
  for (int top = height / 8;; top += step) {
    const int bottom = top + rows;
    if (rows <= 0 || bottom > height - height / 8)
      return 0.0;
    stripCount = 0;
    for (int left = x0, right = left + kStripWidth; right < xEnd && stripCount < kMaxStrips;
         left = right + 1, right = left + kStripWidth) {
      const int byte0 = left >> 3, byte1 = (left + 8) >> 3;
      int centres[kMaxCentres];
      int n = 0;
      bool inRun = false;
      int start = 0;
      for (int r = 0; r < rows && n < kMaxCentres; ++r) {
        const uint8_t* row = page.Row(top + r);
        const int white = std::popcount(unsigned(row[byte0])) + std::popcount(unsigned(row[byte1]));
        // At least 9 of the 16 pixels must be black, so a thin upright stroke such as a stem does
        // not join the lines it crosses.
        const bool ink = kStripWidth - white > 8;
        if (ink && !inRun) {
          inRun = true;
          start = r;
        } else if (!ink && inRun) {
          // A run still open at the bottom of the band is never recorded, as its thickness is
          // unknown. Rows 10 to 12 of a band give centre 11.
          inRun = false;
          if (r - start <= maxRun)
            centres[n++] = top + ((start + r - 1) >> 1);
        }
      }
      for (int i = 1; i < n; ++i) {
        const int distance = centres[i] - centres[i - 1];
        if (distance > 0 && distance < kHistogramSize)
          ++histogram[distance];
      }
      Strip& strip = strips[stripCount];
      strip.count = 0;
      // Tests five centres, k - 1 to k + 3, against the first distance. Centres 100, 112, 124, 137
      // and 148 are 12, 12, 13 and 11 apart, so they form a group with its point at 112.
      for (int k = 1; k + 3 < n; ++k) {
        const int d = centres[k] - centres[k - 1];
        bool group = true;
        for (int j = k + 1; j <= k + 3; ++j)
          group = group && std::abs(centres[j] - centres[j - 1] - d) <= kMaxGroupSpread;
        if (group && strip.count < kMaxPoints)
          strip.points[strip.count++] = {left, centres[k]};
      }
      // A strip without a group leaves its slot to be overwritten, so strips next to each other in
      // the table may lie further apart on the page.
      if (strip.count > 0)
        ++stripCount;
    }
    if (stripCount >= kMinStrips)
      break;
  }

  // The strip with the most candidates offers the most possible starts. Each start is walked once
  // just to count its chain, and only the longest chain is walked again for the fit.
  int reference = 0;
  for (int s = 1; s < stripCount; ++s)
    if (strips[s].count > strips[reference].count)
      reference = s;
  int bestLength = 0;
  Point bestStart{};
  for (int i = 0; i < strips[reference].count; ++i) {
    int length = 0;
    WalkChain(strips, stripCount, reference, strips[reference].points[i], [&](Point) { ++length; });
    if (length > bestLength) {
      bestLength = length;
      bestStart = strips[reference].points[i];
    }
  }
  if (wantSpacing && spacing)
    *spacing = StaffInterval(histogram);
  if (bestLength < kMinChain)
    return 0.0;
  double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
  WalkChain(strips, stripCount, reference, bestStart, [&](Point p) {
    n += 1;
    sx += p.x;
    sy += p.y;
    sxy += double(p.x) * p.y;
    sxx += double(p.x) * p.x;
  });
  // Least squares over the chain's points; this is zero when they all share one column and no
  // slope exists.
  const double denominator = n * sxx - sx * sx;
  if (n < kMinChain || denominator == 0.0)
    return 0.0;
  const double slope = (n * sxy - sx * sy) / denominator;
  // Radians to degrees, with the sign reversed because the result is the turn that undoes the
  // slope: a rise of 0.01 row per column gives about -0.573.
  return -std::atan(slope) * 57.29577950560105;
}

double EstimateSkewAngle(CGearImage& image, int wantSpacing, int* spacing, int resolution)
{
  image.RunsToDIB();
  return EstimateSkewAngle(image.GetDIB(), wantSpacing, spacing, resolution);
}

int LikelyPageDpi(const kv::DibView& page)
{
  if (page.Empty() || !page.IsOneBit())
    return 0;
  int spacing = 0;
  // Lines up to 121 rows thick are accepted: the stated resolution is not
  // to be trusted here.
  EstimateSkewAngle(page, 1, &spacing, 600);
  if (spacing <= 0)
    return 0;
  constexpr double kInterval = 1.75 / 25.4;  // inches between staff lines
  // A spacing of 21 pixels gives 21 x 25.4 / 1.75, about 305 dpi.
  const double fromStaves = spacing / kInterval;
  // A whole sheet (portrait, A4 or Letter proportions) gives a closer figure.
  const double aspect = double(page.height) / page.width;
  double likely = fromStaves;
  // Letter has a ratio of 1.294 and A4 1.414, and 1.35 parts them. A page of 2480 x 3508 counts as
  // A4 and gives 2480 / 8.27, about 300 dpi.
  if (aspect > 1.25 && aspect < 1.45) {
    const double fromWidth = page.width / (aspect < 1.35 ? 8.5 : 8.27);
    // Staff sizes run from about 1.2 to 2.2 mm between lines.
    if (fromWidth >= 0.7 * fromStaves && fromWidth <= 1.5 * fromStaves)
      likely = fromWidth;
  }
  // The 6 % ranges do not overlap, so the order of the list does not matter.
  for (const int common : {150, 200, 240, 300, 400, 600, 1200}) {
    if (std::abs(likely - common) <= 0.06 * common)
      return common;
  }
  // With no common setting near, the figure is rounded to tens: 347 becomes 350.
  return std::clamp(int(std::lround(likely / 10.0)) * 10, 50, 2400);
}

namespace {

constexpr int kSkewStripWidth = 32;  // pixels; four bytes of a row
constexpr double kMaxSkewDegrees = 5.0;
constexpr double kCoarseStep = 0.2;  // degrees, on the middle half of the strips
constexpr double kFineStep = 0.02;   // degrees, on every strip
// Below a degree the page stages follow the slope themselves, and turning
// the page again would cost thin strokes more than it gains.
constexpr double kMinDeskewDegrees = 1.0;

// Ink rows of every strip, and the sharpness of their sum along a slope.
class SkewProfiles {
 public:
  // Counts the ink once per strip and row, so that each trial slope only adds up stored numbers.
  // Columns to the right of the last whole strip are left out.
  explicit SkewProfiles(const kv::DibView& page)
      : m_height(page.height),
        m_strips(page.width / kSkewStripWidth),
        m_ink(size_t(m_strips) * size_t(m_height))
  {
    for (int y = 0; y < m_height; ++y) {
      const uint8_t* row = page.Row(y);
      for (int s = 0; s < m_strips; ++s) {
        uint32_t word = 0;
        // Copied because a row position need not be aligned for a 32-bit read. Only the number of
        // set bits matters, so byte order has no effect.
        std::memcpy(&word, row + s * (kSkewStripWidth / 8), sizeof word);
        m_ink[size_t(s) * size_t(m_height) + size_t(y)] = uint16_t(kSkewStripWidth - std::popcount(word));
      }
    }
    m_centre = (page.width - 1) / 2.0;
    m_sum.resize(size_t(m_height));
  }

  int Strips() const { return m_strips; }

  // The sum of squares of the rows' ink when every strip is moved by the
  // slope of degrees, over the strips first .. last - 1.
  double Sharpness(double degrees, int first, int last)
  {
    std::fill(m_sum.begin(), m_sum.end(), 0);
    const double slope = std::tan(degrees * std::numbers::pi / 180.0);
    for (int s = first; s < last; ++s) {
      const double x = s * kSkewStripWidth + kSkewStripWidth / 2.0 - m_centre;
      // Strips turn about the middle of the page: 1000 columns to its right, a slope of one degree
      // moves a strip by 17 rows.
      const int shift = int(std::lround(x * slope));
      const uint16_t* ink = &m_ink[size_t(s) * size_t(m_height)];
      // Row y of the sum takes row y + shift of the strip.
      const int from = std::max(0, -shift), to = std::min(m_height, m_height - shift);
      for (int y = from; y < to; ++y) m_sum[size_t(y)] += ink[y + shift];
    }
    double total = 0;
    // Squares reward ink gathered in few rows: 32 pixels in one row count 1024, but 16 in each of
    // two rows only 512. Lines thus score highest when the strips' rows fall together.
    for (uint32_t v : m_sum) total += double(v) * double(v);
    return total;
  }

 private:
  int m_height;
  int m_strips;
  double m_centre = 0;
  std::vector<uint16_t> m_ink;  // strip by strip, row by row
  std::vector<uint32_t> m_sum;
};

// The slope in [from, to] on the step whose sharpness is highest; ties go to
// the slope nearest 0, so a level page stays at 0.
double SharpestSlope(SkewProfiles& profiles, double from, double to, double step, int first, int last)
{
  double best = 0, bestValue = -1;
  // Rounded, because a quotient such as 0.4 / 0.02 may come out just below 20 and lose the last
  // slope.
  const int steps = int(std::lround((to - from) / step));
  for (int i = 0; i <= steps; ++i) {
    const double slope = from + i * step;
    const double value = profiles.Sharpness(slope, first, last);
    if (value > bestValue || (value == bestValue && std::abs(slope) < std::abs(best))) {
      bestValue = value;
      best = slope;
    }
  }
  return best;
}

}  // namespace

double MeasurePageSkew(const kv::DibView& page)
{
  // Four strips are the fewest that leave two in the middle half for the coarse pass.
  if (page.Empty() || !page.IsOneBit() || page.width < 4 * kSkewStripWidth || page.height < 16)
    return 0.0;
  SkewProfiles profiles(page);
  const int strips = profiles.Strips();
  // The middle half first: a wrong slope moves its strips less, so the
  // coarse steps do not step over the sharp peak of the whole page.
  const double coarse = SharpestSlope(profiles, -kMaxSkewDegrees, kMaxSkewDegrees, kCoarseStep, strips / 4,
                                      strips - strips / 4);
  const double fine =
      SharpestSlope(profiles, coarse - kCoarseStep, coarse + kCoarseStep, kFineStep, 0, strips);
  // Back onto exact multiples of the fine step, which removes the remainders of repeated adding,
  // and negated to give the correcting turn.
  const double angle = -std::round(fine / kFineStep) * kFineStep;
  // Turns a negative zero into plain 0.0.
  return angle == 0.0 ? 0.0 : angle;
}

void DeskewAcquiredPages(std::span<kv::Image> pages, int resolution)
{
  for (kv::Image& page : pages) {
    if (page.Empty() || page.BitCount() != 1)
      continue;
    int spacing = 0;
    const double angle = EstimateSkewAngle(page.Dib(), 0, &spacing, resolution);
    kv::ImagingErrorList errors;
    // 0.0 means either no estimate or a level page, and neither needs turning.
    if (angle != 0.0)
      kv::RotateByAngle(page, angle, kv::RotateMode::KeepSize, errors);
  }
}

std::optional<kv::Image> DeskewedRecognitionPage(const kv::Image& page)
{
  if (page.Empty() || page.BitCount() != 1)
    return std::nullopt;
  const double angle = MeasurePageSkew(page.Dib());
  if (std::abs(angle) <= kMinDeskewDegrees)
    return std::nullopt;
  // The turn is made on a copy, so the caller's page stays untouched even when it fails.
  std::optional<kv::Image> level = page;
  kv::ImagingErrorList errors;
  if (!kv::RotateOneBitByShears(*level, angle, errors))
    return std::nullopt;
  return level;
}

namespace {

// rect clipped to the page.
GearRect Clip(const kv::DibView& page, const GearRect& rect)
{
  // A rect wholly off the page comes back with crossed edges, so the callers test for an empty
  // result before dividing by its size.
  return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, page.width),
          std::min(rect.bottom, page.height)};
}

int WhiteBits(const uint8_t* row, int from, int to)
{
  int count = 0;
  for (int x = from; x < to; ++x) count += (row[x >> 3] >> (7 - (x & 7))) & 1;
  return count;
}

}  // namespace

double ColumnInkDensity(const kv::DibView& page, const GearRect& rect, int x)
{
  const GearRect r = Clip(page, rect);
  // The band is the byte holding x: column 21 reads columns 16 to 23, fewer where rect cuts into
  // it.
  const int from = std::max(x & ~7, r.left), to = std::min((x & ~7) + 8, r.right);
  if (r.IsEmpty() || to <= from)
    return 0.0;
  long ones = 0;
  for (int y = r.top; y < r.bottom; ++y) ones += WhiteBits(page.Row(y), from, to);
  return double(ones) / (double(r.bottom - r.top) * (to - from));
}

double RowInkDensity(const kv::DibView& page, const GearRect& rect, int y)
{
  const GearRect r = Clip(page, rect);
  if (r.IsEmpty() || y < r.top || y >= r.bottom)
    return 0.0;
  return double(WhiteBits(page.Row(y), r.left, r.right)) / (r.right - r.left);
}

int FindContentBox(GearRect& rect, const kv::DibView& page)
{
  if (page.Empty() || !page.IsOneBit())
    return 0;
  const GearRect r = Clip(page, rect);
  if (r.IsEmpty())
    return 0;
  // Leaves out areas nearly all white or nearly all black. In a row 2480 pixels wide, 13 black
  // pixels are enough to count and 12 are not.
  auto qualifies = [](double share) { return share > 0.005 && share < 0.995; };
  const int bands = (r.right - r.left) / 8;
  int firstBand = -1, lastBand = -1;
  for (int band = 0; band < bands; ++band)
    if (qualifies(ColumnInkDensity(page, r, r.left + 8 * band))) {
      if (firstBand < 0)
        firstBand = band;
      lastBand = band;
    }
  constexpr int kRunNeeded = 7;
  int top = -1, bottom = -1, run = 0;
  for (int y = r.top; y < r.bottom && top < 0; ++y) {
    run = qualifies(RowInkDensity(page, r, y)) ? run + 1 : 0;
    if (run == kRunNeeded)
      top = y;
  }
  run = 0;
  for (int y = r.bottom - 1; y > r.top && bottom < 0; --y) {
    // One row that fails starts the count again, so a few specks or a thin stray line can't set an
    // edge.
    run = qualifies(RowInkDensity(page, r, y)) ? run + 1 : 0;
    if (run == kRunNeeded)
      bottom = y;
  }
  if (firstBand < 0 || top < 0 || bottom < 0)
    return 0;
  const GearRect box{r.left + 8 * firstBand, top, r.left + 8 * lastBand, bottom};
  if (box.IsEmpty())
    return 0;
  // Compared with the caller's rect, not the clipped one, so clipping alone can count as a change.
  const bool changed = !(box == rect);
  rect = box;
  return changed ? 1 : 0;
}

bool AutoCropContentBox(const kv::DibView& page, GearRect* out)
{
  if (!out)
    return false;
  // Emptied first, so a page that can't be measured leaves no old box behind.
  out->SetEmpty();
  if (page.Empty() || !page.IsOneBit())
    return false;
  const int w = page.width, h = page.height;
  GearRect box{0, 0, w - 1, h - 1};
  // The second pass measures shares inside the narrowed box, where margins no longer dilute them,
  // and may narrow it again. If the first pass finds nothing, box stays the whole page.
  if (FindContentBox(box, page))
    FindContentBox(box, page);
  // A page of 2480 x 3508 gets a margin of 77 pixels; the clamps below keep the widened box on the
  // page.
  const int margin = (w & ~31) < (h & ~31) ? w / 32 : h / 32;
  box = {std::max(box.left - margin, 0), std::max(box.top - margin, 0), std::min(box.right + margin, w - 1),
         std::min(box.bottom + margin, h - 1)};
  *out = box;
  return !box.IsEmpty();
}
