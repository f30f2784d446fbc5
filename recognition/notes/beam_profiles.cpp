#include "recognition/notes/beam_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/page/symbol_services.h"

namespace {

// Black pixels per row of [x0, x1) x [y0, y1) of the band.
void RowProfile(const StaffBand& band, int x0, int x1, int y0, int y1, std::vector<int>& profile)
{
  profile.assign(size_t(std::max(0, y1 - y0)), 0);
  for (int y = y0; y < y1; ++y) profile[size_t(y - y0)] = band.Count(x0, y, x1, y + 1);
}

int HalfUp(int v)
{
  return (v + 1) >> 1;
}

// Whether one of the five staff lines at column x lies in rows [top, bottom).
bool HoldsStaffLine(const StaveGeometry& geo, int x, int top, int bottom)
{
  double lines[5];
  geo.LinesAt(x, lines);
  return std::any_of(std::begin(lines), std::end(lines), [&](double y) {
    const int row = int(std::lround(y));
    return row >= top && row < bottom;
  });
}

// The run of a trace probe: rows [top, bottom), empty when top == bottom.
struct ProbeRun {
  int top = 0, bottom = 0;
  int Thickness() const { return bottom - top; }
};

// One probe of a beam trace over columns [x0, x1): the dark rows that
// continue the previous run.
ProbeRun FollowRun(const StaffBand& band, int s, int u, int x0, int x1, const ProbeRun& previous)
{
  const int t = previous.Thickness();
  const int mid = (previous.top + previous.bottom) / 2;
  const int y0 = mid - s, y1 = mid + s + 1;
  const int w = x1 - x0;
  std::vector<int> profile;
  RowProfile(band, x0, x1, y0, y1, profile);
  auto dark = [&](int y) { return y >= y0 && y < y1 && profile[size_t(y - y0)] > w - w / 4; };
  ProbeRun run{mid, mid};
  if (t < s) {
    int start = mid;
    bool found = dark(mid);
    for (int k = 1; k <= u && !found; ++k) {
      const bool above = dark(mid - k), below = dark(mid + k);
      if (above && below) {
        // The longer dark run decides, counted away from the middle.
        int up = 0, down = 0;
        while (up < s && dark(mid - k - up)) ++up;
        while (down < s && dark(mid + k + down)) ++down;
        start = up >= down ? mid - k : mid + k;
      } else if (above || below) {
        start = above ? mid - k : mid + k;
      }
      found = above || below;
    }
    if (!found)
      return run;
    run.top = start;
    run.bottom = start + 1;
  } else {
    run.top = previous.top + t / 4;
    run.bottom = previous.bottom - t / 4;
  }
  while (dark(run.top - 1)) --run.top;
  while (dark(run.bottom)) ++run.bottom;
  return run;
}

// Follows the beam of a segment on outward from its far end (side 0 left,
// 1 right) while each step of half a space finds a run of the beam's
// thickness, and moves the far end there.
void FollowBeamOutward(const StaffBand& band, int s, int u, int side, BeamSegment& seg)
{
  const int h = std::max(1, HalfUp(s));
  int& x = side == 0 ? seg.leftX : seg.rightX;
  int& top = side == 0 ? seg.leftTop : seg.rightTop;
  int& bottom = side == 0 ? seg.leftBottom : seg.rightBottom;
  const int thickness = bottom - top;
  const int slack = std::max(u, thickness / 3);
  ProbeRun run{top, bottom};
  for (;;) {
    const int x0 = side == 0 ? x - h : x, x1 = x0 + h;
    if (x0 < band.Left() || x1 > band.Right())
      return;
    const ProbeRun next = FollowRun(band, s, u, x0, x1, run);
    if (next.Thickness() == 0 || std::abs(next.Thickness() - thickness) > slack ||
        std::abs((next.top + next.bottom) - (run.top + run.bottom)) > 2 * s)
      return;
    run = next;
    x = side == 0 ? x0 : x1;
    top = run.top;
    bottom = run.bottom;
  }
}

}  // namespace

bool StrokeMeetsBeam(const StrokeCandidate& stroke, const BeamLine& beam, int grow, int u)
{
  const Rect16 &l = beam.leftEnd, &r = beam.rightEnd;
  if (l.left >= r.left)
    return false;
  const int cx = (stroke.left + stroke.right) >> 1;
  const int span = r.left - l.left, d = cx - l.left;
  const int top = l.top + (r.top - l.top) * d / span;
  const int bottom = l.bottom + (r.bottom - l.bottom) * d / span;
  if (cx < l.left - u || cx >= r.left + u)
    return false;
  return stroke.top - grow <= bottom + u && stroke.bottom - 1 + grow >= top - u;
}

bool BeamHasStemsAtBothEnds(const BeamLine& beam, const std::vector<StrokeCandidate>& strokes, size_t start,
                            int u)
{
  const int rx = beam.rightEnd.left, lx = beam.leftEnd.left;
  auto centre = [](const StrokeCandidate& s) { return (s.left + s.right) >> 1; };
  size_t right = strokes.size();
  for (size_t i = start; i < strokes.size() && strokes[i].right <= rx + u; ++i)
    if (std::abs(centre(strokes[i]) - rx) <= 2 * u && StrokeMeetsBeam(strokes[i], beam, 4 * u, u)) {
      right = i;
      break;
    }
  if (right == strokes.size())
    return false;
  for (size_t i = right + 1; i-- > 0;)
    if (std::abs(centre(strokes[i]) - lx) <= 2 * u && StrokeMeetsBeam(strokes[i], beam, 4 * u, u))
      return i != right;
  return false;
}

bool TraceBeamSegment(const StaffBand& band, const StaveGeometry& geo, int side,
                      std::vector<BeamSegment>& segments, BeamBand start)
{
  const int s = geo.space, u = BeamUnit(s), h = HalfUp(s);
  const int x0 = start.x, dir = side == 0 ? -1 : 1;
  const int x1 = x0 + dir * h, x2 = x0 + dir * 2 * h;
  ProbeRun r0{start.top, start.bottom};
  const ProbeRun r1 = FollowRun(band, s, u, std::min(x0, x1), std::max(x0, x1), r0);
  ProbeRun r2 = FollowRun(band, s, u, std::min(x1, x2), std::max(x1, x2), r1);
  const int limit = std::abs((r0.top + r0.bottom) - (r2.top + r2.bottom)) < s / 2 ? s / 3 : s / 4;
  const int t0 = r0.Thickness(), t1 = r1.Thickness(), t2 = r2.Thickness();
  if (t0 <= limit || t1 <= limit || t2 <= limit)
    return false;
  const int dA = std::abs(t0 - t1), dB = std::abs(t0 - t2), dC = std::abs(t1 - t2);
  const bool bottomsInLine = std::abs(r2.bottom - 2 * r1.bottom + r0.bottom) < u;
  const bool topsInLine = std::abs(r2.top - 2 * r1.top + r0.top) < u;
  if (dA > u && dB > u && dC < u) {
    // The band disagrees with both probes: a sign or a stem touches it.
    if (bottomsInLine)
      r0.top = r0.bottom - t2;
    else if (topsInLine)
      r0.bottom = r0.top + t2;
    else
      return false;
  } else if (dA < u && dB > u && dC > u) {
    if (bottomsInLine)
      r2.top = r2.bottom - t0;
    else if (topsInLine)
      r2.bottom = r2.top + t0;
    else
      return false;
  }
  if (side == 0)
    segments.push_back({r2.top, r2.bottom, x2, r0.top, r0.bottom, x0});
  else
    segments.push_back({r0.top, r0.bottom, x0, r2.top, r2.bottom, x2});
  return true;
}

void FindBeamBandsBesideStroke(const StaffBand& band, const StaveGeometry& geo,
                               std::vector<BeamSegment>& segments, int side, int half,
                               const StrokeCandidate& stroke)
{
  const int s = geo.space;
  const int width = std::max(1, s / 2);
  const int x0 = side == 0 ? stroke.left - s / 4 - width : stroke.right + s / 4;
  const int x1 = x0 + width;
  const int outer = side == 0 ? x0 : x1;
  const int y0 = std::max(stroke.top - s / 2, band.Top()),
            y1 = std::min(stroke.bottom + s / 2, band.Bottom());
  if (y1 <= y0)
    return;
  std::vector<int> profile;
  RowProfile(band, x0, x1, y0, y1, profile);
  const int w = x1 - x0;
  int limit = w - (w + 4) / 8;
  auto dark = [&](int y, int need) { return y >= y0 && y < y1 && profile[size_t(y - y0)] > need; };
  const size_t before = segments.size();
  auto tryBand = [&](int top, int bottom) {
    if (!TraceBeamSegment(band, geo, side, segments, BeamBand{top, bottom, outer}))
      return false;
    // The beam of the half leaves it on the half's own side of the probe.
    const BeamSegment& seg = segments.back();
    if (half == 0 ? seg.leftTop + seg.leftBottom > y0 + y1 - 1 : seg.leftTop + seg.leftBottom < y0 + y1 - 1)
      segments.resize(before);
    return true;
  };
  if (half == 0) {
    for (int y = y0; y < y1;) {
      if (!dark(y, limit)) {
        ++y;
        continue;
      }
      const int top = y;
      while (dark(y, limit)) ++y;
      if (y - top >= s / 3 && tryBand(top, y))
        return;
    }
    return;
  }
  for (int y = y1 - 1; y >= y0;) {
    if (!dark(y, limit)) {
      --y;
      continue;
    }
    const int bottom = y + 1;
    while (dark(y, limit)) --y;
    int top = y + 1, end = bottom;
    if (end - top >= s / 4 && end - top < s / 3) {
      // A thin run is measured again at a lower limit, which then holds.
      limit = w - (w + 2) / 4;
      while (dark(top - 1, limit)) --top;
      while (end < y1 && dark(end, limit)) ++end;
      y = top - 1;
    }
    if (end - top >= s / 3 && tryBand(top, end))
      return;
  }
}

int DetectBeamAtStroke(const StaffBand& band, const StaveGeometry& geo,
                       const std::vector<StrokeCandidate>& strokes, size_t index, BeamSearch& search,
                       BeamLine& beam)
{
  if (index >= strokes.size())
    return 0;
  const StrokeCandidate& st = strokes[index];
  const int s = geo.space, u = BeamUnit(s);
  if (StrokeMeetsBeam(st, search.last, 0, u))
    return 0;
  if (st.left - 2 * u < band.Left() || st.right + 2 * u > band.Right() || st.top - 2 * u < band.Top() ||
      st.bottom + 2 * u > band.Bottom())
    return 0;
  const int mid = (st.top + st.bottom) / 2;
  const StrokeCandidate upper{st.left, st.right, st.top, mid}, lower{st.left, st.right, mid, st.bottom};
  // Upper left, upper right, lower left, lower right.
  std::vector<BeamSegment> found[4];
  FindBeamBandsBesideStroke(band, geo, found[0], 0, 0, upper);
  FindBeamBandsBesideStroke(band, geo, found[1], 1, 0, upper);
  FindBeamBandsBesideStroke(band, geo, found[2], 0, 1, lower);
  FindBeamBandsBesideStroke(band, geo, found[3], 1, 1, lower);
  BeamLine lines[4];
  for (int k = 0; k < 4; ++k) {
    if (found[k].empty())
      continue;
    // The trace is two probes long: the beam is followed on to its end,
    // and its near end is the stroke it leaves.
    BeamSegment& seg = found[k].front();
    const int side = k & 1;
    FollowBeamOutward(band, s, u, side, seg);
    (side == 0 ? seg.rightX : seg.leftX) = (st.left + st.right) >> 1;
    Rect16 left = MakeRect16(seg.leftX, seg.leftTop, seg.leftX, seg.leftBottom);
    Rect16 right = MakeRect16(seg.rightX, seg.rightTop, seg.rightX, seg.rightBottom);
    if (search.page && left.left < right.left) {
      // The page's projections measure the rows at both ends and where the
      // beam from the left end stops short of the right one.
      PageContext& ctx = *search.page;
      search.profile.resize(size_t(std::max({ctx.PageW(), ctx.PageH(), 1})));
      Rect16 a = left, b = right;
      RecMeasureStaffRegion(ctx, std::max(1, seg.leftBottom - seg.leftTop), a, b, search.profile);
      if (b.bottom > b.top && std::abs(b.left - right.left) <= u) {
        right.top = b.top;
        right.bottom = b.bottom;
      }
      if (side == 1 && a.left > left.left && a.left < right.left - u)
        right = MakeRect16(a.left, a.top, a.left, a.bottom);
    }
    lines[k] = {left, right};
  }
  auto span = [&](int k) { return lines[k].rightEnd.right - lines[k].leftEnd.left; };
  auto pick = [&](int leftK, int rightK) {
    if (found[rightK].empty())
      return leftK;
    return found[leftK].empty() || span(rightK) > span(leftK) ? rightK : leftK;
  };
  const int up = pick(0, 1), down = pick(2, 3);
  const int chosen = !found[down].empty() && (found[up].empty() || span(down) > span(up)) ? down : up;
  if (found[chosen].empty())
    return 0;
  search.last = lines[chosen];
  const int length = search.last.rightEnd.left - search.last.leftEnd.left;
  if (length <= s)
    return 0;
  if (length <= 4 * s && !BeamHasStemsAtBothEnds(search.last, strokes, index, u))
    return 0;
  beam = search.last;
  return chosen < 2 ? 1 : 2;
}

int CountBeamsByProfile(const StaffBand& band, const StaveGeometry& geo, int side, bool up, Rect16& b,
                        double slope, bool* fainter, int cut)
{
  if (fainter)
    *fainter = false;
  const int s = geo.space, u = BeamUnit(s), h = HalfUp(s);
  // From the free end to past the stem's middle; four beams reach further
  // down a stem of a normal length, up to short of its heads.
  const int middle = (b.top + b.bottom) / 2;
  const int deep = std::max(h, std::min(4 * s, b.bottom - b.top - s * 3 / 4) - (b.bottom - b.top) / 2);
  const int y0 = std::max(up ? b.top - u : middle - deep, band.Top());
  const int y1 = std::min(up ? middle + deep : b.bottom + u, band.Bottom());
  const int reach = h + (s + 4) / 8;
  const int x0 = std::max(side == 1 ? int(b.left) : b.left - reach, band.Left());
  const int x1 = std::min(side == 1 ? b.right + reach : int(b.right), band.Right());
  if (y1 <= y0 || x1 <= x0)
    return 0;
  std::vector<int> profile;
  if (slope == 0.0) {
    RowProfile(band, x0, x1, y0, y1, profile);
  } else {
    // Rows along the beam: column x is read slope * (x - stem) rows down.
    profile.assign(size_t(y1 - y0), 0);
    const int xc = (b.left + b.right) / 2;
    for (int x = x0; x < x1; ++x) {
      const int dy = int(std::lround(slope * (x - xc)));
      for (int y = y0; y < y1; ++y) profile[size_t(y - y0)] += band.Black(x, y + dy) ? 1 : 0;
    }
  }
  const int n = y1 - y0, w = x1 - x0;
  // Walk rows k from the free end inward: row y0 + k up, y1 - 1 - k down.
  auto rowOf = [&](int k) { return up ? y0 + k : y1 - 1 - k; };
  auto ink = [&](int k) { return k >= 0 && k < n ? profile[size_t(up ? k : n - 1 - k)] : 0; };
  int limit = w - (w + 8) / 16 - (w + 4) / 8 - cut;
  const int freeEnd = up ? b.top - y0 : y1 - b.bottom;  // the free end's walk row
  const int lineX = (x0 + x1) / 2;
  // Rows [top, bottom) of the walk's [o, i) as page rows.
  auto holdsLine = [&](int o, int i) {
    const int a = rowOf(o), c = rowOf(i - 1);
    return HoldsStaffLine(geo, lineX, std::min(a, c), std::max(a, c) + 1);
  };
  struct Edges {
    int o, i;
  };
  std::vector<Edges> beams;
  auto record = [&](int o, int i) {
    beams.push_back({o, i});
    if (up)
      b.bottom = int16_t(rowOf(i));
    else
      b.top = int16_t(rowOf(i) + 1);
  };
  for (int k = 0; k < n;) {
    if (ink(k) <= limit) {
      ++k;
      continue;
    }
    int o = k;
    while (k < n && ink(k) > limit) ++k;
    int i = k;
    if (!up && i - o >= s / 4 && i - o < s / 3) {
      limit = w - (w + 2) / 4;
      while (o > 0 && ink(o - 1) > limit) --o;
      while (i < n && ink(i) > limit) ++i;
      k = i;
    }
    if (i - o < s / 3)
      continue;
    int t = i - o;
    if (beams.empty()) {
      if (std::abs(o - freeEnd) > 2 * s)
        break;
      if (!up && std::abs(o - freeEnd) > s) {
        // A run far from the stem's end whose ink hangs on from the band's
        // end, and runs on past it, is a head's or a sign's, not a beam.
        int j = 0;
        while (j < n && ink(j) == 0) ++j;
        while (j < n && ink(j) > 0) ++j;
        int blank = 0;
        while (j < n && ink(j) == 0) {
          ++j;
          ++blank;
        }
        if ((blank < HalfUp(u) || j >= n) && std::abs(j - i) <= u)
          break;
      }
      if (up)
        b.top = int16_t(rowOf(o));
      else
        b.bottom = int16_t(rowOf(o) + 1);
      if (up && t >= s + (s + 2) / 4) {
        record(o, (o + i - u) / 2);
        o = (o + i + u) / 2;
        t = i - o;
      }
    }
    if (!beams.empty()) {
      const Edges last = beams.back();
      if (o - last.i > s - s / 4)
        break;
      const int tp = last.i - last.o;
      // A thin beam on a line (an old print's, a third of a space) is no
      // thicker than a line a scan has thickened, but as thick as the beam
      // before it and twice the line.
      const bool thinBeam = t >= tp - tp / 4 && t >= 2 * geo.thickness;
      if (t < s / 2 - s / 8 && !thinBeam && holdsLine(o, i))
        break;
      if (std::abs(tp - t) >= tp - tp / 4) {
        if (up) {
          if (std::abs(2 * (o - last.o) + last.i - i) >= HalfUp(tp))
            break;
          record(o, (o + i - u) / 2);
          o = (o + i + u) / 2;
          t = i - o;
        } else if (std::abs(2 * tp - t) >= tp - tp / 4) {
          break;
        }
        if (tp - t >= tp / 2 && holdsLine(o, i))
          break;
      }
      if (beams.size() >= 2) {
        const Edges& before = beams[beams.size() - 2];
        const int gPrev = last.o - before.i, g = o - last.i;
        if (up ? std::abs(gPrev - g) >= 2 * gPrev : std::abs(gPrev - g) >= std::max(gPrev, u))
          break;
      }
    } else if (t < s / 2 - s / 8 && holdsLine(o, i)) {
      break;
    }
    record(o, i);
    if (t >= s) {
      const int merged = (t + s / 4) / (h + (s + 2) / 4);
      if (up) {
        for (int m = 1; m < merged; ++m) beams.push_back({o, i});
      } else if (merged > 1) {
        // The run divided into its beams from the outer edge inward.
        beams.pop_back();
        const int q = t / merged;
        for (int m = 1; m <= merged; ++m) record(o + (m - 1) * q, std::min(i, o + m * q - HalfUp(u)));
      }
    }
  }
  if (fainter && !beams.empty()) {
    // Past the last beam, after a gap no wider than beams leave: two rows
    // or more over half the band's width, no thicker than that beam and
    // more than a staff line. Ink running on from the beam without a gap
    // is a letter's or a head's.
    const Edges& last = beams.back();
    const int from = last.i, to = std::min(n, from + s - s / 4 + h);
    int k = from;
    while (k < to && ink(k) * 2 > w) ++k;
    while (k < to) {
      if (ink(k) * 2 <= w) {
        ++k;
        continue;
      }
      const int top = k;
      while (k < n && ink(k) * 2 > w) ++k;
      const bool line = holdsLine(top, k);
      if (k - top >= 2 && k - top <= last.i - last.o && top > from && !line)
        *fainter = true;
      break;
    }
  }
  return int(beams.size());
}

int CountBeamsAtStemEnd(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up,
                        const BeamLine& beam, int probed)
{
  const StrokeCandidate through = StemThroughItsInk(band, geo, s, up);
  const Rect16 stem = MakeRect16(through.left, through.top, through.right, through.bottom);
  // The profile follows the beam's slope.
  const int run = beam.rightEnd.left - beam.leftEnd.left;
  const double slope =
      run > 0 ? ((beam.rightEnd.top + beam.rightEnd.bottom) - (beam.leftEnd.top + beam.leftEnd.bottom)) /
                    (2.0 * run)
              : 0.0;
  Rect16 left = stem, right = stem;
  bool fainterLeft = false, fainterRight = false;
  const int onLeft = CountBeamsByProfile(band, geo, 0, up, left, slope, &fainterLeft);
  const int onRight = CountBeamsByProfile(band, geo, 1, up, right, slope, &fainterRight);
  const int counted = std::max(onLeft, onRight);
  // No beam on the profile, or a beam it may have missed: the probes' count.
  if (counted == 0 || (onLeft == counted && fainterLeft) || (onRight == counted && fainterRight))
    return probed;
  // At a group's end the beams lie on one side only, where a staff line's
  // gap cuts them more easily: the count falls by one beam at most there.
  if (onLeft == 0 || onRight == 0) {
    // A worn staff line's break across the beams whites a column or two of
    // their rows out: counted again leaving room for such a cut.
    if (counted < probed) {
      Rect16 again = stem;
      const int recounted =
          CountBeamsByProfile(band, geo, onLeft ? 0 : 1, up, again, slope, nullptr, BeamUnit(geo.space) / 2);
      if (recounted > counted && recounted <= probed)
        return recounted;
    }
    return std::min(probed, std::max(counted, probed - 1));
  }
  return std::min(counted, probed);
}

BeamMeasure MeasureBeams(const StaffBand& band, const StaveGeometry& geo, const std::vector<StrokeCandidate>& strokes)
{
  BeamMeasure m;
  const int s = geo.space;
  if (s < 5)
    return m;
  auto holdsLine = [&](int x, int top, int bottom) {
    double lines[5];
    geo.LinesAt(x, lines);
    return int(std::count_if(std::begin(lines), std::end(lines), [&](double y) { return y >= top && y < bottom; }));
  };
  // The ink of the stack at column x around the stroke's end (the stroke
  // may stop at its inner edge or run through it), lines inside it left
  // out; 0 when none. Where the stack's next beam stands apart, the
  // distance from one beam's outer edge to the next one's goes to gaps.
  std::vector<int> gaps;
  auto stack = [&](int x, int end, bool up, bool measureGap) {
    int top = 0, bottom = 0;
    for (int k = 0; k <= s / 2 && bottom <= top; ++k) band.VerticalRun(x, up ? end - k : end + k - 1, top, bottom);
    if (bottom <= top)
      return 0;
    if (measureGap && !holdsLine(x, top, bottom)) {
      int t2 = 0, b2 = 0;
      for (int k = 1; k <= s / 2 && b2 <= t2; ++k) band.VerticalRun(x, up ? bottom + k : top - k - 1, t2, b2);
      const int step = up ? t2 - top : bottom - b2;
      if (b2 > t2 && std::abs((b2 - t2) - (bottom - top)) <= std::max(2, s / 8) && !holdsLine(x, t2, b2) &&
          step >= s / 2 && step <= s + s / 4)
        gaps.push_back(step);
    }
    return bottom - top - geo.thickness * holdsLine(x, top, bottom);
  };
  struct Stack {
    int a, b;
  };
  std::vector<Stack> stacks;
  for (const StrokeCandidate& st : strokes) {
    if (st.bottom - st.top < 2 * s)
      continue;
    for (const bool up : {true, false}) {
      const int end = up ? st.top : st.bottom;
      for (const int x : {int(st.right) + s / 2, int(st.left) - 1 - s / 2}) {
        // A beam runs on: half a space further out it is as thick, where a
        // flag's ink is not.
        const int a = stack(x, end, up, true), b = stack(x + (x > st.left ? s / 2 : -s / 2), end, up, false);
        if (a >= s * 3 / 10 && a <= 3 * s && std::abs(a - b) <= std::max(2, s / 8))
          stacks.push_back({a, b});
      }
    }
  }
  constexpr int kBins = 16;
  if (stacks.size() < 8)
    return m;
  // The spacing of beams that stand apart; spread ink leaves it as it is.
  double period = kBeamSpacing * s;
  if (gaps.size() >= 3) {
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    period = gaps[gaps.size() / 2];
  }
  // Stacks of one, two and more beams leave the same height past whole
  // spacings: the commonest is one beam's thickness. A beam merged with a
  // staff line or a head strays from it.
  std::vector<double> phases;
  for (const Stack& k : stacks) {
    const double h = (k.a + k.b) / (2.0 * period);
    phases.push_back(h - std::floor(h));
  }
  int hist[kBins] = {};
  for (double f : phases) ++hist[int(f * kBins) % kBins];
  int best = 0, bestCount = -1;
  for (int k = 0; k < kBins; ++k) {
    const int c = hist[(k + kBins - 1) % kBins] + hist[k] + hist[(k + 1) % kBins];
    if (c > bestCount) {
      best = k;
      bestCount = c;
    }
  }
  if (bestCount * 5 < int(phases.size()) * 2)
    return m;
  // The mean of the peak's samples, around the circle.
  double c = 0.0, sn = 0.0;
  for (double f : phases) {
    const int d = std::abs(int(f * kBins) % kBins - best);
    if (std::min(d, kBins - d) > 1)
      continue;
    c += std::cos(2.0 * M_PI * f);
    sn += std::sin(2.0 * M_PI * f);
  }
  const double spacing = period / s;
  double phase = std::atan2(sn, c) / (2.0 * M_PI) * spacing;
  while (phase < spacing * 0.4) phase += spacing;
  while (phase >= spacing * 1.4) phase -= spacing;
  m.thickness = phase;
  m.spacing = spacing;
  return m;
}
