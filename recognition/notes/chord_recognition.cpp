#include "recognition/notes/chord_recognition.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "recognition/notes/articulations.h"
#include "recognition/notes/flags.h"

namespace {

// std::lround without the library call, the same for every finite value in
// a long's range: the truncation's remainder is exact.
int RoundHalfAway(double v)
{
  long i = long(v);
  const double f = v - double(i);
  if (f >= 0.5)
    ++i;
  else if (f <= -0.5)
    --i;
  return int(i);
}

int HeadWidth(const StaveGeometry& geo, const ChordParams& p)
{
  return std::max(4, Px(p.headWidth, geo.space));
}

// Columns [hx0, hx1) of a head on one side of the stroke.
void HeadColumns(const StrokeCandidate& s, bool right, int wh, int& hx0, int& hx1)
{
  if (right) {
    hx0 = s.left;
    hx1 = s.left + wh;
  } else {
    hx1 = s.right;
    hx0 = s.right - wh;
  }
}

// The head's columns without the stem's own; false when fewer than three
// are left.
bool HeadColumnsBesideStem(const StrokeCandidate& s, bool right, int wh, int& hx0, int& hx1)
{
  HeadColumns(s, right, wh, hx0, hx1);
  if (right)
    hx0 = std::max(hx0, s.right);
  else
    hx1 = std::min(hx1, s.left);
  return hx1 - hx0 >= 3;
}

bool Meets(const Rect16& a, const Rect16& b)
{
  Rect16 common;
  return IntersectRect16(common, a, b) != 0;
}

Rect16 Unite(const Rect16& a, const Rect16& b)
{
  Rect16 u;
  UnionRect16(u, a, b);
  return u;
}

bool OnLine(int step)
{
  return (step & 1) == 0;
}

// The ink of [x0, x1) x [y0, y1) over the rows that are not black from end
// to end (a staff or ledger line through a hole); 1 when every row is.
double HoleFill(const StaffBand& band, int x0, int y0, int x1, int y1)
{
  const int w = x1 - x0;
  int ink = 0, rows = 0;
  for (int y = y0; y < y1; ++y) {
    const int c = band.Count(x0, y, x1, y + 1);
    if (c >= w)
      continue;
    ink += c;
    ++rows;
  }
  return rows > 0 && w > 0 ? double(ink) / (rows * w) : 1.0;
}

// White pixels of the box not connected to its border (holes in the ink).
int EnclosedWhite(const StaffBand& band, int x0, int y0, int x1, int y1)
{
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 2 || h <= 2)
    return 0;
  // The box's pixels, 1 black or reached from the border; ink outside the
  // band counts as white.
  std::vector<uint8_t> done(size_t(w) * size_t(h), 0);
  const int bx0 = std::max(x0, band.Left()), bx1 = std::min(x1, band.Right());
  int white = w * h;
  for (int y = std::max(y0, band.Top()); y < std::min(y1, band.Bottom()) && bx0 < bx1; ++y) {
    const uint8_t* in = band.Row(y) + (bx0 - band.Left());
    uint8_t* out = done.data() + size_t(y - y0) * size_t(w) + size_t(bx0 - x0);
    for (int x = 0; x < bx1 - bx0; ++x) {
      out[x] = in[x] != 0;
      white -= out[x];
    }
  }
  // The white reached from the border, a row's stretch at a time: each seed
  // grows to its whole stretch of open pixels, and the open pixels above and
  // below the stretch seed the next ones.
  std::vector<int> seeds;
  int reached = 0;
  auto fill = [&](int seed) {
    seeds.assign(1, seed);
    while (!seeds.empty()) {
      const int i = seeds.back();
      seeds.pop_back();
      if (done[size_t(i)])
        continue;
      const int y = i / w;
      uint8_t* row = done.data() + size_t(y) * size_t(w);
      int first = i - y * w, last = first;
      while (first > 0 && !row[first - 1]) --first;
      while (last + 1 < w && !row[last + 1]) ++last;
      std::fill(row + first, row + last + 1, uint8_t(1));
      reached += last - first + 1;
      for (const int ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= h)
          continue;
        const uint8_t* other = done.data() + size_t(ny) * size_t(w);
        for (int x = first; x <= last; ++x)
          if (!other[x] && (x == first || other[x - 1]))
            seeds.push_back(ny * w + x);
      }
    }
  };
  for (int x = 0; x < w; ++x) fill(x), fill((h - 1) * w + x);
  for (int y = 0; y < h; ++y) fill(y * w), fill(y * w + w - 1);
  return white - reached;
}

struct Run {
  int top, bottom;
};

// The black runs of column x over rows [y0, y1).
std::vector<Run> ColumnRuns(const StaffBand& band, int x, int y0, int y1)
{
  std::vector<Run> runs;
  y0 = std::max(y0, band.Top());
  y1 = std::min(y1, band.Bottom());
  if (x < band.Left() || x >= band.Right() || y1 <= y0)
    return runs;
  const size_t stride = size_t(band.Right() - band.Left());
  const uint8_t* pixel = band.Row(y0) + (x - band.Left());
  for (int y = y0; y < y1;) {
    if (!*pixel) {
      ++y;
      pixel += stride;
      continue;
    }
    const int top = y;
    while (y < y1 && *pixel) {
      ++y;
      pixel += stride;
    }
    runs.push_back({top, y});
  }
  return runs;
}

// The black run of row y through column x, [left, right), at most limit
// columns to either side of x; empty when (x, y) is white.
void RowRun(const StaffBand& band, int x, int y, int limit, int& left, int& right)
{
  left = right = x;
  if (!band.Black(x, y))
    return;
  while (left > x - limit && band.Black(left - 1, y)) --left;
  right = x + 1;
  while (right < x + limit && band.Black(right, y)) ++right;
}

// Whether (x, y) is black in a run of row y at most maxWidth wide (a stem's
// row, not a line's or a beam's).
bool NarrowRunAt(const StaffBand& band, int x, int y, int maxWidth)
{
  int l, r;
  RowRun(band, x, y, maxWidth + 1, l, r);
  return r - l > 0 && r - l <= maxWidth;
}

// The black runs of column x over the band at least minLength long, top to
// bottom. A white gap of up to maxGap rows inside a run does not end it when
// the reach rows on both sides of it are one stroke no wider than maxWidth (a
// stem cut by a worn row; the ends of two signs or heads stacked one on the
// other widen or stand apart). Such a run holds one of every minLength rows:
// only those rows are probed, and a probe that is black, or lies in such a
// gap, is followed up and down to its run's ends.
std::vector<Run> LongColumnRuns(const StaffBand& band, const StaveGeometry& geo, int x, int minLength, int maxGap,
                                int maxWidth, int reach)
{
  std::vector<Run> runs;
  const int y0 = band.Top(), y1 = band.Bottom();
  if (x < band.Left() || x >= band.Right() || y1 <= y0)
    return runs;
  const int every = std::max(1, minLength);
  const size_t stride = size_t(band.Right() - band.Left());
  const uint8_t* column = band.Row(y0) + (x - band.Left());
  auto black = [&](int y) { return column[size_t(y - y0) * stride] != 0; };
  // Rows of a staff line are wide on any stroke that crosses it.
  double lines[5] = {};
  if (maxGap > 0)
    geo.LinesAt(x, lines);
  const double onLine = geo.thickness / 2.0 + 1;
  auto lineRow = [&](int y) {
    return std::any_of(std::begin(lines), std::end(lines), [&](double l) { return std::abs(y - l) <= onLine; });
  };
  // The stroke of reach rows from y on in direction dir, rows of a staff
  // line past the first left out: the first row's columns, or false when a
  // row is white, wider than a stem or out of line. The row at the gap must
  // be narrow itself: a line's edge beside a gap is more often the end of a
  // head or a sign than a cut stem.
  auto stroke = [&](int y, int dir, int& left, int& right, int rows) {
    for (int k = 0; k < rows; ++k, y += dir) {
      if (y < y0 || y >= y1)
        return false;
      int l, r;
      RowRun(band, x, y, maxWidth + 1, l, r);
      if (k > 0 && r - l > maxWidth && lineRow(y))
        continue;
      if (r - l == 0 || r - l > maxWidth || (k > 0 && (std::abs(l - left) > 1 || std::abs(r - right) > 1)))
        return false;
      if (k == 0)
        left = l, right = r;
    }
    return true;
  };
  // Whether black rows a and b (a above b) hold one narrow stroke, in line
  // across the gap between them. Across a gap wider than a row or two (a
  // worn row) both sides are half a space of stem: a flag's tail or a
  // sign's stroke under a stem's end is shorter.
  const int wideGap = std::max(2, geo.space / 10);
  const int wideReach = std::max(reach, geo.space / 2);
  // A hairline stem (two columns at most) cut by a worn row just short of
  // its beam: past the gap a stub of the stroke runs into a row as long as
  // a beam's (two spaces), longer than any head or pair of heads.
  const int beamRun = 2 * geo.space;
  auto intoBeam = [&](int from, int dir, int left, int right) {
    if (right - left > 2)
      return false;
    for (int k = 0, y = from; k <= reach; ++k, y += dir) {
      if (y < y0 || y >= y1)
        return false;
      int l, r;
      RowRun(band, x, y, beamRun + 1, l, r);
      if (r - l == 0 || (r - l <= maxWidth && std::abs(l - left) > 1))
        return false;
      if (r - l > maxWidth)
        return k > 0 && r - l > beamRun;
    }
    return false;
  };
  auto sameStroke = [&](int a, int b) {
    int la = 0, ra = 0, lb = 0, rb = 0;
    const int rows = b - a - 1 > wideGap ? wideReach : reach;
    if (stroke(a, -1, la, ra, rows) && stroke(b, 1, lb, rb, rows) && std::abs(la - lb) <= 1 &&
        std::abs(ra - rb) <= 1)
      return true;
    if (b - a - 1 > wideGap)
      return false;
    return (stroke(a, -1, la, ra, rows) && intoBeam(b, 1, la, ra)) ||
           (stroke(b, 1, lb, rb, rows) && intoBeam(a, -1, lb, rb));
  };
  // The first black row in (y, y + maxGap + 1] going down (dir 1) or up
  // (dir -1) inside the band, or y when there is none.
  auto across = [&](int y, int dir) {
    for (int k = 1; k <= maxGap + 1; ++k) {
      const int t = y + dir * k;
      if (t < y0 || t >= y1)
        break;
      if (black(t))
        return t;
    }
    return y;
  };
  for (int y = y0; y < y1;) {
    int top = y, bottom = y + 1;
    if (!black(y)) {
      const int below = maxGap > 0 ? across(y, 1) : y;
      const int above = below != y ? across(y, -1) : y;
      if (above == y || below - above > maxGap + 1 || !sameStroke(above, below)) {
        y += every;
        continue;
      }
      top = above;
      bottom = above + 1;
    }
    for (;;) {
      while (top > y0 && black(top - 1)) --top;
      const int up = maxGap > 0 ? across(top, -1) : top;
      if (up == top || !sameStroke(up, top))
        break;
      top = up;
    }
    for (;;) {
      while (bottom < y1 && black(bottom)) ++bottom;
      const int down = maxGap > 0 ? across(bottom - 1, 1) : bottom - 1;
      if (down == bottom - 1 || !sameStroke(bottom - 1, down))
        break;
      bottom = down + 1;
    }
    if (bottom - top >= minLength)
      runs.push_back({top, bottom});
    // The first probe below the run.
    y = y0 + (bottom - y0 + every - 1) / every * every;
  }
  return runs;
}

// The staff lines' slope in rows per column across the strokes (sorted by
// their left column); 0 for fewer than two strokes or a span under a space.
double SlopeAcrossStrokes(const StaveGeometry& geo, const std::vector<StrokeCandidate>& strokes)
{
  if (strokes.size() < 2)
    return 0;
  const int x0 = strokes.front().left, x1 = strokes.back().right;
  if (x1 - x0 < geo.space)
    return 0;
  double a[5], b[5];
  geo.LinesAt(x0, a);
  geo.LinesAt(x1, b);
  return (b[2] - a[2]) / (x1 - x0);
}

// On a tilted page a thin stem drifts a column sideways along its length
// and falls apart into an upper and a lower stroke side by side, each
// sharing only a few rows with the other. The lower part goes the way the
// tilt moves a vertical stroke (left where the staff lines fall to the
// right); such parts are joined into one stroke. Strokes are sorted by
// their left column.
void JoinTiltedStrokeParts(const StaveGeometry& geo, std::vector<StrokeCandidate>& strokes, int maxWidth)
{
  const double slope = SlopeAcrossStrokes(geo, strokes);
  if (slope == 0)
    return;
  for (size_t i = 0; i < strokes.size(); ++i)
    for (size_t j = i + 1; j < strokes.size() && strokes[j].left <= strokes[i].right; ++j) {
      StrokeCandidate& l = strokes[i];
      const StrokeCandidate& r = strokes[j];
      const bool rightLower = r.top > l.top && r.bottom > l.bottom;
      const bool leftLower = l.top > r.top && l.bottom > r.bottom;
      const StrokeCandidate& upper = rightLower ? l : r;
      const StrokeCandidate& lower = rightLower ? r : l;
      const int length = lower.bottom - upper.top;
      // Going down, a vertical stroke moves -slope columns a row. A
      // hairline stem steps a column wherever its one column of ink meets
      // a pixel's edge: a quarter of a column's drift may split it.
      const bool withTilt = (rightLower && slope < 0) || (leftLower && slope > 0);
      const double drift = l.right - l.left == 1 && r.right - r.left == 1 ? 0.25 : 0.5;
      if (!withTilt || std::abs(slope) * length < drift || lower.top > upper.bottom ||
          2 * (upper.bottom - lower.top) >= std::min(upper.bottom - upper.top, lower.bottom - lower.top) ||
          std::max(l.right, r.right) - l.left > maxWidth)
        continue;
      l = {l.left, std::max(l.right, r.right), upper.top, lower.bottom};
      strokes.erase(strokes.begin() + std::ptrdiff_t(j));
      --j;
    }
}

// On a tilted page the part of a thin stem past its drift is too short to
// be a stroke of its own: each stroke's ends follow the ink on up and down
// through the column beside them, as long as it stays a stem's width.
void ExtendTiltedStrokeEnds(const StaffBand& band, const StaveGeometry& geo, std::vector<StrokeCandidate>& strokes,
                            int maxWidth)
{
  // A hairline stem steps a column with a quarter of a column's drift.
  const double slope = SlopeAcrossStrokes(geo, strokes);
  if (std::abs(slope) * 3 * geo.space < 0.25)
    return;
  // Going down, a vertical stroke moves -slope columns a row.
  const int drift = slope < 0 ? 1 : -1;
  auto narrow = [&](int x, int y) { return NarrowRunAt(band, x, y, maxWidth); };
  const int limit = 2 * geo.space;
  // A staff line across the stem: its rows are wide, the stem goes on past them.
  const int lineRows = geo.thickness + 1;
  for (StrokeCandidate& s : strokes)
    for (int dir : {-1, 1}) {
      int x = dir < 0 ? (drift > 0 ? s.left : s.right - 1) : (drift > 0 ? s.right - 1 : s.left);
      int y = dir < 0 ? s.top : s.bottom - 1;
      int rows = 0;
      for (; rows < limit; ++rows) {
        int next = y + dir;
        const int side = dir > 0 ? drift : -drift;
        int across = 0;
        while (across < lineRows && band.Black(x, next + across * dir) && !narrow(x, next + across * dir)) ++across;
        if (across > 0 && across < lineRows) {
          next += across * dir;
          rows += across;
        }
        if (band.Black(x, next) && narrow(x, next)) {
        } else if (band.Black(x + side, next) && narrow(x + side, next)) {
          x += side;
        } else {
          break;
        }
        y = next;
      }
      if (dir < 0)
        s.top = y;
      else
        s.bottom = y + 1;
    }
}

constexpr int kRaggedTop = 1, kRaggedBottom = 2;

// On a scan a thin stem's edges are ragged: its one or two columns step a
// column aside and back along its length, and a column run ends where the
// stem steps away short of a head on ledger lines. The stroke's ends follow
// the ink on through the columns beside its own while it stays a stem's
// width, then on through the column it reached as long as that is black (a
// ledger line, the head), as a column run would. The ends that moved
// (kRaggedTop, kRaggedBottom).
int FollowRaggedStrokeEnds(const StaffBand& band, const StaveGeometry& geo, StrokeCandidate& s, int maxWidth)
{
  auto narrow = [&](int x, int y) { return NarrowRunAt(band, x, y, maxWidth); };
  const int limit = std::max(2, geo.space / 2);
  int moved = 0;
  for (int dir : {-1, 1}) {
    int y = dir < 0 ? s.top : s.bottom - 1, x = -1, rows = 0;
    bool wide = false;  // the ink met past the stepping rows is wider than a stem
    for (; rows < limit; ++rows) {
      const int next = y + dir;
      int found = -1;
      for (int c = s.left - 1; c <= s.right && found < 0; ++c)
        if (band.Black(c, next))
          found = narrow(c, next) ? c : -2;
      if (found == -2 && x >= 0 && band.Black(x, next))
        wide = true;
      if (found < 0)
        break;
      x = found;
      y = next;
    }
    if (rows == 0 || !wide)
      continue;
    // On through the column into what the stem meets, a space at most.
    for (int k = 0; k < geo.space && band.Black(x, y + dir); ++k) y += dir;
    if (dir < 0)
      s.top = y;
    else
      s.bottom = y + 1;
    moved |= dir < 0 ? kRaggedTop : kRaggedBottom;
  }
  return moved;
}

}  // namespace

std::vector<StrokeCandidate> CollectStrokeCandidates(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                     const std::vector<std::pair<int, int>>& skip,
                                                     const ChordParams& p)
{
  const int s = geo.space;
  const int minLen = Px(p.minStroke, s);
  // Heavy prints draw thick stems with thick staff lines: a stem may be as
  // wide as two lines.
  const int maxWidth = std::max({2, Px(p.maxStrokeWidth, s), 2 * geo.thickness + 1});
  // A white row or two across a stem (a worn print) leaves it one stroke.
  const int maxGap = std::max(2, Px(p.maxStemGap, s));
  const int reach = std::max(3, s / 5);
  x0 = std::max(x0, band.Left());
  x1 = std::min(x1, band.Right());

  struct Column {
    int x, top, bottom;
  };
  struct Group {
    std::vector<Column> cols;
  };
  std::vector<Group> groups;
  std::vector<size_t> open;  // groups whose last column is x - 1
  for (int x = x0; x < x1; ++x) {
    const bool skipped =
        std::any_of(skip.begin(), skip.end(), [&](const auto& r) { return x >= r.first && x < r.second; });
    std::vector<size_t> nextOpen;
    if (!skipped) {
      for (const Run& r : LongColumnRuns(band, geo, x, minLen, maxGap, maxWidth, reach)) {
        size_t g = groups.size();
        for (size_t k : open) {
          const Column& last = groups[k].cols.back();
          const int overlap = std::min(last.bottom, r.bottom) - std::max(last.top, r.top);
          if (overlap * 2 >= std::min(last.bottom - last.top, r.bottom - r.top)) {
            g = k;
            break;
          }
        }
        if (g == groups.size())
          groups.push_back({});
        groups[g].cols.push_back({x, r.top, r.bottom});
        nextOpen.push_back(g);
      }
    }
    open = std::move(nextOpen);
  }

  std::vector<StrokeCandidate> out;
  for (const Group& g : groups) {
    int longest = 0;
    for (const Column& c : g.cols) longest = std::max(longest, c.bottom - c.top);
    // The stem is the run of columns as long as the longest, less half a space.
    size_t i = 0;
    while (i < g.cols.size()) {
      if (g.cols[i].bottom - g.cols[i].top < longest - s / 2) {
        ++i;
        continue;
      }
      size_t j = i;
      StrokeCandidate c{g.cols[i].x, g.cols[i].x + 1, g.cols[i].top, g.cols[i].bottom};
      while (j + 1 < g.cols.size() && g.cols[j + 1].x == g.cols[j].x + 1 &&
             g.cols[j + 1].bottom - g.cols[j + 1].top >= longest - s / 2) {
        ++j;
        c.right = g.cols[j].x + 1;
        c.top = std::min(c.top, g.cols[j].top);
        c.bottom = std::max(c.bottom, g.cols[j].bottom);
      }
      if (c.right - c.left <= maxWidth)
        out.push_back(c);
      i = j + 1;
    }
  }
  std::sort(out.begin(), out.end(), [](const StrokeCandidate& a, const StrokeCandidate& b) {
    return a.left != b.left ? a.left < b.left : a.top < b.top;
  });
  JoinTiltedStrokeParts(geo, out, maxWidth);
  ExtendTiltedStrokeEnds(band, geo, out, maxWidth);
  return out;
}

// Whether a beam crosses the stroke through row yc: heavy and slanted it
// fills a head's core on either side of the stroke, as a head would, but
// its ink runs on, unbroken along one slope through that row (up to about
// 30 degrees), past a head's width on both sides, or at a group's end past
// two on one side. A head has the stroke alone on its other side, or a
// second's head half a space off, and ends within one width.
bool BeamCrossesStem(const StaffBand& band, const StrokeCandidate& s, int wh, int yc, int dy, int strip)
{
  const int xc = (s.left + s.right) / 2;
  // strips beside the stroke and a head's width out, each side
  const int near = s.right - s.left + strip;
  const int far = wh + strip;
  if (far <= near)
    return false;
  const int reach = far * 3 / 5;
  auto full = [&](int x, int k) { return band.Fill(x, yc + k - dy, x + strip, yc + k + dy + 1) > 0.75; };
  for (int k = -reach; k <= reach; ++k) {
    // the far strips first: beside a head they are white
    const bool rightFar = full(xc + far - strip / 2, k), leftFar = full(xc - far - strip / 2, -k);
    if (!rightFar && !leftFar)
      continue;
    auto rows = [&](int d) { return RoundHalfAway(double(k) * d / far); };
    const bool right = rightFar && full(xc + near - strip / 2, rows(near));
    const bool left = leftFar && full(xc - near - strip / 2, -rows(near));
    if (right && left)
      return true;
    // At a group's end the beam runs on one side only, slanted and on
    // past two heads' widths, where a head ends within one.
    const int mid = 3 * far / 2;
    if (k != 0 && right && full(xc + mid - strip / 2, rows(mid)) && full(xc + 2 * far - strip / 2, 2 * k))
      return true;
    if (k != 0 && left && full(xc - mid - strip / 2, -rows(mid)) && full(xc - 2 * far - strip / 2, -2 * k))
      return true;
  }
  return false;
}

double FilledHeadScore(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right,
                       int step, const ChordParams& p)
{
  const int wh = HeadWidth(geo, p);
  int hx0, hx1;
  HeadColumns(s, right, wh, hx0, hx1);
  const double y = geo.StepY(step, (hx0 + hx1) / 2);
  const int dy = std::max(1, Px(0.28, geo.space));
  const int yc = int(std::lround(y));
  // Rows black from end to end (a filled head, or a line through empty
  // space) say nothing; the others must be nearly full.
  const double core = HoleFill(band, hx0 + wh / 5, yc - dy, hx1 - wh / 5, yc + dy + 1);
  if (core >= 1.0 && band.Fill(hx0 + wh / 5, yc - dy, hx1 - wh / 5, yc + dy + 1) < 0.9)
    return 0.0;
  // A head ends where its box does: a beam goes on. Beside a head on a
  // ledger line the line and a tie's or slur's end leaving the head fill
  // the strip as a beam would, but half a space on only the thin curve is
  // left: some ink, far less than a beam's.
  const int strip = std::max(2, geo.space / 4);
  auto outside = [&](int gap) {
    return right ? band.Fill(hx1 + 1 + gap, yc - dy, hx1 + 1 + gap + strip, yc + dy + 1)
                 : band.Fill(hx0 - 1 - gap - strip, yc - dy, hx0 - 1 - gap, yc + dy + 1);
  };
  if (p.beamsAreNoHeads && core >= p.filledCore && BeamCrossesStem(band, s, wh, yc, dy, strip))
    return 0.0;
  if (outside(0) <= 0.75)
    return core;
  const bool ledger = OnLine(step) && (step > kTopLineStep || step < kBottomLineStep);
  const double curve = outside(geo.space / 2);
  return ledger && curve > 0.1 && curve < 0.5 ? core : 0.0;
}

namespace {

// The white a hollow head's ring beside the stroke, columns [hx0, hx1) and
// centre row yc, closes around: the holes of a box reaching past the ring on
// every side, the stem closing it on its own side. Staff lines, the gap
// between two beams and a slanted beam's edge show a white centre with ink
// above, below and on both sides, but the white runs out of the box. -1
// when the box is cut by the band's edge (a head far out on ledger lines,
// near the next stave).
int RingHoleArea(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right, int hx0,
                 int hx1, int yc)
{
  const int sp = geo.space;
  const int margin = std::max(2, sp / 8), reach = sp * 3 / 4;
  const int x0 = right ? s.left : hx0 - margin, x1 = right ? hx1 + margin : s.right;
  if (yc - reach < band.Top() || yc + reach + 1 > band.Bottom())
    return -1;
  return EnclosedWhite(band, x0, yc - reach, x1, yc + reach + 1);
}

// Whether the ring closes around white of its own; a ring cut by the band's
// edge is not judged.
bool RingEnclosesWhite(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right, int hx0,
                       int hx1, int yc)
{
  const int area = RingHoleArea(band, geo, s, right, hx0, hx1, yc);
  // A white pixel of noise inside solid ink is no hole.
  return area < 0 || area >= std::max(3, geo.space * geo.space / 80);
}

// Whether the ring on a line, the line filling the rows of the centre
// columns [cx0, cx1) about yc, holds white of its own both above the line
// and below it.
bool HolesBesideLine(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right, int hx0,
                     int hx1, int cx0, int cx1, int yc, int inner)
{
  int lineTop = INT_MAX, lineBottom = INT_MIN;
  for (int y = yc - inner; y <= yc + inner; ++y)
    if (band.Count(cx0, y, cx1, y + 1) >= cx1 - cx0) {
      lineTop = std::min(lineTop, y);
      lineBottom = std::max(lineBottom, y);
    }
  const int sp = geo.space;
  const int margin = std::max(2, sp / 8), reach = sp * 3 / 4;
  const int x0 = right ? s.left : hx0 - margin, x1 = right ? hx1 + margin : s.right;
  if (lineTop > lineBottom || yc - reach < band.Top() || yc + reach + 1 > band.Bottom())
    return false;
  const int least = std::max(4, sp * sp / 32);
  return EnclosedWhite(band, x0, yc - reach, x1, lineBottom + 1) >= least &&
         EnclosedWhite(band, x0, lineTop, x1, yc + reach + 1) >= least;
}

// A ring of width wh (pixels, the stem's columns in it) beside the stroke
// at the step.
bool IsHollowHeadOfWidth(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                         bool right, int step, int wh)
{
  const int sp = geo.space;
  int hx0, hx1;
  if (!HeadColumnsBesideStem(s, right, wh, hx0, hx1))
    return false;
  const int w = hx1 - hx0;
  const int yc = int(std::lround(geo.StepY(step, (hx0 + hx1) / 2)));
  const int half = std::max(2, Px(0.45, sp));
  const int inner = std::max(2, Px(0.15, sp));
  const int cx0 = hx0 + w * 3 / 10, cx1 = hx1 - w * 3 / 10;
  const double centre = HoleFill(band, cx0, yc - inner, cx1, yc + inner + 1);
  const double top = band.Fill(hx0 + w / 4, yc - half, hx1 - w / 4, yc - half / 2);
  const double bottom = band.Fill(hx0 + w / 4, yc + half / 2 + 1, hx1 - w / 4, yc + half + 1);
  const double left = band.Fill(hx0, yc - inner, hx0 + w / 4, yc + inner + 1);
  const double rightSide = band.Fill(hx1 - w / 4, yc - inner, hx1, yc + inner + 1);
  const bool ledger = OnLine(step) && (step > kTopLineStep || step < kBottomLineStep);
  if (!(top > 0.3 && bottom > 0.3 && left + rightSide > 0.8))
    return false;
  // A ring ends where its box does; two beams go on past it, each thicker
  // than a staff or ledger line (the beams of another staff's notes).
  const int strip = std::max(2, sp / 2);
  const int ox0 = right ? hx1 + 1 : hx0 - 1 - strip, ox1 = right ? hx1 + 1 + strip : hx0 - 1;
  const int beam = std::max(sp * 3 / 10, geo.thickness * 3 / 2 + 1);
  auto beamRunsOn = [&](int y0, int y1) {
    int run = 0;
    for (int y = y0; y < y1; ++y) {
      run = band.Count(ox0, y, ox1, y + 1) >= ox1 - ox0 ? run + 1 : 0;
      if (run >= beam)
        return true;
    }
    return false;
  };
  if (beamRunsOn(yc - sp, yc) && beamRunsOn(yc + 1, yc + sp + 1))
    return false;
  if (centre < (ledger ? 0.45 : 0.3))
    return RingEnclosesWhite(band, geo, s, right, hx0, hx1, yc);
  // Thickened ink on a slanted head reaches into the centre window; the
  // ring still encloses white of its own, a line through it or not. The
  // head's own box cuts a ring whose edge lies on the stem's column or
  // past the head's width; the box around the ring holds it whole.
  // At finer resolutions a ledger line can fill every row of the centre
  // window of a narrow slanted ring, and on a scan a staff line drawn
  // thicker fills all but one or two edge rows (a filled head fills them
  // all); the ring then holds a wide hole on either side of the line,
  // which a filled head's edge never does.
  int fullRows = 0;
  for (int y = yc - inner; y <= yc + inner; ++y)
    fullRows += band.Count(cx0, y, cx1, y + 1) >= cx1 - cx0;
  const bool lineFillsCentre =
      (ledger && fullRows == 2 * inner + 1) || (OnLine(step) && fullRows >= 2 * inner - 1 && fullRows <= 2 * inner);
  if (centre >= 0.6 && !lineFillsCentre)
    return false;
  // Below 16 pixels a space a filled head's ragged edge encloses as much,
  // but not a hole on both sides of the line through it.
  if (sp < 16 && !(lineFillsCentre && HolesBesideLine(band, geo, s, right, hx0, hx1, cx0, cx1, yc, inner)))
    return false;
  const int enclosed = std::max(EnclosedWhite(band, hx0, yc - half, hx1, yc + half + 1),
                                RingHoleArea(band, geo, s, right, hx0, hx1, yc));
  return enclosed >= std::max(6, sp * sp / (lineFillsCentre ? 8 : 16));
}

// The width of a ring beside the stroke read on row y, the stem's columns in
// it: from the stem outward the near side's ink, the hole's white, then the
// far side's ink up to its last column. Each side is a ring's thin wall and
// the hole wider than the stem; 0 when the row shows no such ring within
// maxWidth columns of the stem's far side.
int RingWidthOnRow(const StaffBand& band, const StrokeCandidate& s, bool right, int y, int space,
                   int maxWidth)
{
  const int dir = right ? 1 : -1;
  const int start = right ? s.right : s.left - 1, stemFar = right ? s.left : s.right;
  const int maxWall = std::max(2, space * 2 / 5), minHole = std::max(2, space / 4);
  auto inReach = [&](int x) { return std::abs(x - stemFar) < maxWidth; };
  int x = start;
  while (inReach(x) && band.Black(x, y)) x += dir;
  const int holeStart = x;
  if (std::abs(holeStart - start) > maxWall)
    return 0;
  while (inReach(x) && !band.Black(x, y)) x += dir;
  const int farStart = x;
  if (std::abs(farStart - holeStart) < minHole || !inReach(x))
    return 0;
  while (inReach(x) && band.Black(x, y)) x += dir;
  if (!inReach(x) || std::abs(x - farStart) > maxWall)
    return 0;
  return std::abs(x - stemFar);
}

}  // namespace

bool IsHollowHeadAt(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right,
                    int step, const ChordParams& p)
{
  const int wh = std::max(4, Px(p.hollowWidth, geo.space));
  if (IsHollowHeadOfWidth(band, geo, s, right, step, wh))
    return true;
  // A music font's ring a little narrower than the window, its walls thin
  // on the middle row, leaves a side strip half white: the ring is looked
  // for at the width its middle row shows, when that is near the usual one
  // (a flat's bowl is narrower).
  const int yc = int(std::lround(geo.StepY(step, right ? s.right : s.left)));
  int own = RingWidthOnRow(band, s, right, yc, geo.space, Px(1.7, geo.space));
  // A staff line through the ring fills its middle row: where ink stands
  // above and below the line, as a ring's does, the rows just past the
  // line show the ring.
  int hx0, hx1;
  HeadColumns(s, right, wh, hx0, hx1);
  const int half = std::max(2, Px(0.45, geo.space));
  auto inkAround = [&] {
    return band.Fill(hx0, yc - half, hx1, yc - half / 2) > 0.3 &&
           band.Fill(hx0, yc + half / 2 + 1, hx1, yc + half + 1) > 0.3;
  };
  if (own == 0 && OnLine(step) && step >= kBottomLineStep && step <= kTopLineStep && inkAround())
    for (int d : {geo.thickness / 2 + 1, geo.thickness / 2 + 2})
      for (int y : {yc - d, yc + d})
        if (own == 0)
          own = RingWidthOnRow(band, s, right, y, geo.space, Px(1.7, geo.space));
  const int off = std::abs(own - wh);
  return off > 1 && off <= std::max(2, Px(0.3, geo.space)) &&
         IsHollowHeadOfWidth(band, geo, s, right, step, own);
}

namespace {

// Whether the head beside the stroke at a line's step holds white of its own
// both above and below the line: a ring whose middle a thickened line fills,
// its rims either side reading as a filled head. The box reaches past a
// ring's width, as a blurred ring is wider.
bool RingAcrossLine(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right, int step)
{
  if (!OnLine(step))
    return false;
  int hx0, hx1;
  if (!HeadColumnsBesideStem(s, right, std::max(4, Px(1.6, geo.space)), hx0, hx1))
    return false;
  const int w = hx1 - hx0;
  const int yc = int(std::lround(geo.StepY(step, (hx0 + hx1) / 2)));
  const int inner = std::max(2, Px(0.15, geo.space));
  return HolesBesideLine(band, geo, s, right, hx0, hx1, hx0 + w * 3 / 10, hx1 - w * 3 / 10, yc, inner);
}

}  // namespace

bool HasLedgerLines(const StaffBand& band, const StaveGeometry& geo, int left, int right, int step)
{
  const int t = geo.thickness;
  auto ledgerAt = [&](int line) {
    const int y = int(std::lround(geo.StepY(line, (left + right) / 2)));
    for (int yy = y - t - 1; yy <= y + t + 1; ++yy)
      if (band.Count(left, yy, right, yy + 1) * 10 >= (right - left) * 9)
        return true;
    return false;
  };
  for (int line = kTopLineStep + 2; line <= step; line += 2)
    if (!ledgerAt(line))
      return false;
  for (int line = kBottomLineStep - 2; line >= step; line -= 2)
    if (!ledgerAt(line))
      return false;
  return true;
}

namespace {

// An eight-connected flood over [x0, x1) x [y0, y1) from the seeds, through
// the cells open(x, y) lets it enter: whether it reaches a cell done(x, y)
// accepts (a seed too).
template <class Open, class Done>
bool FloodReaches(int x0, int y0, int x1, int y1, std::vector<std::pair<int, int>> seeds, Open open,
                  Done done)
{
  const int w = x1 - x0;
  std::vector<uint8_t> seen(size_t(w) * size_t(y1 - y0), 0);
  for (const auto& [x, y] : seeds) seen[size_t(y - y0) * size_t(w) + size_t(x - x0)] = 1;
  while (!seeds.empty()) {
    const auto [x, y] = seeds.back();
    seeds.pop_back();
    if (done(x, y))
      return true;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < x0 || nx >= x1 || ny < y0 || ny >= y1)
          continue;
        uint8_t& m = seen[size_t(ny - y0) * size_t(w) + size_t(nx - x0)];
        if (m || !open(nx, ny))
          continue;
        m = 1;
        seeds.emplace_back(nx, ny);
      }
  }
  return false;
}

// Whether the black run [top, bottom) of column x reaches the stroke's
// ink through black pixels (eight-connected) of rows [y0, y1) between them.
bool JoinsStroke(const StaffBand& band, const StrokeCandidate& s, int x, int top, int bottom, int y0, int y1)
{
  const bool right = x >= s.right;
  const int x0 = right ? s.right - 1 : x, x1 = right ? x + 1 : s.left + 1;
  const int target = right ? x0 : x1 - 1;
  y0 = std::max(y0, band.Top());
  y1 = std::min(y1, band.Bottom());
  if (x1 <= x0 || y1 <= y0)
    return false;
  std::vector<std::pair<int, int>> seeds;
  for (int y = std::max(top, y0); y < std::min(bottom, y1); ++y) seeds.emplace_back(x, y);
  return FloodReaches(
      x0, y0, x1, y1, std::move(seeds), [&](int nx, int ny) { return band.Black(nx, ny); },
      [&](int cx, int) { return cx == target; });
}

// The beams or flags at the end of the stroke, as it ends.
int BeamsAtStrokeEnd(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up,
                     double beamThickness, double beamSpacing)
{
  const int sp = geo.space;
  const int d = std::max(2, sp / 3);
  const int minThick = std::max({2, Px(0.3, sp), geo.thickness + 2});
  const int near = std::max(2, sp / 8);  // a run's middle off a line's
  // Four beams reach more than three spaces down the stem: the probe goes
  // on to five spaces, short of the heads at the stem's other end.
  const int reach = std::max(3 * sp, std::min(5 * sp, s.bottom - s.top - sp * 3 / 4));
  const int y0 = up ? s.top - sp / 2 : s.bottom - reach;
  const int y1 = up ? s.top + reach : s.bottom + sp / 2;
  // The beams or flags met down column x; the first must start within
  // firstReach of the stem's end. root receives the length of the first.
  auto probe = [&](int x, int firstReach, int* root) {
    std::vector<Run> runs = ColumnRuns(band, x, y0, y1);
    if (!up)
      std::reverse(runs.begin(), runs.end());
    int count = 0;
    int edge = up ? s.top : s.bottom;  // where the next beam must start
    bool letter = false;               // a letter sits on the stem's end
    double lines[5];
    geo.LinesAt(x, lines);
    for (const Run& r : runs) {
      const int thick = r.bottom - r.top;
      // A staff line is not a beam, however thick it is drawn: a scan
      // thickens it by a pixel or two at places (a stem's end on it), still
      // short of a beam's thickness.
      const double mid = (r.top + r.bottom - 1) / 2.0;
      const bool line = thick <= std::max({3, sp / 5, std::min(geo.thickness + 2, Px(0.45, sp))}) &&
                        std::any_of(std::begin(lines), std::end(lines),
                                    [&](double y) { return std::abs(mid - y) <= near; });
      if (line && count == 0 && std::abs((up ? r.top : r.bottom) - edge) <= Px(0.25, sp))
        // A stem ending on a line: its flag leaves from under the line.
        edge = up ? r.bottom : r.top;
      // A stem running out of the band at its free end: the first beam
      // beside it is cut by the band's edge and counts whole.
      const bool cut = count == 0 && !line && (up ? s.top <= band.Top() + 1 && r.top <= band.Top()
                                                  : s.bottom >= band.Bottom() - 1 && r.bottom >= band.Bottom());
      if ((thick < minThick && !cut) || line)
        continue;
      // Lines the beam touches add to its ink; on a page of thick beams a
      // line well inside the run lies under a beam and adds none.
      int beamInk = cut ? std::max(thick, minThick) : thick;
      const bool thickBeams = beamThickness > kBeamThickness;
      for (double y : lines)
        if (y >= r.top && y < r.bottom &&
            (!thickBeams || y < r.top + geo.thickness || y >= r.bottom - geo.thickness))
          beamInk -= geo.thickness;
      // A run that is mostly staff line (a slur's thin end along a line
      // beside the stem) is no flag's root.
      if (count == 0 && !cut && beamInk < minThick - geo.thickness)
        continue;
      // Past a flag or a beam, a staff line the blur of a scan drew up to
      // twice its thickness, where the flag's curl touches it, is no
      // further beam.
      if (count > 0 && thick <= 2 * geo.thickness && beamInk < minThick &&
          std::any_of(std::begin(lines), std::end(lines), [&](double y) { return std::abs(mid - y) <= near; }))
        continue;
      // A little more ink than the line (a slur's end thickened by a blurred
      // scan) is no root where, a space on, the ink has left the line past
      // the stem's end and none but the lines (thickened as well) goes on
      // toward the heads: a slur rises away, where a beam runs on and a
      // flag falls.
      if (count == 0 && !cut && beamInk < minThick && beamInk < thick) {
        const int away = x >= s.right ? x + sp : x - sp;
        double awayLines[5];
        geo.LinesAt(away, awayLines);
        bool outward = false, inward = false;
        for (const Run& b :
             ColumnRuns(band, away, up ? edge - sp : r.top - sp, up ? r.bottom + sp : edge + sp)) {
          const double m = (b.top + b.bottom - 1) / 2.0;
          if (b.bottom - b.top <= std::max({3, sp / 5, geo.thickness + 2}) &&
              std::any_of(std::begin(awayLines), std::end(awayLines),
                          [&](double y) { return std::abs(m - y) <= near; }))
            continue;
          if (up ? b.bottom <= r.top : b.top >= r.bottom)
            outward = true;
          else
            inward = true;
        }
        if (outward && !inward)
          continue;
      }
      const int start = up ? r.top : r.bottom;
      // A flag leaves the stem a little before its end; beams reach it.
      if (std::abs(start - edge) > (count == 0 ? firstReach : Px(0.6, sp)))
        break;
      // A flag or a beam grows out of the stem; a fingering digit or a
      // dynamic beside the stem's end stands apart from it.
      if (count == 0 && !JoinsStroke(band, s, x, r.top, r.bottom, y0, y1))
        continue;
      // A fingering digit under a chord that the blur of a scan joins to a
      // falling stem beside its end touches it at a corner; a flag whose
      // root lies well up the stem, or a thin one, meets it along its
      // thickness.
      if (count == 0 && !cut && !up && (edge - start > sp / 2 || thick <= minThick)) {
        int solid = 0;
        for (int y = r.top; y < r.bottom && solid < 3; ++y) {
          bool joined = true;
          for (int c = std::min<int>(x, s.right); joined && c <= std::max<int>(x, s.left - 1); ++c)
            joined = (c >= s.left && c < s.right) || band.Black(c, y);
          solid += joined;
        }
        if (solid < 3)
          continue;
      }
      // A flag or a beam leaves the stem at its end; a letter that sits on
      // the end (a dynamic's descender or serif) stands out past it by half
      // a space and stops short beside the stem, where a beam runs on. The
      // rest of that letter follows it down the probe: only a beam is taken.
      const bool pastEnd = (up ? edge - r.top : r.bottom - edge) > sp * 2 / 5 &&
                           (x < s.left || (up ? r.bottom > edge : r.top < edge));
      if (count == 0 && !cut && thick <= sp && (pastEnd || letter)) {
        const int away = x >= s.right ? x + Px(1.5, sp) : x - Px(1.5, sp);
        const std::vector<Run> beside = ColumnRuns(band, away, r.top - sp, r.bottom + sp);
        const auto runsOn = [&](const Run& b) {
          return b.bottom - b.top >= minThick && b.bottom - b.top <= std::max(thick * 3 / 2, sp) &&
                 b.top < r.bottom && b.bottom > r.top;
        };
        if (!std::any_of(beside.begin(), beside.end(), runsOn)) {
          letter = true;
          continue;
        }
      }
      if (count == 0 && root)
        *root = thick;
      count += std::max(1, 1 + int(std::lround((beamInk - beamThickness * sp) / (beamSpacing * sp))));
      edge = up ? r.bottom : r.top;
    }
    return count;
  };
  // The blur of a scan spreads a stem a few columns past the stroke read
  // for it: the probes stand off the ink the stem's middle rows show
  // beside the stroke (rows a line crosses left out).
  int inkLeft = s.left, inkRight = s.right - 1;
  {
    std::vector<int> lefts, rights;
    const int span = s.bottom - s.top;
    for (int y = s.top + span / 4; y < s.bottom - span / 4; ++y) {
      if (!band.Black(s.left, y))
        continue;
      int l = s.left, r = s.left;
      while (l > s.left - d && band.Black(l - 1, y)) --l;
      while (r < s.right - 1 + d && band.Black(r + 1, y)) ++r;
      if (l == s.left - d || r == s.right - 1 + d)
        continue;
      lefts.push_back(l);
      rights.push_back(r);
    }
    if (!lefts.empty()) {
      std::nth_element(lefts.begin(), lefts.begin() + std::ptrdiff_t(lefts.size() / 2), lefts.end());
      std::nth_element(rights.begin(), rights.begin() + std::ptrdiff_t(rights.size() / 2), rights.end());
      inkLeft = std::min(inkLeft, lefts[lefts.size() / 2]);
      inkRight = std::max(inkRight, rights[rights.size() / 2]);
    }
  }
  const int right = std::max(s.right - 1 + d, inkRight + 2);
  int best =
      std::max(probe(std::min(s.left - d, inkLeft - 2), Px(1.0, sp), nullptr), probe(right, Px(1.0, sp), nullptr));
  // A flag leaves the stem's right side at its end and falls away from it:
  // on a short stem (an upper voice's) it has fallen more than a space at
  // the probe. Its root beside the stem, at the stem's end and no longer
  // than two spaces (longer is the stem itself, drawn thick or slanted),
  // lets the probe look a little further down.
  int root = 0;
  if (best == 0 && probe(std::max(s.right - 1 + std::max(2, d / 2), inkRight + 1), Px(1.0, sp), &root) > 0 &&
      root <= 2 * sp)
    best = probe(right, Px(1.6, sp), nullptr);
  return std::min(best, 4);
}

}  // namespace

StrokeCandidate StemThroughItsInk(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                                  bool up)
{
  StrokeCandidate t = s;
  auto inkAt = [&](int y) { return band.Count(s.left - 1, y, s.right + 1, y + 1) > 0; };
  for (int k = 0; k < 4 * geo.space && (up ? inkAt(t.top - 1) : inkAt(t.bottom)); ++k) {
    if (up)
      --t.top;
    else
      ++t.bottom;
  }
  return t;
}

int CountBeamsAtStemEnd(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up,
                        double beamThickness, double beamSpacing)
{
  const int count = BeamsAtStrokeEnd(band, geo, s, up, beamThickness, beamSpacing);
  // A thin stem that drifts a column on a tilted page may end as a stroke
  // at the near edge of its first beam, where the beam's ragged edge cuts
  // its column; the ink in its columns and the ones beside them goes on
  // through the beams it carries. Where the stroke ends on a beam, the
  // beams at that ink's end count where they are more (a stroke with none
  // at its end may run on into a letter under it).
  if (count == 0)
    return 0;
  const StrokeCandidate t = StemThroughItsInk(band, geo, s, up);
  if (t.top == s.top && t.bottom == s.bottom)
    return count;
  return std::max(count, BeamsAtStrokeEnd(band, geo, t, up, beamThickness, beamSpacing));
}

namespace {

// Where a dot after a head at `step` right of x is looked for: the middle
// rows of its space, clear of the lines and ledger lines around it, from
// past the head's edge to a space and a half after x.
struct DotPlace {
  int yc = 0, y0 = 0, y1 = 0;
  int x0 = 0, x1 = 0;
  int pad = 0;
};

DotPlace DotPlaceAfter(const StaffBand& band, const StaveGeometry& geo, int x, int step, bool below)
{
  const int sp = geo.space;
  const int space = OnLine(step) ? step + (below ? -1 : 1) : step;
  DotPlace p;
  p.yc = int(std::lround(geo.StepY(space, x)));
  p.y0 = p.yc - sp / 4;
  p.y1 = p.yc + sp / 4 + 1;
  p.x1 = x + Px(1.5, sp);
  // Clearances of a pixel or two at 300 dpi, wider on finer scans.
  p.pad = std::max(2, sp / 8);
  p.x0 = x + p.pad;
  // The edge of a head wider than its box is stepped over.
  for (int edge = 0; edge < sp / 4 && p.x0 < p.x1 && band.Count(p.x0, p.y0, p.x0 + 1, p.y1) > 0; ++edge) ++p.x0;
  return p;
}

}  // namespace

Rect16 FindDot(const StaffBand& band, const StaveGeometry& geo, int x, int step, bool below, bool pastFlag)
{
  const int sp = geo.space;
  const DotPlace place = DotPlaceAfter(band, geo, x, step, below);
  const int yc = place.yc, y0 = place.y0, y1 = place.y1, xEnd = place.x1, pad = place.pad;
  int cx = place.x0;
  const int hi = Px(0.75, sp);
  const int lo = std::max(2, Px(0.25, sp));
  // The tip of a flag on a short stem (an upper voice's eighth) may hang
  // into the dot's rows: the dot then stands after it, and the tip is
  // stepped over once.
  for (bool tipPassed = false;;) {
    while (cx < xEnd && band.Count(cx, y0, cx + 1, y1) == 0) ++cx;
    if (cx >= xEnd)
      return {};
    int cx1 = cx;
    int top = yc, bottom = yc;
    // Beyond a flag (its tip stepped over, or clear above the dot's rows)
    // the dot may run on past the usual reach.
    const int measureEnd = pastFlag ? std::max(xEnd, cx + hi + 1) : xEnd;
    for (; cx1 < measureEnd && band.Count(cx1, y0, cx1 + 1, y1) > 0; ++cx1)
      for (int y = y0; y < y1; ++y)
        if (band.Black(cx1, y)) {
          int t = 0, b = 0;
          band.VerticalRun(cx1, y, t, b);
          top = std::min(top, t);
          bottom = std::max(bottom, b);
          break;
        }
    const int w = cx1 - cx, h = bottom - top;
    // A dot is round and stands alone.
    if (h <= hi && w >= lo && w <= hi && h >= lo && std::abs(w - h) <= sp / 4 + 1 &&
        band.Fill(cx, top, cx1, bottom) >= 0.5 && band.Count(cx1, top - pad, cx1 + pad, bottom + pad) == 0)
      return MakeRect16(cx, top, cx1, bottom);
    // The tip hangs from above into the dot's rows, close beside the head's
    // stem; a slanted tip's column may hold only its last few rows.
    const bool tip = top < y0 && bottom <= y1 + sp / 2 && w <= std::max(3, sp / 2) && cx - x <= Px(0.75, sp);
    if (!pastFlag || tipPassed || !tip)
      return {};
    tipPassed = true;
    cx = cx1;
  }
}

bool IsRepeatDot(const StaffBand& band, const StaveGeometry& geo, const Rect16& dot)
{
  const int sp = geo.space;
  const int cx = (dot.left + dot.right) / 2, cy = (dot.top + dot.bottom) / 2;
  const int step = geo.StepAt(cy, cx);
  if (step != kBottomLineStep + 3 && step != kBottomLineStep + 5)
    return false;
  // Its twin in the other space beside the middle line, at the same columns.
  const int twin = 2 * (kBottomLineStep + 4) - step;
  const int dy = int(std::lround(geo.StepY(twin, cx) - geo.StepY(step, cx)));
  if (band.Fill(dot.left, dot.top + dy, dot.right, dot.bottom + dy) < 0.4)
    return false;
  // Strokes from the top line to the bottom line within two spaces on one
  // side, with the ink of a thick line among them.
  double lines[5];
  geo.LinesAt(cx, lines);
  const int yMid = int(std::lround(lines[2]));
  const int slack = geo.thickness + 1;
  auto spans = [&](int x) {
    if (!band.Black(x, yMid))
      return false;
    int top = 0, bottom = 0;
    band.VerticalRun(x, yMid, top, bottom);
    return top <= lines[0] + slack && bottom >= lines[4] - slack;
  };
  const int reach = 2 * sp;
  const int thick = std::max(3, Px(0.4, sp));
  // The thin line stands within a space of the dot.
  auto side = [&](int x0, int x1, bool right) {
    int n = 0, nearest = -1;
    for (int x = x0; x < x1; ++x)
      if (spans(x)) {
        ++n;
        const int d = right ? x - x0 : x1 - 1 - x;
        if (nearest < 0 || d < nearest)
          nearest = d;
      }
    return n >= thick && nearest >= 0 && nearest <= sp;
  };
  return side(dot.right, dot.right + reach, true) || side(dot.left - reach, dot.left, false);
}

int CountDots(const StaffBand& band, const StaveGeometry& geo, int x, int step, bool below, bool pastFlag)
{
  // A second or third dot follows the one before it within a space; the
  // dots of a repeat sign beside it are none of the note's.
  int count = 0;
  for (Rect16 dot = FindDot(band, geo, x, step, below, pastFlag);
       !IsRectEmpty16(dot) && count < 3 && !IsRepeatDot(band, geo, dot);) {
    ++count;
    const Rect16 next = FindDot(band, geo, dot.right, step, below);
    if (IsRectEmpty16(next) || next.left - dot.right > geo.space)
      break;
    dot = next;
  }
  return count;
}

namespace {

// The dots of a chord: the count most of its heads show, a tie going to the
// more, so a speck or another voice's dot beside one head of three does not
// dot the chord. Heads whose dots would stand in one space vote once. A
// head without a dot votes for none only where its dot's place is bare and
// no head of the chord stands a step from it: in a cluster the dots move to
// the spaces free of heads, and a dot that ink (a scan's blur, a slur)
// hides is no evidence. Heads on a line whose dots are not in the space
// above look in the space below when `belowOnLines` is set (a lower
// voice's dots).
int ChordDotCount(const StaffBand& band, const StaveGeometry& geo, int x,
                  const std::vector<RecognizedHead>& heads, bool pastFlag, bool belowOnLines)
{
  auto clustered = [&](const RecognizedHead& h) {
    return std::any_of(heads.begin(), heads.end(),
                       [&](const RecognizedHead& o) { return std::abs(o.step - h.step) == 1; });
  };
  // Ink of a dot's size in the place a dot would take.
  const int speck = std::max(1, (geo.space / 4) * (geo.space / 4));
  auto inked = [&](int step, bool down) {
    const DotPlace p = DotPlaceAfter(band, geo, x, step, down);
    return p.x0 < p.x1 && band.Count(p.x0, p.y0, p.x1, p.y1) >= speck;
  };
  auto vote = [&](bool below) {
    struct Space {
      int step, dots;
      bool abstains;
    };
    std::vector<Space> spaces;
    for (const RecognizedHead& h : heads) {
      const bool down = below && OnLine(h.step);
      const int space = OnLine(h.step) ? h.step + (down ? -1 : 1) : h.step;
      auto it = std::find_if(spaces.begin(), spaces.end(), [&](const Space& v) { return v.step == space; });
      if (it == spaces.end()) {
        const int n = CountDots(band, geo, x, h.step, down, pastFlag && !down);
        spaces.push_back({space, n, n == 0 && (clustered(h) || inked(h.step, down))});
      } else if (it->dots == 0 && clustered(h)) {
        it->abstains = true;
      }
    }
    int votes[4] = {};
    for (const Space& v : spaces)
      if (!v.abstains)
        ++votes[v.dots];
    int dots = 0;
    for (int n = 1; n <= 3; ++n)
      if (votes[n] > 0 && votes[n] >= votes[dots])
        dots = n;
    return dots;
  };
  int dots = vote(false);
  if (dots == 0 && belowOnLines &&
      std::any_of(heads.begin(), heads.end(), [](const RecognizedHead& h) { return OnLine(h.step); }))
    dots = vote(true);
  return dots;
}

// The row where a stroke ends when followed from (x, y) toward dir (-1 up,
// +1 down) through the column beside it as well as its own: on a tilted
// page a barline or a stem falls apart into short column runs, each of an
// accidental's length. Leaving a staff line, the trace steps aside only
// onto a stroke's narrow run: on a blurred scan a sign's end runs into the
// line, and past it into a beam's edge, which the stroke does not follow.
int TracedStrokeEnd(const StaffBand& band, const StaveGeometry& geo, int x, int y, int dir, int limit)
{
  const int maxWidth = geo.space / 2;
  auto narrow = [&](int cx, int row) {
    double lines[5];
    geo.LinesAt(cx, lines);
    if (std::none_of(lines, lines + 5,
                     [&](double ly) { return std::abs(row - dir - ly) <= geo.thickness / 2.0 + 0.5; }))
      return true;
    int left, right;
    RowRun(band, cx, row, maxWidth, left, right);
    return right - left <= maxWidth;
  };
  for (int rows = 0; rows < limit; ++rows) {
    const int next = y + dir;
    if (band.Black(x, next)) {
    } else if (band.Black(x - 1, next) && narrow(x - 1, next)) {
      --x;
    } else if (band.Black(x + 1, next) && narrow(x + 1, next)) {
      ++x;
    } else {
      break;
    }
    y = next;
  }
  return y;
}

// Black pixels of [x0, x1) x [y0, y1) off the staff lines, and the pixels
// looked at.
struct OffLineInk {
  int black = 0, total = 0;
  double Fill() const { return total > 0 ? double(black) / total : -1.0; }
};

OffLineInk InkOffLines(const StaffBand& band, const double lines[5], double halfLine, int x0, int y0, int x1, int y1)
{
  OffLineInk ink;
  // The rows off the lines come in stretches, each counted at once.
  int stretch = y0;  // the first row of the stretch being gathered
  for (int y = y0; y <= y1; ++y) {
    if (y < y1 && !std::any_of(lines, lines + 5, [&](double ly) { return std::abs(y - ly) <= halfLine; }))
      continue;
    if (y > stretch) {
      ink.black += band.Count(x0, stretch, x1, y);
      ink.total += std::max(0, x1 - x0) * (y - stretch);
    }
    stretch = y + 1;
  }
  return ink;
}

// A double sharp left of a head at (x, y): a square of a space's size with
// heavy corners, a full middle and notches in the middle of each side.
bool FindDoubleSharp(const StaffBand& band, const StaveGeometry& geo, int x, int y, Rect16& box)
{
  const int sp = geo.space;
  double lines[5];
  geo.LinesAt(x, lines);
  const double halfLine = geo.thickness / 2.0 + 1;
  auto ink = [&](int x0, int y0, int x1, int y1) { return InkOffLines(band, lines, halfLine, x0, y0, x1, y1); };
  auto fill = [&](int x0, int y0, int x1, int y1) { return ink(x0, y0, x1, y1).Fill(); };
  const int y0 = y - Px(0.45, sp), y1 = y + Px(0.45, sp) + 1;
  auto inked = [&](int cx) { return ink(cx, y0, cx + 1, y1).black > 0; };
  auto crossAt = [&](int left, int right) {
    const int w = right - left;
    if (w < Px(0.7, sp) || w > Px(1.25, sp))
      return false;
    // Rows of ink within these columns, the lines left out.
    int top = y1, bottom = y0;
    for (int ry = y - sp; ry <= y + sp; ++ry)
      if (ink(left, ry, right, ry + 1).black > 0) {
        top = std::min(top, ry);
        bottom = std::max(bottom, ry + 1);
      }
    const int h = bottom - top;
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int qw = std::max(2, w * 3 / 10), qh = std::max(2, h * 3 / 10);
    const int nw = std::max(1, w / 10), nh = std::max(1, h / 10);
    // The side notches are a waist about a fifth of the sign's height: rows
    // any taller take in the arms above and below it.
    const int sh = std::max(1, h / 12);
    // Heavy corners; notches mid-side (on a line the side notches and the
    // middle lie under the line: no pixels to judge, Fill() < 0).
    // On a blurred scan the notches above and below fill in: a waist
    // clear on both sides across the corners' width, off the lines, stands
    // for them.
    const double waistLeft = fill(left, cy - sh, left + qw, cy + sh + 1);
    const double waistRight = fill(right - qw, cy - sh, right, cy + sh + 1);
    const bool waist = waistLeft >= 0 && waistLeft < 0.2 && waistRight >= 0 && waistRight < 0.2;
    const bool shape = h >= Px(0.65, sp) && h <= Px(1.2, sp) && std::abs(cy - y) <= sp / 4 &&
                       fill(left, top, left + qw, top + qh) >= 0.5 &&
                       fill(right - qw, top, right, top + qh) >= 0.5 &&
                       fill(left, bottom - qh, left + qw, bottom) >= 0.5 &&
                       fill(right - qw, bottom - qh, right, bottom) >= 0.5 &&
                       ((fill(cx - nw, top, cx + nw + 1, top + qh) < 0.4 &&
                         fill(cx - nw, bottom - qh, cx + nw + 1, bottom) < 0.4) ||
                        waist) &&
                       fill(left, cy - sh, left + qw / 2 + 1, cy + sh + 1) < 0.4 &&
                       fill(right - qw / 2 - 1, cy - sh, right, cy + sh + 1) < 0.4 &&
                       fill(cx - nw, cy - nh, cx + nw + 1, cy + nh + 1) != 0.0;
    if (shape)
      box = MakeRect16(left, top, right, bottom);
    return shape;
  };
  // Runs of inked columns from the head leftward, nearest first; a sign on a
  // line has its two halves meet only on the line, so a run and the one
  // beyond a narrow gap are tried together too.
  // In a chord the sign may stand a column of signs further left.
  const int farthest = x - Px(2.6, sp);
  int nearerLeft = -1, nearerRight = -1;  // the run tried before, [left, right)
  for (int right = x - 1; right >= farthest;) {
    if (!inked(right)) {
      --right;
      continue;
    }
    int left = right;
    while (left > right - 2 * sp && inked(left - 1))
      --left;
    if (crossAt(left, right + 1))
      return true;
    if (nearerLeft >= 0 && nearerLeft - (right + 1) <= Px(0.3, sp) && crossAt(left, nearerRight))
      return true;
    nearerLeft = left;
    nearerRight = right + 1;
    right = left - 1;
  }
  return false;
}

// Whether a bar joins the stroke of columns from left, rows [top, bottom),
// on its left over the rows of a natural's lower bar (a slur may touch a
// flat's top): in a column clear of the stroke's own edge on a tilted page,
// ink a fifth of a space thick, or a staff line thicker by a sixth.
bool BarJoinsLeft(const StaffBand& band, const StaveGeometry& geo, int left, int top, int bottom)
{
  const int sp = geo.space;
  double lines[5];
  geo.LinesAt(left, lines);
  const int length = bottom - top;
  for (const Run& r : ColumnRuns(band, left - std::max(2, sp / 6), top + length / 3, bottom - length / 8)) {
    bool onLine = false;
    for (double ly : lines) onLine = onLine || (ly >= r.top - 1 && ly <= r.bottom);
    const int run = r.bottom - r.top;
    if (onLine ? run - geo.thickness - 2 >= std::max(3, sp / 6) : run >= std::max(3, sp / 5))
      return true;
  }
  return false;
}

// How far a stroke through (x, y) bows to the right: its middle at row y
// against its two ends, followed row by row up and down through the staff
// lines and the bars of a sign. Above zero for a closing parenthesis, below
// for an opening one, near zero for a straight stroke.
double StrokeBow(const StaffBand& band, const StaveGeometry& geo, int x, int y, int maxRows)
{
  const int sp = geo.space;
  // The middle of the narrow run of row `row` near column prev; 0 when the
  // row is white there, -1 when the run is a line's or a bar's.
  auto centreAt = [&](int row, double prev, double& centre) {
    for (int dx : {0, -1, 1, -2, 2}) {
      const int cx = int(std::lround(prev)) + dx;
      if (!band.Black(cx, row))
        continue;
      int left, right;
      RowRun(band, cx, row, sp / 2, left, right);
      if (right - left > std::max(3, sp / 3))
        return -1;
      centre = (left + right - 1) / 2.0;
      return 1;
    }
    return 0;
  };
  double mid = x;
  int found = 0;
  for (int dy = 0; dy < sp / 2 && found != 1; ++dy)
    for (int row : {y - dy, y + dy})
      if (found != 1)
        found = centreAt(row, x, mid);
  if (found != 1)
    return 0.0;
  double ends[2];
  for (int dir : {-1, 1}) {
    double c = mid, last = mid;
    for (int row = y + dir, n = 0; n < maxRows; row += dir, ++n) {
      double next = c;
      const int got = centreAt(row, c, next);
      if (got == 0)
        break;
      if (got == 1)
        c = last = next;
    }
    ends[dir < 0 ? 0 : 1] = last;
  }
  return mid - (ends[0] + ends[1]) / 2.0;
}

// Whether a stem or a barline stands in columns [x0, x1) around row y: a
// stroke longer than any accidental's.
bool LongStrokeBetween(const StaffBand& band, const StaveGeometry& geo, int x0, int x1, double y)
{
  const int sp = geo.space;
  const int y0 = int(y) - 4 * sp, y1 = int(y) + 4 * sp;
  for (int cx = x0; cx < x1; ++cx)
    for (const Run& r : ColumnRuns(band, cx, y0, y1))
      if (r.bottom - r.top > Px(3.5, sp))
        return true;
  return false;
}

}  // namespace

uint8_t FindAccidental(const StaffBand& band, const StaveGeometry& geo, int x, int step, Rect16& box)
{
  const int sp = geo.space;
  const int y = int(std::lround(geo.StepY(step, x)));
  const int y0 = y - Px(2.4, sp), y1 = y + Px(2.0, sp);
  const int x0 = x - Px(1.7, sp);
  const int minLen = Px(1.3, sp), maxLen = Px(3.3, sp);
  struct Stroke {
    int left, right, top, bottom;
    double Mid() const { return (top + bottom) / 2.0; }
  };
  std::vector<Stroke> strokes;
  for (int cx = x - 1; cx >= x0; --cx) {
    for (const Run& r : ColumnRuns(band, cx, y0, y1)) {
      const int len = r.bottom - r.top;
      if (len < minLen || len > maxLen || r.top <= y0 || r.bottom >= y1)
        continue;
      // A column beside a stroke sharing over half the shorter of the two
      // runs is the same stroke: on a blurred scan a stroke's edge column
      // breaks where a bar leaves it.
      if (!strokes.empty() && strokes.back().left == cx + 1 &&
          std::min(strokes.back().bottom, r.bottom) - std::max(strokes.back().top, r.top) >
              std::min(len, strokes.back().bottom - strokes.back().top) / 2) {
        Stroke& s = strokes.back();
        s.left = cx;
        s.top = std::min(s.top, r.top);
        s.bottom = std::max(s.bottom, r.bottom);
        continue;
      }
      strokes.push_back({cx, cx + 1, r.top, r.bottom});
    }
  }
  // Nearest the head first; a stroke must hold the head's row, and must not
  // go on, column beside column, into a barline's or a stem's length. Every
  // sign's strokes run down across the row (a flat's to its bowl's
  // bottom): a fingering's digit over the head stops above it.
  std::erase_if(strokes, [&](const Stroke& s) {
    if (s.right - s.left > std::max(3, sp / 3) || s.top > y + sp / 2 || s.bottom < y - sp / 6)
      return true;
    int top = s.top, bottom = s.bottom;
    for (int cx = s.left; cx < s.right; ++cx) {
      if (band.Black(cx, s.top))
        top = std::min(top, TracedStrokeEnd(band, geo, cx, s.top, -1, maxLen));
      if (band.Black(cx, s.bottom - 1))
        bottom = std::max(bottom, TracedStrokeEnd(band, geo, cx, s.bottom - 1, 1, maxLen) + 1);
    }
    // An end that runs into a staff line (thickened on a blurred scan) is
    // measured to the line's near edge.
    double lines[5];
    geo.LinesAt((s.left + s.right) / 2, lines);
    auto onLine = [&](int row) {
      return std::any_of(lines, lines + 5,
                         [&](double ly) { return std::abs(row - ly) <= geo.thickness / 2.0 + 0.5; });
    };
    while (bottom - top > maxLen && onLine(top)) ++top;
    while (bottom - top > maxLen && onLine(bottom - 1)) --bottom;
    if (bottom - top > maxLen)
      return true;
    // Nor is a stroke beside a column of a barline's or a stem's length its
    // own: on a scan a barline's edge column breaks apart.
    for (int cx : {s.left - 1, s.right})
      for (int row :
           {s.top + (s.bottom - s.top) / 4, (s.top + s.bottom) / 2, s.bottom - (s.bottom - s.top) / 4}) {
        int runTop = 0, runBottom = 0;
        band.VerticalRun(cx, row, runTop, runBottom);
        if (runBottom > runTop && TracedStrokeEnd(band, geo, cx, runBottom - 1, 1, maxLen) + 1 -
                                          TracedStrokeEnd(band, geo, cx, runTop, -1, maxLen) >
                                      maxLen)
          return true;
      }
    return false;
  });
  // A double sharp has no long stroke; one centred on the head's row is
  // the head's even behind a neighbour's sign.
  Rect16 cross{};
  if (FindDoubleSharp(band, geo, x, y, cross)) {
    box = cross;
    return kAccDoubleSharp;
  }
  if (strokes.empty() || strokes[0].right < x - Px(1.3, sp))
    return kAccNone;
  const Stroke& a = strokes[0];
  // A reminder's sign stands in parentheses: a stroke bowed like one next to
  // the head is passed over for the sign left of it. A bowed stroke left of
  // a sign found further on is that sign's opening parenthesis.
  if (a.bottom - a.top <= Px(2.8, sp)) {
    const int ax = (a.left + a.right) / 2;
    if (std::abs(StrokeBow(band, geo, ax, y, Px(1.5, sp))) >= std::max(2.0, 0.15 * sp)) {
      Rect16 inner{};
      const uint8_t sign = FindAccidental(band, geo, a.left, step, inner);
      if (sign != kAccNone) {
        box = inner;
        box.right = int16_t(std::max<int>(box.right, a.right));
        return sign;
      }
    }
  }
  // A barline or a stem right of a stroke is no flat's bowl.
  auto bowlRight = [&](const Stroke& s) {
    return band.Fill(s.right, y - sp / 3, s.right + Px(0.6, sp), y + sp / 3) > 0.2 &&
           !LongStrokeBetween(band, geo, s.right, s.right + Px(0.6, sp), y);
  };
  // A sharp's or a natural's bars join its two strokes: every column
  // between them holds ink other than a staff line's (a bar across a line
  // makes it thicker). Strokes of two signs side by side in a chord's
  // columns have only the lines between them.
  auto barsJoin = [&](const Stroke& l, const Stroke& r) {
    double lines[5];
    geo.LinesAt(x, lines);
    const int top = std::max(l.top, r.top), bottom = std::min(l.bottom, r.bottom);
    for (int cx = l.right; cx < r.left; ++cx) {
      const std::vector<Run> runs = ColumnRuns(band, cx, top, bottom);
      const bool bar = std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
        const double mid = (run.top + run.bottom - 1) / 2.0;
        const bool onLine = std::any_of(
            lines, lines + 5, [&](double ly) { return std::abs(mid - ly) <= geo.thickness / 2.0 + 1; });
        return !onLine || run.bottom - run.top > geo.thickness + 1;
      });
      if (!bar)
        return false;
    }
    return true;
  };
  if (strokes.size() > 1 && a.left - strokes[1].right <= Px(0.8, sp) && barsJoin(strokes[1], a)) {
    const Stroke& b = strokes[1];
    box = MakeRect16(b.left, std::min(a.top, b.top), a.right, std::max(a.bottom, b.bottom));
    // A double flat: two flats' strokes of one height, both rising above
    // the head, each with its bowl.
    if (a.Mid() < y - 0.3 * sp && b.Mid() < y - 0.3 * sp && std::abs(a.Mid() - b.Mid()) < 0.3 * sp &&
        a.bottom - a.top <= Px(2.9, sp) && bowlRight(a) && bowlRight(b)) {
      box = MakeRect16(b.left, box.top, std::min(x, a.right + Px(0.8, sp)), box.bottom);
      return kAccDoubleFlat;
    }
    // A natural's left stroke stands higher than its right one; a sharp's
    // stands as high or lower (a blurred natural's bars lengthen both).
    return b.Mid() < a.Mid() - 0.25 * sp ? kAccNatural : kAccSharp;
  }
  // A flat: one stroke rising above the head with a bowl to its right.
  if (a.Mid() < y && a.bottom - a.top <= Px(2.9, sp) && bowlRight(a)) {
    const Rect16 flat = MakeRect16(a.left, a.top, std::min(x, a.right + Px(0.8, sp)), a.bottom);
    // A double flat: a twin of the stroke just left, its bowl between them.
    for (int cx = a.left - Px(0.4, sp); cx >= a.left - Px(0.9, sp); --cx)
      for (const Run& r : ColumnRuns(band, cx, y0, y1))
        if (std::abs(r.top - a.top) <= sp / 6 && std::abs(r.bottom - a.bottom) <= sp / 4 &&
            band.Fill(cx + 1, y - sp / 3, a.left, y + sp / 3) > 0.2) {
          box = flat;
          box.left = int16_t(cx);
          return kAccDoubleFlat;
        }
    // Nothing joins a flat's stroke on its left: a bar joining it there is a
    // natural's, whose left stroke reaches above the rows looked at.
    if (BarJoinsLeft(band, geo, a.left, a.top, a.bottom))
      return kAccNone;
    box = flat;
    return kAccFlat;
  }
  return kAccNone;
}

namespace {

// The row a sign stands for: a sharp's or a natural's middle, a flat's bowl.
double AccidentalRow(uint8_t accidental, const Rect16& box, const StaveGeometry& geo)
{
  return accidental == kAccFlat ? box.bottom - 0.7 * geo.space : (box.top + box.bottom) / 2.0;
}

}  // namespace

uint8_t FindChordHeadAccidental(const StaffBand& band, const StaveGeometry& geo, int x, int headLeft, int step,
                                Rect16& box)
{
  const int sp = geo.space;
  const double y = geo.StepY(step, headLeft);
  // Up to three columns of signs: one standing for another head (further
  // than a quarter space from this head's row) is passed over. A sign
  // beyond the first column has no stem between it and the head: past a
  // stem are the signs of the chord before.
  uint8_t sign = FindAccidental(band, geo, x, step, box);
  for (int column = 0; sign != kAccNone; ++column) {
    if ((column > 0 || x < headLeft) && LongStrokeBetween(band, geo, box.left, headLeft, y))
      break;
    if (std::abs(AccidentalRow(sign, box, geo) - y) * 4 <= sp)
      return sign;
    if (column == 2)
      break;
    sign = FindAccidental(band, geo, box.left, step, box);
  }
  return kAccNone;
}

namespace {

// How far the middle of a head's sign lies from the head's row: a flat's
// middle is its bowl, low in its box.
double SignOffset(const StaveGeometry& geo, const RecognizedHead& h, const Rect16& b)
{
  const double mid = h.accidental == kAccFlat || h.accidental == kAccDoubleFlat ? b.bottom - 0.4 * geo.space
                                                                                : (b.top + b.bottom) / 2.0;
  return std::abs(geo.StepY(h.step, (b.left + b.right) / 2) - mid);
}

// Whether two sign boxes are one sign: they overlap over half the narrower
// one's width.
bool SameSign(const Rect16& a, const Rect16& b)
{
  Rect16 common{};
  return IntersectRect16(common, a, b) &&
         2 * (common.right - common.left) >= std::min(a.right - a.left, b.right - b.left);
}

}  // namespace

void ReadChordAccidentals(const StaffBand& band, const StaveGeometry& geo, RecognizedChord& chord, int stemLeft)
{
  std::vector<Rect16> boxes(chord.heads.size());
  const bool chordal = chord.heads.size() > 1;
  // A column left of the stem inked over most of the stem's rows is the
  // stem's blurred edge, not a sign's stroke.
  const Rect16& stem = chord.stem;
  if (stemLeft == stem.left && stem.bottom > stem.top) {
    const int rows = stem.bottom - stem.top;
    for (int n = 0; n < 2 && 4 * band.Count(stemLeft - 1, stem.top, stemLeft, stem.bottom) >= 3 * rows; ++n)
      --stemLeft;
  }
  // The signs of a chord stand left of all its heads, those of the heads
  // right of the stem too.
  int left = stemLeft;
  for (const RecognizedHead& h : chord.heads) left = std::min<int>(left, h.box.left);
  int firstColumn = -1;  // left edge of the signs next to the heads
  for (size_t k = 0; k < chord.heads.size(); ++k) {
    RecognizedHead& h = chord.heads[k];
    const int x = chordal ? left : std::min<int>(h.box.left, stemLeft);
    h.accidental = chordal ? FindChordHeadAccidental(band, geo, x, x, h.step, boxes[k])
                           : FindAccidental(band, geo, x, h.step, boxes[k]);
    if (h.accidental != kAccNone && boxes[k].right >= x - geo.space / 2)
      firstColumn = firstColumn < 0 ? boxes[k].left : std::min<int>(firstColumn, boxes[k].left);
  }
  // A head with nothing beside it at its height may have its sign in the
  // next column, left of the signs next to the other heads.
  if (chordal && firstColumn >= 0)
    for (size_t k = 0; k < chord.heads.size(); ++k) {
      RecognizedHead& h = chord.heads[k];
      if (h.accidental == kAccNone && left > firstColumn)
        h.accidental = FindChordHeadAccidental(band, geo, firstColumn, left, h.step, boxes[k]);
    }
  auto offset = [&](size_t k) { return SignOffset(geo, chord.heads[k], boxes[k]); };
  // Signs too close to stand one above the other are set in columns, the
  // later ones further left: a head with no sign beside it looks again left
  // of the column found so far, once per column. A sign found there must
  // centre on the head (a flat on its bowl), as a long flat's stroke reaches
  // the heads above its own.
  for (int column = 0; column < 2; ++column) {
    int leftmost = INT_MAX;
    for (size_t k = 0; k < chord.heads.size(); ++k)
      if (chord.heads[k].accidental != kAccNone)
        leftmost = std::min<int>(leftmost, boxes[k].left);
    if (leftmost == INT_MAX)
      break;
    bool found = false;
    for (size_t k = 0; k < chord.heads.size(); ++k) {
      RecognizedHead& h = chord.heads[k];
      if (h.accidental != kAccNone || leftmost >= std::min<int>(h.box.left, stemLeft))
        continue;
      h.accidental = FindAccidental(band, geo, leftmost, h.step, boxes[k]);
      if (h.accidental != kAccNone && offset(k) > 0.45 * geo.space)
        h.accidental = kAccNone;
      found = found || h.accidental != kAccNone;
    }
    if (!found)
      break;
  }
  // One sign found from two heads (a natural beside a third) is the one of
  // the head nearest its middle: a flat's middle is its bowl, low in its box.
  for (size_t a = 0; a < chord.heads.size(); ++a)
    for (size_t b = a + 1; b < chord.heads.size(); ++b) {
      if (chord.heads[a].accidental == kAccNone || chord.heads[b].accidental == kAccNone)
        continue;
      Rect16 common{};
      if (!IntersectRect16(common, boxes[a], boxes[b]))
        continue;
      // A flat whose stroke is the other sign's right stroke (a natural's
      // or a sharp's, running down past its head) has a head's edge for a
      // bowl.
      auto strokeOf = [&](size_t flat, size_t other) {
        return chord.heads[flat].accidental == kAccFlat && chord.heads[other].accidental != kAccFlat &&
               boxes[flat].left > boxes[other].left && boxes[flat].left <= boxes[other].right - 2;
      };
      if (strokeOf(a, b) || strokeOf(b, a)) {
        chord.heads[strokeOf(a, b) ? a : b].accidental = kAccNone;
        continue;
      }
      if (!SameSign(boxes[a], boxes[b]))
        continue;
      chord.heads[offset(a) <= offset(b) ? b : a].accidental = kAccNone;
    }
  for (size_t k = 0; k < chord.heads.size(); ++k)
    if (chord.heads[k].accidental != kAccNone)
      chord.accidentals.push_back(boxes[k]);
}

namespace {

struct Reading {
  std::vector<RecognizedHead> heads;
  double score = 0;
  // Refused because the stroke runs on past its end head: the row to cut
  // the stroke's end back to, else INT_MIN.
  int cutAt = INT_MIN;
};

// Whether the stroke's run past the cut (below it for a rising stem) may be
// cut off, leaving a stem that ends at its head: the run is bare or meets
// other ink (a tie, a slur, a letter), but is no head on the stem that the
// reading missed and the stroke is no arpeggio's wavy line.
bool CutsBackToHead(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up, int cut,
                    const ChordParams& p)
{
  const int sp = geo.space;
  const int y0 = up ? cut : s.top, y1 = up ? s.bottom : cut;
  const int xc = (s.left + s.right) / 2;
  // The wavy line of an arpeggio: its middle reads as a stroke, and its
  // bends lie beside it on both sides, row after row along its whole length.
  {
    const int bend = std::max(2, sp / 3);
    int left = 0, right = 0, all = 0;
    for (int y = s.top; y < s.bottom; ++y) {
      const int step = geo.StepAt(y, xc);
      if (OnLine(step) && std::abs(y - geo.StepY(step, xc)) <= geo.thickness)
        continue;
      ++all;
      left += band.Count(s.left - 2 - bend, y, s.left - 2, y + 1) > 0;
      right += band.Count(s.right + 2, y, s.right + 2 + bend, y + 1) > 0;
    }
    if (3 * left >= all && 3 * right >= all)
      return false;
  }
  const int wh = HeadWidth(geo, p), rows = std::max(2, Px(0.7, sp));
  for (bool right : {false, true}) {
    int hx0, hx1;
    HeadColumns(s, right, wh, hx0, hx1);
    for (int y = up ? y0 - sp / 4 : y0; y + rows <= (up ? y1 : y1 + sp / 4); ++y)
      if (band.Fill(hx0, y, hx1, y + rows) >= p.missedHeadFill)
        return false;
  }
  return true;
}

// Heads along the stroke for one direction: filled heads, or hollow ones.
Reading ReadHeads(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up, bool hollow,
                  const ChordParams& p)
{
  Reading r;
  const int sp = geo.space;
  const int xc = (s.left + s.right) / 2;
  const int end = up ? s.bottom : s.top;
  const int freeEnd = up ? s.top : s.bottom;
  // Steps from the stroke's end toward its free end.
  const int first = geo.StepAt(end + (up ? -sp / 2 : sp / 2), xc);
  const int dir = up ? 1 : -1;
  struct Cand {
    int step;
    bool right;
    double score;
  };
  std::vector<Cand> cands;
  for (int k = -2;; ++k) {
    const int step = first + dir * k;
    const double y = geo.StepY(step, xc);
    if (up ? (y < freeEnd + p.stemBeyondHead * sp) : (y > freeEnd - p.stemBeyondHead * sp))
      break;
    if (k > 40)
      break;
    for (bool right : {false, true}) {
      double score = 0;
      if (hollow) {
        // On a stem of full length a ring on the stem's own side (left of
        // a rising stem, right of a falling one) goes first: the box of a
        // sharp before the head passes for a ring on the other side at the
        // same step. Shorter strokes keep their rings for the side tests.
        const bool otherSide = right == up && s.bottom - s.top >= Px(p.minHalfStem, sp);
        score = IsHollowHeadAt(band, geo, s, right, step, p) ? (otherSide ? 0.999 : 1.0) : 0.0;
      } else {
        auto at = [&](int k) { return FilledHeadScore(band, geo, s, right, k, p); };
        score = at(step);
        if (score < p.filledCore)
          continue;
        // Two heads a third apart, nothing beyond them, meet on the line
        // between: their rims and the line read about as full as the heads
        // there, a step that is no head of its own.
        // On a thickened page the rims and the line fill the step between
        // as fully as the heads: an odd number of steps in a row that all
        // read filled is a stack of thirds, heads at its ends and at every
        // second step between (a head is a space tall and fills the cores
        // of its own step alone).
        auto filledTo = [&](int k, int by) {
          int e = k;
          while (std::abs(e - k) < kMaxHeadsOnStem && at(e + by) >= p.filledCore)
            e += by;
          return e;
        };
        auto meeting = [&](int k) {
          const double below = at(k - 1), above = at(k + 1);
          if (below < p.filledCore || above < p.filledCore)
            return false;
          if (at(k) < std::min(below, above) + 0.05 && at(k - 2) < p.filledCore && at(k + 2) < p.filledCore)
            return true;
          return at(k) >= p.filledCore && (k - filledTo(k, -1)) % 2 == 1 && (filledTo(k, 1) - k) % 2 == 1;
        };
        if (meeting(step))
          continue;
        // A better step beside this one outdoes it, unless the step past
        // that is better still (the rims of heads a third apart meet
        // between them, and read nearly as full) or it is such a meeting.
        auto outdone = [&](int by) {
          const double next = at(step + by);
          return next > score && at(step + 2 * by) < next && !meeting(step + by);
        };
        if (outdone(1) || outdone(-1))
          continue;
      }
      if (score > 0)
        cands.push_back({step, right, score});
    }
  }
  // A head on the stem's own side (left of a rising stem, right of a
  // falling one) goes before one at the same step on the other side: that
  // is a unison head of another voice, side by side with it.
  for (Cand& c : cands)
    if (c.right == up)
      for (const Cand& own : cands)
        if (own.step == c.step && own.right != up)
          c.score = std::min(c.score, own.score - 1e-3);
  std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
  const int wh = HeadWidth(geo, p);
  for (const Cand& c : cands) {
    const bool clash = std::any_of(r.heads.begin(), r.heads.end(), [&](const RecognizedHead& h) {
      return std::abs(h.step - c.step) < (h.right == c.right ? 2 : 1);
    });
    if (clash)
      continue;
    int hx0, hx1;
    HeadColumns(s, c.right, wh, hx0, hx1);
    if (!HasLedgerLines(band, geo, hx0 - 1, hx1 + 1, c.step))
      continue;
    const int yc = int(std::lround(geo.StepY(c.step, (hx0 + hx1) / 2)));
    RecognizedHead h;
    h.step = c.step;
    h.right = c.right;
    h.box = MakeRect16(hx0, yc - sp / 2, hx1, yc + sp / 2 + 1);
    r.heads.push_back(h);
    r.score += c.score;
  }
  if (r.heads.empty())
    return r;
  std::sort(r.heads.begin(), r.heads.end(),
            [](const RecognizedHead& a, const RecognizedHead& b) { return a.step < b.step; });
  // The end head sits at the stroke's end; the stem goes on past the farthest.
  const RecognizedHead& endHead = up ? r.heads.front() : r.heads.back();
  const RecognizedHead& farHead = up ? r.heads.back() : r.heads.front();
  const double yEnd = geo.StepY(endHead.step, xc), yFar = geo.StepY(farHead.step, xc);
  if (std::abs(freeEnd - yFar) < p.stemBeyondHead * sp)
    return {};
  if (std::abs(yEnd - end) > p.headAtEnd * sp) {
    // A stroke that runs on a little past its end head, bare or into other
    // ink (a tie or a slur crossing under the head, a dynamic or a word
    // pressed against it): its end goes back to the head's far edge.
    const double past = up ? end - yEnd : yEnd - end;
    const int cut = int(std::lround(up ? yEnd + sp / 2.0 : yEnd - sp / 2.0));
    Reading refused;
    if (past > 0 && past < p.strokePastHead * sp && std::abs(freeEnd - yEnd) >= p.cutStemLength * sp &&
        CutsBackToHead(band, geo, s, up, cut, p))
      refused.cutAt = cut;
    return refused;
  }
  return r;
}

// Whether a long vertical stroke crosses the head's middle row between
// the stem and the head's far side: the other stroke of a sharp or a
// natural, whose box passes for a ring.
bool StrokeThroughHead(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                       const RecognizedHead& h)
{
  const int yc = (h.box.top + h.box.bottom) / 2;
  const int x0 = h.right ? s.right + 1 : h.box.left - 1;
  const int x1 = h.right ? h.box.right + 1 : s.left - 1;
  for (int x = x0; x < x1; ++x) {
    if (!band.Black(x, yc))
      continue;
    int top = 0, bottom = 0;
    band.VerticalRun(x, yc, top, bottom);
    if (bottom - top >= Px(1.6, geo.space))
      return true;
  }
  return false;
}

bool FinishChordOnStem(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool isUp,
                       bool hollow, const std::vector<RecognizedHead>& heads, RecognizedChord& chord,
                       const ChordParams& p, int dotsAfter = INT_MIN);

// Where a stroke would be cut back to its end head: the end (bottom for a
// rising stem) and the row.
struct StrokeCut {
  bool up = true;
  int y = 0;
};

// The chord on the stroke as it stands. Readings refused because the stroke
// runs on past its end head leave their cut in cuts.
bool ReadChordOnStroke(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                       RecognizedChord& chord, const ChordParams& p, std::vector<StrokeCut>& cuts)
{
  auto noteCut = [&](const Reading& r, bool isUp) {
    if (r.cutAt != INT_MIN && std::none_of(cuts.begin(), cuts.end(), [&](const StrokeCut& c) {
          return c.up == isUp && c.y == r.cutAt;
        }))
      cuts.push_back({isUp, r.cutAt});
  };
  bool hollow = false;
  Reading up = ReadHeads(band, geo, s, true, false, p);
  Reading down = ReadHeads(band, geo, s, false, false, p);
  // A stroke with a heavy beam across one end and a worn head at the other
  // (ink where a head sits, too broken to read) keeps the note: the beam's
  // crossing stands for its head.
  if (up.heads.empty() && down.heads.empty() && p.beamsAreNoHeads) {
    const int wh = HeadWidth(geo, p), sp = geo.space;
    auto wornHead = [&](int y) {
      for (bool right : {false, true}) {
        int hx0, hx1;
        HeadColumns(s, right, wh, hx0, hx1);
        if (band.Fill(hx0, y - sp / 3, hx1, y + sp / 3 + 1) >= 0.5)
          return true;
      }
      return false;
    };
    auto beamAt = [&](bool top) {
      for (int quarter = 1; quarter <= 3; ++quarter)
        if (BeamCrossesStem(band, s, wh, top ? s.top + quarter * sp / 4 : s.bottom - 1 - quarter * sp / 4,
                            std::max(1, Px(0.28, sp)), std::max(2, sp / 4)))
          return true;
      return false;
    };
    ChordParams q = p;
    q.beamsAreNoHeads = false;
    if (wornHead(s.bottom - sp / 2) && beamAt(true))
      down = ReadHeads(band, geo, s, false, false, q);
    if (wornHead(s.top + sp / 2) && beamAt(false))
      up = ReadHeads(band, geo, s, true, false, q);
  }
  noteCut(up, true);
  noteCut(down, false);
  const int length = s.bottom - s.top;
  // Two hollow heads a third apart on the stems of two voices touch rims:
  // the rims meeting on the line between pass for one filled head there.
  // A lone filled head with a closed ring a step off it on its own side, on
  // a stem of a half note's length, is that ring.
  auto rimBetweenRings = [&](const Reading& filled, bool isUp) {
    if (filled.heads.size() != 1 || length < Px(p.minHalfStem, geo.space))
      return false;
    const RecognizedHead& h = filled.heads.front();
    if (h.right == isUp)
      return false;
    const Reading ring = ReadHeads(band, geo, s, isUp, true, p);
    // Two rings a third apart on the head's side, a step either side of
    // it, are a chord's: their rims meet where the filled head was read.
    if (ring.heads.size() == 2 && ring.heads[0].right == h.right && ring.heads[1].right == h.right &&
        ring.heads[0].step == h.step - 1 && ring.heads[1].step == h.step + 1)
      return true;
    if (ring.heads.size() != 1 || ring.heads.front().right != h.right ||
        std::abs(ring.heads.front().step - h.step) != 1)
      return false;
    // The ring sits at the stem's end; the rims' meeting half a space off it.
    const int xc = (s.left + s.right) / 2, end = isUp ? s.bottom : s.top;
    return std::abs(geo.StepY(ring.heads.front().step, xc) - end) < std::abs(geo.StepY(h.step, xc) - end);
  };
  if ((rimBetweenRings(up, true) && down.heads.empty()) || (rimBetweenRings(down, false) && up.heads.empty()))
    up = down = {};
  // Stems of two voices that continue each other: a half-note chord's
  // stem runs on into the stem of the other voice's note a second beyond
  // its end head. That filled head lies on the stem's wrong side only, and
  // rings on the stem's own side make the chord.
  auto ringsPast = [&](const Reading& filled, const Reading& other, bool isUp) {
    if (filled.heads.empty() || !other.heads.empty() || length < Px(p.minSideHalfStem, geo.space) ||
        !std::all_of(filled.heads.begin(), filled.heads.end(),
                     [&](const RecognizedHead& h) { return h.right == isUp; }))
      return Reading{};
    Reading rings = ReadHeads(band, geo, s, isUp, true, p);
    const bool own = std::any_of(rings.heads.begin(), rings.heads.end(),
                                 [&](const RecognizedHead& h) { return h.right != isUp; });
    return own ? rings : Reading{};
  };
  if (Reading rings = ringsPast(up, down, true); !rings.heads.empty()) {
    up = std::move(rings);
    hollow = true;
  } else if (Reading rings = ringsPast(down, up, false); !rings.heads.empty()) {
    down = std::move(rings);
    hollow = true;
  }
  // A thickened staff line through a ring leaves its rims either side to
  // read as a filled head: heads all on lines, each with white of its own
  // above and below the line, are rings.
  auto ringsOnLines = [&](const Reading& filled) {
    return !filled.heads.empty() && std::all_of(filled.heads.begin(), filled.heads.end(), [&](const RecognizedHead& h) {
      return RingAcrossLine(band, geo, s, h.right, h.step);
    });
  };
  const bool ringsOnStaffLines =
      !hollow && ((up.heads.empty() && ringsOnLines(down)) || (down.heads.empty() && ringsOnLines(up)));
  hollow = hollow || ringsOnStaffLines;
  // Half notes have unbeamed stems of full length; shorter strokes with a
  // ring beside them are sharps and naturals.
  bool ringsOnly = ringsOnStaffLines;
  if (up.heads.empty() && down.heads.empty() && length >= Px(p.minSideHalfStem, geo.space)) {
    hollow = ringsOnly = true;
    up = ReadHeads(band, geo, s, true, true, p);
    down = ReadHeads(band, geo, s, false, true, p);
    noteCut(up, true);
    noteCut(down, false);
    // The shortened stem of a lower or upper voice's half note.
    if (length < Px(p.minHalfStem, geo.space)) {
      auto ownSide = [&](const Reading& r, bool right) {
        return r.heads.size() == 1 && r.heads.front().right == right &&
               !StrokeThroughHead(band, geo, s, r.heads.front());
      };
      if (!ownSide(up, false))
        up = {};
      if (!ownSide(down, true))
        down = {};
    }
    // A head on the stem's wrong side leans on one on its own side (a
    // second); rings only on the wrong side are a beam's or a sign's.
    auto noOwnHead = [](const Reading& r, bool right) {
      return std::none_of(r.heads.begin(), r.heads.end(), [&](const RecognizedHead& h) { return h.right == right; });
    };
    // A ring on the wrong side with a long stroke through it is a sign's
    // box: a natural or a sharp close left of a falling stem, held apart
    // from it by a parenthesis.
    auto dropSignRings = [&](Reading& r, bool right) {
      std::erase_if(r.heads, [&](const RecognizedHead& h) {
        return h.right != right && StrokeThroughHead(band, geo, s, h);
      });
    };
    dropSignRings(up, false);
    dropSignRings(down, true);
    if (noOwnHead(up, false))
      up = {};
    if (noOwnHead(down, true))
      down = {};
  }
  // A stem's heads hang on its own side (left of a rising stem, right of a
  // falling one), a second's on the other leaning on one there: heads on
  // the other side only are a blob beside the stroke or a neighbour's.
  auto ownSide = [](const Reading& r, bool right) {
    return std::any_of(r.heads.begin(), r.heads.end(), [&](const RecognizedHead& h) { return h.right == right; });
  };
  if (!ownSide(up, false))
    up = {};
  if (!ownSide(down, true))
    down = {};
  if (up.heads.empty() && down.heads.empty())
    return false;
  const bool isUp = up.score >= down.score;
  // A half note carries no beam: a ring under a beam that crosses the
  // stem's free end is a filled head opened by white cuts of a worn page.
  if (ringsOnly) {
    const int wh = HeadWidth(geo, p), sp = geo.space;
    const int yBeam = isUp ? s.top + sp / 4 : s.bottom - 1 - sp / 4;
    if (BeamCrossesStem(band, s, wh, yBeam, std::max(1, Px(0.28, sp)), std::max(2, sp / 4)))
      hollow = false;
  }
  return FinishChordOnStem(band, geo, s, isUp, hollow, isUp ? up.heads : down.heads, chord, p);
}

// The chord on the stroke cut back to its end head at one of the cuts; it
// must hang from the end that was cut.
bool ReadChordOnCutStroke(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                          const std::vector<StrokeCut>& cuts, RecognizedChord& chord, const ChordParams& p)
{
  for (const StrokeCut& cut : cuts) {
    StrokeCandidate stem = s;
    (cut.up ? stem.bottom : stem.top) = cut.y;
    std::vector<StrokeCut> again;
    if (ReadChordOnStroke(band, geo, stem, chord, p, again) && chord.up == cut.up)
      return true;
  }
  chord = {};
  return false;
}

}  // namespace

bool RecognizeChordOnStem(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                          RecognizedChord& chord, const ChordParams& p)
{
  std::vector<StrokeCut> cuts;
  return ReadChordOnStroke(band, geo, s, chord, p, cuts) || ReadChordOnCutStroke(band, geo, s, cuts, chord, p);
}

namespace {

// The chord of the heads found on the stroke: its value from the beams or
// flags at the free end, its dots, accidentals and marks.
// Whether a head left of a falling stem is the sign of the head a step
// off it on the stem's right: a sharp or a natural set close against the
// stem, whose bars and strokes fill a head's place there.
bool SignTakenForHead(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                      const std::vector<RecognizedHead>& heads, const RecognizedHead& h)
{
  if (h.right)
    return false;
  const double y = (h.box.top + h.box.bottom) / 2.0;
  for (const RecognizedHead& own : heads) {
    if (!own.right || std::abs(own.step - h.step) != 1)
      continue;
    Rect16 box{};
    const uint8_t sign = FindAccidental(band, geo, s.left, own.step, box);
    if ((sign == kAccSharp || sign == kAccNatural) && box.right >= s.left - geo.space / 4 && box.top <= y &&
        box.bottom >= y)
      return true;
  }
  return false;
}

bool FinishChordOnStem(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool isUp,
                       bool hollow, const std::vector<RecognizedHead>& heads, RecognizedChord& chord,
                       const ChordParams& p, int dotsAfter)
{
  // A stem holds at most 15 heads (the stem record's head count).
  if (heads.empty() || heads.size() > kMaxHeadsOnStem)
    return false;
  chord = {};
  chord.up = isUp;
  chord.heads = heads;
  if (!isUp)
    std::erase_if(chord.heads,
                  [&](const RecognizedHead& h) { return SignTakenForHead(band, geo, s, heads, h); });
  chord.stem = MakeRect16(s.left, s.top, s.right, s.bottom);
  const int beams = hollow ? 0 : CountBeamsAtStemEnd(band, geo, s, isUp, p.beamThickness, p.beamSpacing);
  // The flags traced as slanted strokes stand where the probe found the
  // stem's end bare (a falling stem's flag lying on the staff lines).
  chord.flags = hollow ? 0 : CountChordFlags(band, s, chord.heads, isUp, HeadWidth(geo, p));
  chord.value = hollow ? kValueHalf : std::min(kValueQuarter + (beams ? beams : chord.flags), 9);
  Rect16 box = chord.stem;
  for (const RecognizedHead& h : chord.heads) box = Unite(box, h.box);
  chord.box = box;
  // The dots after the heads give the chord its dots.
  const bool flagged = isUp && chord.value >= kValueEighth;
  const int dotX = std::max<int>(box.right, dotsAfter);
  // A falling stem's chord may be a lower voice, whose dots go down; so
  // may a rising stem's whose heads all hang under the staff on ledger
  // lines (a lower voice's low note, its stem turned up toward the staff).
  const bool underStaff = std::all_of(chord.heads.begin(), chord.heads.end(),
                                      [](const RecognizedHead& h) { return h.step < kBottomLineStep; });
  chord.dots = ChordDotCount(band, geo, dotX, chord.heads, flagged, !isUp || underStaff);
  ReadChordAccidentals(band, geo, chord, s.left);
  const ChordMarks marks = FindChordMarks(band, geo, chord);
  chord.articulation = marks.articulation;
  chord.fermata = marks.fermata;
  return true;
}

}  // namespace

bool RecognizeChordOfPart(const StaffBand& band, const StaveGeometry& geo, const StrokePart& part,
                          RecognizedChord& chord, const ChordParams& p)
{
  return FinishChordOnStem(band, geo, part.stroke, part.up, part.hollow, part.heads, chord, p,
                           part.dotsAfter);
}

namespace {

struct ColumnHead {
  RecognizedHead head;
  double y = 0;
  bool hollow = false;
};

// The heads beside a column between rows y0 and y1, top to bottom (at one
// step the left head first): filled heads where a filled core is densest,
// rings elsewhere. strokeAt gives the stroke whose columns a head at a row
// leans on.
template <typename StrokeAt>
std::vector<ColumnHead> HeadsBesideColumn(const StaffBand& band, const StaveGeometry& geo, double y0,
                                          double y1, StrokeAt strokeAt, const ChordParams& p)
{
  std::vector<ColumnHead> found;
  const StrokeCandidate& mid = strokeAt((y0 + y1) / 2);
  const int xc = (mid.left + mid.right) / 2;
  const int top = geo.StepAt(y0, xc), bottom = geo.StepAt(y1, xc);
  const int sp = geo.space, wh = HeadWidth(geo, p);
  struct Cand {
    ColumnHead h;
    double score;
  };
  std::vector<Cand> cands;
  for (int step = top; step >= bottom; --step) {
    const double y = geo.StepY(step, xc);
    if (y < y0 || y > y1)
      continue;
    const StrokeCandidate& s = strokeAt(y);
    for (bool right : {false, true}) {
      const double score = FilledHeadScore(band, geo, s, right, step, p);
      bool hollow = false;
      if (score < p.filledCore || score < FilledHeadScore(band, geo, s, right, step + 1, p) ||
          score < FilledHeadScore(band, geo, s, right, step - 1, p)) {
        if (!IsHollowHeadAt(band, geo, s, right, step, p))
          continue;
        hollow = true;
      }
      int hx0, hx1;
      HeadColumns(s, right, wh, hx0, hx1);
      if (!HasLedgerLines(band, geo, hx0 - 1, hx1 + 1, step))
        continue;
      const int yc = int(std::lround(geo.StepY(step, (hx0 + hx1) / 2)));
      ColumnHead h;
      h.head.step = step;
      h.head.right = right;
      h.head.box = MakeRect16(hx0, yc - sp / 2, hx1, yc + sp / 2 + 1);
      h.y = y;
      h.hollow = hollow;
      cands.push_back({h, hollow ? 0.5 : score});
    }
  }
  std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
  for (const Cand& c : cands) {
    const bool clash = std::any_of(found.begin(), found.end(), [&](const ColumnHead& h) {
      return h.head.right == c.h.head.right && std::abs(h.head.step - c.h.head.step) < 2;
    });
    if (!clash)
      found.push_back(c.h);
  }
  std::sort(found.begin(), found.end(), [](const ColumnHead& a, const ColumnHead& b) {
    return a.head.step != b.head.step ? a.head.step > b.head.step : !a.head.right;
  });
  return found;
}

// Whether heads (top to bottom) are one chord on a stem: rising (its lowest
// head left of the stem, a right head only a step above a left one) or
// falling (its highest head right, a left head only a step below a right
// one), all filled or all rings.
bool OneVoiceChord(const std::vector<ColumnHead>& heads, size_t from, size_t to, bool up)
{
  if (from >= to)
    return false;
  const ColumnHead& end = up ? heads[to - 1] : heads[from];
  if (end.head.right == up)
    return false;
  for (size_t i = from; i < to; ++i) {
    if (heads[i].hollow != heads[from].hollow)
      return false;
    if (heads[i].head.right != up)
      continue;
    const int partner = up ? heads[i].head.step - 1 : heads[i].head.step + 1;
    const bool leans =
        std::any_of(heads.begin() + std::ptrdiff_t(from), heads.begin() + std::ptrdiff_t(to),
                    [&](const ColumnHead& h) { return h.head.right != up && h.head.step == partner; });
    if (!leans)
      return false;
  }
  return true;
}

// The white rows of the column [x0, x1) between rows y0 and y1 whose middle
// lies nearest mid: [top, bottom), or an empty run.
std::pair<int, int> WhiteRowsNear(const StaffBand& band, int x0, int x1, int y0, int y1, int mid)
{
  std::pair<int, int> best{0, 0};
  for (int y = y0; y < y1;) {
    if (band.Count(x0, y, x1, y + 1) > 0) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < y1 && band.Count(x0, y, x1, y + 1) == 0) ++y;
    if (best.second == best.first ||
        std::abs((top + y) / 2 - mid) < std::abs((best.first + best.second) / 2 - mid))
      best = {top, y};
  }
  return best;
}

}  // namespace

bool SplitSharedStroke(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& upper,
                       const StrokeCandidate& lower, StrokePart& upperPart, StrokePart& lowerPart,
                       const ChordParams& p)
{
  const int sp = geo.space;
  const double beyond = p.stemBeyondHead * sp;
  const int top = upper.top, bottom = lower.bottom;
  if (bottom - top < 2 * beyond)
    return false;
  // Heads lean on the upper stroke above its end, on the lower one below
  // the lower's start, on the one that holds more ink of the head between.
  auto strokeAt = [&](double y) -> const StrokeCandidate& {
    if (y < lower.top)
      return upper;
    if (y >= upper.bottom)
      return lower;
    return y < (upper.bottom + lower.top) / 2.0 ? upper : lower;
  };
  const std::vector<ColumnHead> heads =
      HeadsBesideColumn(band, geo, top + beyond, bottom - beyond, strokeAt, p);
  if (heads.size() < 2)
    return false;
  // The white rows between the two stems: inside one stroke the run nearest
  // its middle, between two strokes their gap.
  std::pair<int, int> gap{upper.bottom, lower.top};
  if (gap.second <= gap.first) {
    const int x0 = std::max(upper.left, lower.left), x1 = std::min(upper.right, lower.right);
    gap = WhiteRowsNear(band, x0, x1, int(heads.front().y), int(heads.back().y) + 1, (top + bottom) / 2);
  }
  const bool hasGap = gap.second > gap.first;
  // Of the divisions that leave a chord of each voice, the one nearest the
  // gap (or the column's middle).
  const double target = hasGap ? (gap.first + gap.second) / 2.0 : (top + bottom) / 2.0;
  size_t cut = 0;
  double cutY = 0;
  for (size_t i = 1; i < heads.size(); ++i) {
    if (!OneVoiceChord(heads, 0, i, true) || !OneVoiceChord(heads, i, heads.size(), false))
      continue;
    const double y = (heads[i - 1].y + heads[i].y) / 2;
    if (cut == 0 || std::abs(y - target) < std::abs(cutY - target)) {
      cut = i;
      cutY = y;
    }
  }
  if (cut == 0)
    return false;
  // A gap between the two voices' heads is the cut; away from them, the
  // stroke is cut halfway between the heads.
  const bool gapAtCut = hasGap && gap.first >= heads[cut - 1].y - sp && gap.second <= heads[cut].y + sp;
  const int upperEnd = gapAtCut ? gap.first : int(std::lround(cutY));
  const int lowerStart = gapAtCut ? gap.second : int(std::lround(cutY));
  auto part = [&](const StrokeCandidate& s, int y0, int y1, bool up, size_t from, size_t to,
                  StrokePart& out) {
    out.stroke = {s.left, s.right, y0, y1};
    out.up = up;
    out.hollow = heads[from].hollow;
    out.heads.clear();
    for (size_t i = to; i-- > from;) out.heads.push_back(heads[i].head);
    // The dots of both voices stand after all the column's heads.
    out.dotsAfter = std::max(upper.right, lower.right);
    for (const ColumnHead& h : heads) out.dotsAfter = std::max<int>(out.dotsAfter, h.head.box.right);
  };
  part(upper, top, std::max(upperEnd, top + 1), true, 0, cut, upperPart);
  part(lower, std::min(lowerStart, bottom - 1), bottom, false, cut, heads.size(), lowerPart);
  return true;
}

namespace {

// Whether the ink of the box reaches the stem within columns [stem.left,
// box.right): a flag's tip or a stem beside a head passes for an
// accidental's strokes. Staff-line rows carry the search only where ink
// crosses the line (a stroke through it), never along it.
bool JoinsStem(const StaffBand& band, const StaveGeometry& geo, const Rect16& box, const Rect16& stem)
{
  const int x0 = std::max<int>(stem.left, band.Left()), x1 = std::min<int>(box.right, band.Right());
  const int y0 = std::max<int>(std::min(box.top, stem.top) - geo.space, band.Top());
  const int y1 = std::min<int>(std::max(box.bottom, stem.bottom) + geo.space, band.Bottom());
  if (x1 <= x0 || y1 <= y0)
    return false;
  const int w = x1 - x0, h = y1 - y0;
  const int half = geo.thickness / 2 + 1;
  // Ink the search may enter: off the staff lines, or crossing one.
  std::vector<uint8_t> open(size_t(w) * size_t(h), 0);
  for (int x = x0; x < x1; ++x) {
    double lines[5];
    geo.LinesAt(x, lines);
    int lineRows[5];
    for (int k = 0; k < 5; ++k) lineRows[k] = int(std::lround(lines[k]));
    for (int y = y0; y < y1; ++y) {
      if (!band.Black(x, y))
        continue;
      bool crossing = true;
      for (const int row : lineRows) {
        const int top = row - half, bottom = row + half;
        if (y < top || y > bottom)
          continue;
        auto inkAt = [&](int row) { return band.Black(x - 1, row) || band.Black(x, row) || band.Black(x + 1, row); };
        crossing = inkAt(top - 1) && inkAt(bottom + 1);
      }
      open[size_t(y - y0) * size_t(w) + size_t(x - x0)] = crossing;
    }
  }
  auto isOpen = [&](int x, int y) { return open[size_t(y - y0) * size_t(w) + size_t(x - x0)] != 0; };
  std::vector<std::pair<int, int>> seeds;
  for (int y = std::max<int>(box.top, y0); y < std::min<int>(box.bottom, y1); ++y)
    for (int x = std::max<int>(box.left, x0); x < x1; ++x)
      if (isOpen(x, y))
        seeds.emplace_back(x, y);
  return FloodReaches(x0, y0, x1, y1, std::move(seeds), isOpen, [&](int x, int y) {
    return x >= stem.left && x < stem.right && y >= stem.top && y < stem.bottom;
  });
}

}  // namespace

void DropAccidentalsJoiningStems(const StaffBand& band, const StaveGeometry& geo, std::vector<RecognizedChord>& chords)
{
  const int reach = 4 * geo.space;
  for (size_t i = 0; i < chords.size(); ++i) {
    RecognizedChord& c = chords[i];
    if (c.accidentals.empty())
      continue;
    std::vector<Rect16> kept;
    size_t k = 0;
    for (RecognizedHead& h : c.heads) {
      if (h.accidental == kAccNone)
        continue;
      const Rect16 box = c.accidentals[k++];
      bool joins = false;
      for (size_t j = 0; j < chords.size() && !joins; ++j) {
        const Rect16& stem = chords[j].stem;
        joins = j != i && stem.left < box.left && stem.right >= box.left - reach && JoinsStem(band, geo, box, stem);
      }
      if (joins)
        h.accidental = kAccNone;
      else
        kept.push_back(box);
    }
    c.accidentals = std::move(kept);
  }
}

namespace {

// Whether a rising stem and a falling one left of it stand on the two
// edges of one head: their outer edges a head's width apart. Measured
// across both stems, the distance keeps to the head's width on thinned
// ink too, where stems come out a pixel or two wide.
bool SpansSharedHead(const Rect16& up, const Rect16& down, int headWidth)
{
  const int across = up.right - down.left;
  return across >= headWidth * 4 / 5 && across <= headWidth * 3 / 2;
}

// One sign read by the heads of two voices' chords (a sign before the upper
// voice's head, a second or a third above the lower voice's, reaches down
// beside it) is the one of the head nearest its middle; the other head has
// none.
void ShareSignsAcrossVoices(const StaveGeometry& geo, std::vector<RecognizedChord>& chords)
{
  struct Signed {
    size_t chord, head, box;
  };
  std::vector<Signed> signs;
  for (size_t i = 0; i < chords.size(); ++i) {
    size_t k = 0;
    for (size_t h = 0; h < chords[i].heads.size() && k < chords[i].accidentals.size(); ++h)
      if (chords[i].heads[h].accidental != kAccNone)
        signs.push_back({i, h, k++});
  }
  std::vector<bool> drop(signs.size(), false);
  for (size_t a = 0; a < signs.size(); ++a)
    for (size_t b = a + 1; b < signs.size(); ++b) {
      // A head both voices share (or a unison) keeps its sign in both.
      const RecognizedHead& headA = chords[signs[a].chord].heads[signs[a].head];
      const RecognizedHead& headB = chords[signs[b].chord].heads[signs[b].head];
      if (signs[a].chord == signs[b].chord || drop[a] || drop[b] || headA.step == headB.step ||
          chords[signs[a].chord].up == chords[signs[b].chord].up)
        continue;
      const Rect16& boxA = chords[signs[a].chord].accidentals[signs[a].box];
      const Rect16& boxB = chords[signs[b].chord].accidentals[signs[b].box];
      // A flat whose stroke is the other voice's natural's or sharp's
      // right stroke has a head's edge or a stem for a bowl.
      auto strokeOf = [&](const RecognizedHead& flat, const Rect16& flatBox, const RecognizedHead& other,
                          const Rect16& otherBox) {
        return flat.accidental == kAccFlat && other.accidental != kAccFlat && flatBox.left > otherBox.left &&
               flatBox.left <= otherBox.right - 2;
      };
      if (strokeOf(headA, boxA, headB, boxB) || strokeOf(headB, boxB, headA, boxA)) {
        drop[strokeOf(headA, boxA, headB, boxB) ? a : b] = true;
        continue;
      }
      if (!SameSign(boxA, boxB))
        continue;
      drop[SignOffset(geo, headA, boxA) <= SignOffset(geo, headB, boxB) ? b : a] = true;
    }
  for (size_t i = 0; i < chords.size(); ++i) {
    std::vector<Rect16> kept;
    for (size_t n = 0; n < signs.size(); ++n) {
      if (signs[n].chord != i)
        continue;
      if (drop[n])
        chords[i].heads[signs[n].head].accidental = kAccNone;
      else
        kept.push_back(chords[i].accidentals[signs[n].box]);
    }
    if (kept.size() != chords[i].accidentals.size())
      chords[i].accidentals = std::move(kept);
  }
}

}  // namespace

std::vector<RecognizedChord> RecognizeChordsInRegion(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                     const std::vector<std::pair<int, int>>& skip,
                                                     const ChordParams& p)
{
  std::vector<RecognizedChord> chords, raggedChords;
  const std::vector<StrokeCandidate> strokes = CollectStrokeCandidates(band, geo, x0, x1, skip, p);
  // A stroke that another continues below it across a few white rows, in
  // one column: two voices' stems meeting between their heads.
  const int maxWidth = std::max({2, Px(p.maxStrokeWidth, geo.space), 2 * geo.thickness + 1});
  std::vector<int> below(strokes.size(), -1), above(strokes.size(), -1);
  for (size_t i = 0; i < strokes.size(); ++i)
    for (size_t j = 0; j < strokes.size(); ++j) {
      const StrokeCandidate& a = strokes[i];
      const StrokeCandidate& b = strokes[j];
      if (i == j || b.left > a.right || a.left > b.right ||
          std::max(a.right, b.right) - std::min(a.left, b.left) > maxWidth + 1 || b.top < a.bottom ||
          b.top - a.bottom > geo.space / 2 || below[i] >= 0 || above[j] >= 0)
        continue;
      below[i] = int(j);
      above[j] = int(i);
    }
  auto addPart = [&](const StrokePart& part) {
    RecognizedChord c;
    if (RecognizeChordOfPart(band, geo, part, c, p))
      chords.push_back(std::move(c));
  };
  for (size_t i = 0; i < strokes.size(); ++i) {
    const StrokeCandidate& s = strokes[i];
    StrokePart upperPart, lowerPart;
    RecognizedChord c;
    // The lower stroke of a pair is read with the upper one.
    if (above[i] >= 0)
      continue;
    if (below[i] >= 0) {
      const StrokeCandidate& next = strokes[size_t(below[i])];
      if (SplitSharedStroke(band, geo, s, next, upperPart, lowerPart, p)) {
        addPart(upperPart);
        addPart(lowerPart);
        continue;
      }
      for (const StrokeCandidate& t : {s, next})
        if (RecognizeChordOnStem(band, geo, t, c, p))
          chords.push_back(std::move(c));
      continue;
    }
    // A stroke that runs on past its end head is cut back to it only when
    // no other reading of the stroke holds.
    std::vector<StrokeCut> cuts;
    const bool ok = ReadChordOnStroke(band, geo, s, c, p, cuts);
    if (!ok && SplitSharedStroke(band, geo, s, s, upperPart, lowerPart, p)) {
      addPart(upperPart);
      addPart(lowerPart);
      continue;
    }
    if (ok) {
      chords.push_back(std::move(c));
      continue;
    }
    // A stroke that reads no chord may be a ragged stem that stopped short
    // of its filled heads: the end head lies past the stroke's end, on the
    // part followed.
    StrokeCandidate ragged = s;
    const int moved = FollowRaggedStrokeEnds(band, geo, ragged, maxWidth);
    bool pastEnd = false;
    std::vector<StrokeCut> raggedCuts;
    if (moved != 0 && ReadChordOnStroke(band, geo, ragged, c, p, raggedCuts) && c.value >= kValueQuarter &&
        (moved & (c.up ? kRaggedBottom : kRaggedTop)) != 0)
      pastEnd = std::any_of(c.heads.begin(), c.heads.end(), [&](const RecognizedHead& h) {
        const int y = (h.box.top + h.box.bottom) / 2;
        return c.up ? y >= s.bottom : y < s.top;
      });
    if (pastEnd)
      raggedChords.push_back(std::move(c));
    else if (ReadChordOnCutStroke(band, geo, s, cuts, c, p))
      chords.push_back(std::move(c));
  }
  // Such a chord reads only heads no stem has read.
  for (RecognizedChord& r : raggedChords) {
    const bool read = std::any_of(chords.begin(), chords.end(), [&](const RecognizedChord& o) {
      return Meets(o.stem, r.stem) || std::any_of(r.heads.begin(), r.heads.end(), [&](const RecognizedHead& h) {
               return std::any_of(o.heads.begin(), o.heads.end(),
                                  [&](const RecognizedHead& g) { return Meets(g.box, h.box); });
             });
    });
    if (!read)
      chords.push_back(std::move(r));
  }
  DropAccidentalsJoiningStems(band, geo, chords);
  ShareSignsAcrossVoices(geo, chords);
  // A stroke inside another chord's accidental, or reading heads a chord
  // with more heads already has, is not a chord of its own.
  std::vector<bool> drop(chords.size(), false);
  for (size_t i = 0; i < chords.size(); ++i)
    for (size_t j = 0; j < chords.size(); ++j) {
      if (i == j || drop[j])
        continue;
      const Rect16& stem = chords[i].stem;
      for (const Rect16& a : chords[j].accidentals)
        if (Meets(stem, a) && !Meets(chords[j].stem, a))
          drop[i] = true;
      // Two stems on one head, the rising one on its right edge and the
      // falling one on its left, are two voices sharing it.
      const RecognizedChord& up = chords[i].up ? chords[i] : chords[j];
      const RecognizedChord& down = chords[i].up ? chords[j] : chords[i];
      const int apart = up.stem.left - down.stem.left, wh = HeadWidth(geo, p);
      if (up.up && !down.up && SpansSharedHead(up.stem, down.stem, wh))
        continue;
      // Two voices' unison heads side by side, the rising stem on the left
      // head's right edge and the falling one on the right head's left
      // edge: their stems meet in one column.
      auto onSide = [](const RecognizedChord& c, bool right) {
        return std::all_of(c.heads.begin(), c.heads.end(), [&](const RecognizedHead& h) { return h.right == right; });
      };
      if (up.up && !down.up && std::abs(apart) <= Px(p.maxStrokeWidth, geo.space) && onSide(up, false) &&
          onSide(down, true) && up.stem.bottom >= down.stem.top)
        continue;
      // Of two strokes side by side reading as many heads, the longer is
      // the stem when it holds the other's rows: the other is a part of it
      // (a stem drawn ragged falls into columns).
      const Rect16& si = chords[i].stem;
      const Rect16& sj = chords[j].stem;
      const int q = geo.space / 4;
      const int lengthI = si.bottom - si.top, lengthJ = sj.bottom - sj.top;
      const bool touch = si.left <= sj.right && sj.left <= si.right;
      const bool nested = (sj.top - q <= si.top && sj.bottom + q >= si.bottom) ||
                          (si.top - q <= sj.top && si.bottom + q >= sj.bottom);
      const bool longer = touch && nested && lengthI != lengthJ ? lengthJ > lengthI : j < i;
      for (const RecognizedHead& h : chords[i].heads)
        for (const RecognizedHead& g : chords[j].heads)
          if (h.step == g.step && Meets(h.box, g.box) &&
              (chords[j].heads.size() > chords[i].heads.size() ||
               (chords[j].heads.size() == chords[i].heads.size() && longer)))
            drop[i] = true;
    }
  std::vector<RecognizedChord> out;
  for (size_t i = 0; i < chords.size(); ++i)
    if (!drop[i])
      out.push_back(std::move(chords[i]));
  // A head carrying a rising and a falling stem has its dots read by both:
  // they belong to the longer note (a dotted quarter under beamed eighths).
  const int wh = HeadWidth(geo, p);
  for (RecognizedChord& up : out)
    for (RecognizedChord& down : out) {
      if (!up.up || down.up || !SpansSharedHead(up.stem, down.stem, wh) || !up.dots || !down.dots ||
          up.value == down.value)
        continue;
      const bool shared = std::any_of(up.heads.begin(), up.heads.end(), [&](const RecognizedHead& h) {
        return std::any_of(down.heads.begin(), down.heads.end(),
                           [&](const RecognizedHead& g) { return g.step == h.step && Meets(g.box, h.box); });
      });
      if (shared)
        (up.value > down.value ? up : down).dots = 0;
    }
  return out;
}

void DropRingSides(std::vector<RecognizedChord>& chords, const std::vector<RecognizedChord>& wholes)
{
  std::erase_if(chords, [&](const RecognizedChord& c) {
    if (c.value != kValueHalf)
      return false;
    for (const RecognizedChord& w : wholes) {
      if (w.heads.empty())
        continue;
      // A ring's side ends at one end of the whole chord's heads; a stem
      // through a chord's middle head goes on past them both ways (the
      // box of a sharp and the half-note head beside it read as a ring).
      int top = w.heads.front().box.top, bottom = w.heads.front().box.bottom;
      for (const RecognizedHead& h : w.heads) {
        top = std::min<int>(top, h.box.top);
        bottom = std::max<int>(bottom, h.box.bottom);
      }
      const int reach = (w.heads.front().box.bottom - w.heads.front().box.top) / 2;
      if (c.stem.top < top - reach && c.stem.bottom > bottom + reach)
        continue;
      for (const RecognizedHead& h : w.heads)
        if (c.stem.left >= h.box.left && c.stem.right <= h.box.right && c.stem.top < h.box.bottom &&
            c.stem.bottom > h.box.top)
          return true;
    }
    return false;
  });
}

namespace {

// The sizes a whole-note head is measured with, in pixels of a stave.
struct WholeHeadSizes {
  int w, half, lt, inner, strip, space;
  int reach;  // rows each side of the centre row read on a line, a line's two rows beyond it

  WholeHeadSizes(const StaveGeometry& geo, const ChordParams& p)
      : w(std::max(6, Px(p.wholeWidth, geo.space))),
        half(std::max(2, Px(0.45, geo.space))),
        lt(geo.thickness / 2 + 1),
        inner(std::max(2, Px(0.15, geo.space))),
        strip(std::max(2, geo.space / 4)),
        space(geo.space),
        reach(std::max(inner, lt + 2))
  {
  }
};

// IsWholeHeadAtRow's first test, which most places fail: the head's left
// strip half inked (on a line, its rows off the line). Inside the band its
// counts are read without clipping.
bool LeftStripInked(const StaffBand& band, const WholeHeadSizes& sizes, int x, bool onLine, int yc)
{
  const int x1 = x + sizes.w / 5, reach = sizes.reach, lt = sizes.lt, inner = sizes.inner;
  const bool inside = band.Holds(x, yc - reach, x1, yc + reach + 1);
  auto count = [&](int y0, int y1) {
    return inside ? band.CountInside(x, y0, x1, y1) : band.Count(x, y0, x1, y1);
  };
  if (onLine) {
    // A line's rows are all black: taking them out only lowers a strip's
    // fill. The left strip over every row off the centre line must be half
    // inked already.
    const int ink = count(yc - reach, yc - lt) + count(yc + lt + 1, yc + reach + 1);
    return 2 * ink >= 2 * (reach - lt) * (x1 - x);  // the strip's rows off the line: 2 (reach - lt)
  }
  const int area = (x1 - x) * (2 * inner + 1);
  return area > 0 && double(count(yc - inner, yc + inner + 1)) / area >= 0.5;
}

// Whether a stroke crosses the hole of a head at [x, x + w) on row yc: a
// column of its middle inked from the row to a space above it or below it
// (a sharp's stem, between its parentheses; a flat's stem between the stem
// and the bowl of the flat before it, which the blur of a scan closes into
// a ring with the lines). The stroke stands free in the hole, off a line
// through yc: ink that runs on into a side of the ring is the ring's own
// edge, and down a stack of whole heads the sides run on through the heads
// above and below.
bool StrokeCrossesHole(const StaffBand& band, const WholeHeadSizes& sizes, int x, int yc, bool onLine)
{
  const int w = sizes.w, reach = sizes.space;
  const int sideLeft = x + w / 5, sideRight = x + w - w / 5;
  auto freeOnRow = [&](int cx, int y) {
    int left = cx, right = cx;
    while (left > sideLeft && band.Black(left - 1, y)) --left;
    while (right + 1 < sideRight && band.Black(right + 1, y)) ++right;
    return left > sideLeft && right + 1 < sideRight;
  };
  for (int cx = x + w * 3 / 10; cx < x + w - w * 3 / 10; ++cx) {
    if (!band.Black(cx, yc))
      continue;
    int top = yc, bottom = yc;
    while (top > yc - reach && band.Black(cx, top - 1)) --top;
    while (bottom < yc + reach && band.Black(cx, bottom + 1)) ++bottom;
    if (top > yc - reach && bottom < yc + reach)
      continue;
    const bool free =
        onLine ? freeOnRow(cx, yc - sizes.lt - 1) || freeOnRow(cx, yc + sizes.lt + 1) : freeOnRow(cx, yc);
    if (free)
      return true;
  }
  return false;
}

// Whether a stem leaves the ring of a head at [x, x + w) centred on row yc
// through its top or bottom arc: a column of its middle inked from the arc
// to half a space past it, no wider there than a stem (rows a line crosses
// aside). Over and under a head's arcs there is only a line's width of ink,
// or the side of a head stacked on it, which is wider than a stem; a flat's
// stem rises that far out of the "ring" its bowl and the next flat's stem
// close with the staff lines.
bool StemLeavesRing(const StaffBand& band, const WholeHeadSizes& sizes, int x, int yc)
{
  const int w = sizes.w, half = sizes.half, beyond = half + std::max(2, sizes.space / 2);
  const int from = half + std::max(1, sizes.space / 4), stem = std::max(3, Px(0.4, sizes.space));
  auto runWidth = [&](int cx, int y) {
    int left = cx, right = cx;
    while (cx - left <= w && band.Black(left - 1, y)) --left;
    while (right - cx <= w && band.Black(right + 1, y)) ++right;
    return right - left + 1;
  };
  for (int cx = x + w * 3 / 10; cx < x + w - w * 3 / 10; ++cx)
    for (int dir : {-1, 1}) {
      int y = yc + dir * half;
      if (!band.Black(cx, y))
        continue;
      while (std::abs(y - yc) < beyond && band.Black(cx, y + dir)) y += dir;
      if (std::abs(y - yc) < beyond)
        continue;
      bool thin = true;
      for (int d = from; d <= beyond && thin; ++d) {
        const int width = runWidth(cx, yc + dir * d);
        thin = width <= stem || width > w;
      }
      if (thin)
        return true;
    }
  return false;
}

// What IsWholeHeadAtRow reads: no head, a head standing free, or a head
// with ink close beside it on the left or right (another head a second
// away, or a head's look in something else).
enum WholeHeadRead { kNoWholeHead = 0, kFreeWholeHead = 1, kInkLeftOfHead = 2, kInkRightOfHead = 4 };

// A whole-note head with its left edge at x, on the step whose centre row
// is yc: a WholeHeadRead, the ink beside it as a mask.
int IsWholeHeadAtRow(const StaffBand& band, const WholeHeadSizes& sizes, int x, int step, int yc)
{
  const int w = sizes.w, half = sizes.half, lt = sizes.lt, inner = sizes.inner, strip = sizes.strip;
  const bool onLine = OnLine(step);
  if (!LeftStripInked(band, sizes, x, onLine, yc))
    return kNoWholeHead;
  // Rows of the band around the centre row, less a line through it (with
  // two rows left on each side of it). A ledger line may be drawn thicker
  // than the staff's lines: rows black across the head and both strips
  // beside it are the line too. The rows are the same for every fill below.
  const int reach = sizes.reach;
  std::array<int, 64> shortRows;
  std::vector<int> tallRows;  // a reach beyond the array, at spacings no page has
  int* rows = shortRows.data();
  if (2 * reach + 1 > int(shortRows.size())) {
    tallRows.resize(size_t(2 * reach + 1));
    rows = tallRows.data();
  }
  int rowCount = 0;
  if (onLine) {
    // A scan's blur draws the line up to twice as thick: rows next to it
    // black across the hole's middle are the line too, and the rows read
    // move out by as many.
    const int mx0 = x + w * 3 / 10, mx1 = x + w - w * 3 / 10;
    auto lineRow = [&](int y) { return band.Count(mx0, y, mx1, y + 1) * 2 >= mx1 - mx0; };
    int above = lt, below = lt;
    while (above < 2 * lt && lineRow(yc - above - 1)) ++above;
    while (below < 2 * lt && lineRow(yc + below + 1)) ++below;
    for (int y = yc - above - (reach - lt); y <= yc + below + (reach - lt); ++y)
      if ((y < yc - above || y > yc + below) &&
          band.Count(x - strip - 1, y, x + w + 1 + strip, y + 1) < w + 2 * strip + 2)
        rows[rowCount++] = y;
  }
  auto fill = [&](int x0, int x1) {
    if (!onLine)
      return band.Fill(x0, yc - inner, x1, yc + inner + 1);
    int ink = 0;
    for (int r = 0; r < rowCount; ++r) ink += band.Count(x0, rows[r], x1, rows[r] + 1);
    return double(ink) / std::max(1, rowCount * (x1 - x0));
  };
  // The cheap side tests first: most columns fail them.
  const double left = fill(x, x + w / 5);
  if (left < 0.5)
    return kNoWholeHead;
  const double right = fill(x + w - w / 5, x + w);
  if (right < 0.5)
    return kNoWholeHead;
  // On a line the hole is the white over and under it. A scan's blur fills
  // the rows next to the line and narrows the hole: the middle of the rows
  // a little off the line is read too.
  double hole = HoleFill(band, x + w * 3 / 10, yc - inner, x + w - w * 3 / 10, yc + inner + 1);
  if (onLine && rowCount > 0)
    hole = std::min(hole, fill(x + w * 3 / 10, x + w - w * 3 / 10));
  // A line a scan drew thicker blurs into the rows read beside it: there
  // the ring must close round twice the white.
  const bool blurredLine = onLine && hole > 0.25;
  if (hole > (onLine ? 0.4 : 0.25))
    return kNoWholeHead;
  int read = kFreeWholeHead;
  if (fill(x - strip - 1, x - 1) > 0.4)
    read = kInkLeftOfHead;
  if (fill(x + w + 1, x + w + 1 + strip) > 0.4)
    read = (read & kInkLeftOfHead) | kInkRightOfHead;
  const double top = band.Fill(x + w / 4, yc - half, x + w - w / 4, yc - half / 2);
  const double bottom = band.Fill(x + w / 4, yc + half / 2 + 1, x + w - w / 4, yc + half + 1);
  if (top <= 0.35 || bottom <= 0.35 || StrokeCrossesHole(band, sizes, x, yc, onLine) ||
      StemLeavesRing(band, sizes, x, yc))
    return kNoWholeHead;
  // The ring closes round its hole: white under an arc open at its ends (a
  // tie over a fingering) reaches out of the head's box.
  return EnclosedWhite(band, x - 1, yc - half - 2, x + w + 1, yc + half + 3) * 20 >=
                 w * sizes.space * (blurredLine ? 2 : 1)
             ? read
             : kNoWholeHead;
}

}  // namespace

std::vector<WholeHeadSpot> ScanWholeHeads(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                          const ChordParams& p)
{
  const WholeHeadSizes sizes(geo, p);
  const int w = sizes.w;
  x0 = std::max(x0, band.Left() + 2);
  x1 = std::min(x1, band.Right() - 2);
  std::vector<WholeHeadSpot> found;
  if (x1 - w < x0)
    return found;
  // The stave's lines at each head's middle column, read once for all steps.
  std::vector<std::array<double, 2>> lines(size_t(x1 - w - x0 + 1));
  for (int x = x0; x <= x1 - w; ++x) {
    double y[5];
    geo.LinesAt(x + w / 2, y);
    lines[size_t(x - x0)] = {y[0], y[4]};
  }
  const int lowest = std::max(geo.StepAt(band.Bottom(), x0), kBottomLineStep - 30);
  const int highest = std::min(geo.StepAt(band.Top(), x0), kTopLineStep + 30);
  // Heads with ink beside them, the sides of that ink as a mask.
  struct Crowded {
    WholeHeadSpot spot;
    int sides;
  };
  std::vector<Crowded> crowded;
  // Places are looked at half a head's width at a time: where the rows a
  // place's left strip reads are white through the stretch, every place of
  // it fails that strip's test, and the stretch is passed over.
  const int stretch = std::max(1, w / 2), stripWidth = w / 5;
  std::vector<int> centres(lines.size());
  // A step's centre rows lie between those the lines' extremes give: a step
  // white through those rows, a row or two more for rounding, holds no head.
  double topLow = lines[0][0], topHigh = topLow, bottomLow = lines[0][1], bottomHigh = bottomLow;
  for (const auto& [top, bottom] : lines) {
    topLow = std::min(topLow, top);
    topHigh = std::max(topHigh, top);
    bottomLow = std::min(bottomLow, bottom);
    bottomHigh = std::max(bottomHigh, bottom);
  }
  for (int step = lowest; step <= highest; ++step) {
    const double share = (step - kBottomLineStep) / 8.0;  // of the way from the bottom line to the top
    const double topmost =
        (1 - share) * (share <= 1 ? bottomLow : bottomHigh) + share * (share >= 0 ? topLow : topHigh);
    const double bottommost =
        (1 - share) * (share <= 1 ? bottomHigh : bottomLow) + share * (share >= 0 ? topHigh : topLow);
    if (band.Count(x0, int(std::floor(topmost)) - 2 - sizes.reach, x1 - w + stripWidth,
                   int(std::ceil(bottommost)) + 3 + sizes.reach) == 0)
      continue;
    for (int x = x0; x <= x1 - w; ++x) {
      // As StaveGeometry::StepY, term for term.
      const auto& [top, bottom] = lines[size_t(x - x0)];
      centres[size_t(x - x0)] = RoundHalfAway(bottom - (step - kBottomLineStep) * (bottom - top) / 8.0);
    }
    int runStart = -1, crowdStart = -1, crowdSides = 0;
    int stretchEnd = x0;  // where the next stretch starts
    for (int x = x0; x <= x1 - w; ++x) {
      const int yc = centres[size_t(x - x0)];
      if (x == stretchEnd) {
        const int end = std::min(x + stretch, x1 - w + 1);
        stretchEnd = end;
        const auto [high, low] =
            std::minmax_element(centres.begin() + (x - x0), centres.begin() + (end - x0));
        if (band.Count(x, *high - sizes.reach, end - 1 + stripWidth, *low + sizes.reach + 1) == 0) {
          if (runStart >= 0)
            found.push_back({(runStart + x - 1) / 2, step});
          if (crowdStart >= 0)
            crowded.push_back({{(crowdStart + x - 1) / 2, step}, crowdSides});
          runStart = crowdStart = -1;
          x = end - 1;
          continue;
        }
      }
      const int read = IsWholeHeadAtRow(band, sizes, x, step, yc);
      const bool hit = read == kFreeWholeHead, crowdHit = read != kNoWholeHead && !hit;
      if (hit && runStart < 0)
        runStart = x;
      if ((!hit || x == x1 - w) && runStart >= 0) {
        const int last = hit ? x : x - 1;
        found.push_back({(runStart + last) / 2, step});
        runStart = -1;
      }
      if (crowdHit) {
        if (crowdStart < 0)
          crowdStart = x, crowdSides = 0;
        crowdSides |= read;
      }
      if ((!crowdHit || x == x1 - w) && crowdStart >= 0) {
        const int last = crowdHit ? x : x - 1, mid = (crowdStart + last) / 2;
        // The run's ends read the window off the head, whose own rim then
        // lies in a strip beside it: the ink beside the head is what its
        // middle place reads.
        const int atMid = IsWholeHeadAtRow(band, sizes, mid, step, centres[size_t(mid - x0)]);
        crowded.push_back({{mid, step}, atMid != kNoWholeHead && atMid != kFreeWholeHead ? atMid : crowdSides});
        crowdStart = -1;
      }
    }
  }
  // Heads a second apart stand side by side, touching: a crowded head is a
  // head when a head a step off stands a head's width away on each side of
  // it that has ink.
  auto headNear = [&](const WholeHeadSpot& h, int step, int dx) {
    auto near = [&](const WholeHeadSpot& o) { return o.step == step && std::abs(o.x - (h.x + dx)) <= w / 2; };
    return std::any_of(found.begin(), found.end(), near) ||
           std::any_of(crowded.begin(), crowded.end(), [&](const Crowded& c) { return near(c.spot); });
  };
  std::vector<WholeHeadSpot> paired;
  for (const Crowded& c : crowded) {
    const WholeHeadSpot& h = c.spot;
    if (std::any_of(found.begin(), found.end(),
                    [&](const WholeHeadSpot& o) { return o.step == h.step && std::abs(o.x - h.x) < w; }))
      continue;
    auto second = [&](int dx) { return headNear(h, h.step - 1, dx) || headNear(h, h.step + 1, dx); };
    if ((c.sides & kInkLeftOfHead) && !second(-w))
      continue;
    if ((c.sides & kInkRightOfHead) && !second(w))
      continue;
    paired.push_back(h);
  }
  found.insert(found.end(), paired.begin(), paired.end());
  // Heads a step apart stand about a head's width apart or in one column.
  // A "head" left of a taller column, a step off it and overlapping it by
  // a third of a head or more, is the ring a sign's bowl and stem close
  // with the lines before the chord: the column wins.
  auto columnSize = [&](const WholeHeadSpot& h) {
    return std::count_if(found.begin(), found.end(),
                         [&](const WholeHeadSpot& o) { return std::abs(o.x - h.x) <= w / 4; });
  };
  std::vector<WholeHeadSpot> wedged;
  for (const WholeHeadSpot& h : found) {
    const auto own = columnSize(h);
    for (const WholeHeadSpot& o : found)
      if (std::abs(o.step - h.step) == 1 && o.x - h.x > w / 4 && 3 * (o.x - h.x) < 2 * w && columnSize(o) > own) {
        wedged.push_back(h);
        break;
      }
  }
  std::erase_if(found, [&](const WholeHeadSpot& h) {
    return std::any_of(wedged.begin(), wedged.end(),
                       [&](const WholeHeadSpot& o) { return o.x == h.x && o.step == h.step; });
  });
  std::sort(found.begin(), found.end(), [](const WholeHeadSpot& a, const WholeHeadSpot& b) { return a.x < b.x; });
  return found;
}

std::vector<RecognizedChord> FindStemlessHeads(const StaffBand& band, const StaveGeometry& geo,
                                               const std::vector<WholeHeadSpot>& found,
                                               const std::vector<std::pair<int, int>>& skip,
                                               const std::vector<RecognizedChord>& chords, const ChordParams& p)
{
  const int sp = geo.space;
  const int w = std::max(6, Px(p.wholeWidth, sp));
  auto taken = [&](const Rect16& box) {
    for (const auto& r : skip)
      if (box.left < r.second && box.right > r.first)
        return true;
    for (const RecognizedChord& c : chords) {
      if (Meets(c.box, box))
        return true;
      for (const Rect16& a : c.accidentals)
        if (Meets(a, box))
          return true;
    }
    return false;
  };
  // Heads one above the other at one x make a chord.
  std::vector<RecognizedChord> out;
  for (const WholeHeadSpot& f : found) {
    const int yc = int(std::lround(geo.StepY(f.step, f.x + w / 2)));
    const Rect16 box = MakeRect16(f.x, yc - sp / 2, f.x + w, yc + sp / 2 + 1);
    if (taken(box) || !HasLedgerLines(band, geo, f.x - 1, f.x + w + 1, f.step))
      continue;
    RecognizedChord* chord = nullptr;
    for (RecognizedChord& c : out)
      if (std::abs(c.box.left - f.x) <= sp / 2)
        chord = &c;
    if (chord) {
      if (chord->heads.size() >= kMaxHeadsOnStem ||
          std::any_of(chord->heads.begin(), chord->heads.end(),
                      [&](const RecognizedHead& h) { return std::abs(h.step - f.step) < 2; }))
        continue;
    } else {
      chord = &out.emplace_back();
      chord->value = kValueWhole;
      chord->up = true;
      chord->box = box;
    }
    RecognizedHead h;
    h.step = f.step;
    h.box = box;
    chord->heads.push_back(h);
    chord->box = Unite(chord->box, box);
  }
  // A head a second from one of a chord stands beside it, a head's width
  // to the side: its column is one chord with the chord's.
  auto besideBySecond = [&](const RecognizedChord& a, const RecognizedChord& b) {
    for (const RecognizedHead& ha : a.heads)
      for (const RecognizedHead& hb : b.heads)
        if (std::abs(ha.step - hb.step) == 1 && std::abs(std::abs(hb.box.left - ha.box.left) - w) <= w / 2)
          return true;
    return false;
  };
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t j = i + 1; j < out.size();) {
      RecognizedChord& a = out[i];
      const RecognizedChord& b = out[j];
      const bool unison = std::any_of(a.heads.begin(), a.heads.end(), [&](const RecognizedHead& ha) {
        return std::any_of(b.heads.begin(), b.heads.end(),
                           [&](const RecognizedHead& hb) { return hb.step == ha.step; });
      });
      if (unison || a.heads.size() + b.heads.size() > kMaxHeadsOnStem || !besideBySecond(a, b)) {
        ++j;
        continue;
      }
      a.heads.insert(a.heads.end(), b.heads.begin(), b.heads.end());
      a.box = Unite(a.box, b.box);
      out.erase(out.begin() + std::ptrdiff_t(j));
      j = i + 1;
    }
  for (RecognizedChord& c : out) {
    std::sort(c.heads.begin(), c.heads.end(),
              [](const RecognizedHead& a, const RecognizedHead& b) { return a.step < b.step; });
    const int xc = (c.box.left + c.box.right) / 2;
    c.stem = MakeRect16(xc, c.box.top, xc + 1, c.box.bottom);
    // A whole note of a lower voice has its dots below.
    c.dots = ChordDotCount(band, geo, c.box.right, c.heads, false, true);
    ReadChordAccidentals(band, geo, c, c.box.right);
  }
  return out;
}
