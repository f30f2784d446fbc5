#include "recognition/notes/cross_staff_beams.h"

#include <algorithm>
#include <cmath>

#include "recognition/page/page_context.h"

namespace {

// Whether the beam band (half a space thick, hanging from y for a beam
// over stems up, standing on it for one under stems down) is inked at
// column x, a quarter space either way.
bool BeamAt(const StaffBand& band, const StaveGeometry& geo, int x, double y, bool up)
{
  const int s = geo.space;
  const int thick = std::max(2, s * 2 / 5);
  const int slack = std::max(1, s / 4);
  const int y0 = up ? int(std::lround(y)) : int(std::lround(y)) - thick;
  for (int d = 0; d <= slack; ++d)
    if (band.Fill(x, y0 + d, x + 1, y0 + d + thick) >= 0.75 ||
        band.Fill(x, y0 - d, x + 1, y0 - d + thick) >= 0.75)
      return true;
  return false;
}

// The rows a stem at columns [x0, x1) covers from y on, downward (down) or
// upward, gaps of two rows bridged, as far as the band reaches.
int StemReach(const StaffBand& band, int x0, int x1, int y, bool down)
{
  const int step = down ? 1 : -1;
  int last = y, gap = 0;
  for (int yy = y; yy >= band.Top() && yy < band.Bottom() && gap <= 2; yy += step) {
    if (band.Count(x0, yy, x1, yy + 1) > 0) {
      last = yy;
      gap = 0;
    } else {
      ++gap;
    }
  }
  return std::abs(last - y);
}

// Whether ink hangs beside a stem's right edge (column right on) over rows
// [y0, y1), as a flag's root does; rows a staff line crosses, inked across
// the window, do not count.
bool FlagBeside(const StaffBand& band, int right, int y0, int y1, int s)
{
  const int w = std::max(2, s / 2);
  int rows = 0;
  for (int r = y0; r < y1; ++r) {
    const int ink = band.Count(right, r, right + w, r + 1);
    rows += ink > 0 && ink < w;
  }
  return rows >= s / 3;
}

}  // namespace

std::vector<RecognizedRest> FindCrossStaffBeamSlots(const StaffBand& band, const StaveGeometry& geo,
                                                    const std::vector<RecognizedChord>& chords,
                                                    const std::vector<uint8_t>& beamLevels)
{
  std::vector<RecognizedRest> slots;
  const int s = geo.space;
  if (s <= 0 || beamLevels.size() != chords.size())
    return slots;
  for (size_t i = 0; i < chords.size(); ++i) {
    const RecognizedChord& a = chords[i];
    const bool fromLeft = (beamLevels[i] >> 4) != 0, toRight = (beamLevels[i] & 0x0f) != 0;
    if ((fromLeft && toRight) || a.value <= kValueQuarter)
      continue;
    // A group's outer chord, its partner giving the beam's slope; a chord
    // beamed to no chord of this staff looks left only (a flag hangs
    // right), along a level beam.
    size_t partner = chords.size();
    if (toRight) {
      for (size_t j = i + 1; j < chords.size() && partner == chords.size(); ++j)
        if (chords[j].up == a.up && (beamLevels[j] >> 4))
          partner = j;
    } else if (fromLeft) {
      for (size_t j = i; j-- > 0 && partner == chords.size();)
        if (chords[j].up == a.up && (beamLevels[j] & 0x0f))
          partner = j;
    }
    const bool alone = !fromLeft && !toRight;
    if (partner == chords.size() && !alone)
      continue;
    const double xa = (a.stem.left + a.stem.right) / 2.0;
    const double ya = a.up ? a.stem.top : a.stem.bottom;
    double slope = 0;
    if (!alone) {
      const RecognizedChord& b = chords[partner];
      const double xb = (b.stem.left + b.stem.right) / 2.0, yb = b.up ? b.stem.top : b.stem.bottom;
      if (std::abs(xb - xa) < 1)
        continue;
      slope = (yb - ya) / (xb - xa);
    }
    // Follow the beam outward from the stem, at most four spaces.
    int dir = toRight || alone ? -1 : 1;  // away from the partner
    int start = dir < 0 ? a.stem.left - 1 : a.stem.right;
    auto follow = [&](double k, int reach) {
      int last = start - dir;
      for (int x = start; std::abs(x - start) <= reach; x += dir) {
        if (!BeamAt(band, geo, x, ya + k * (x - xa), a.up))
          break;
        last = x;
      }
      return last;
    };
    int end = follow(slope, 4 * s);
    // A lone chord's beam may leave rightward instead, sloped towards the
    // other staff's chord: its slope is the one it holds longest, and it
    // runs on well past a flag's width. Only a beam to one chord there
    // gives the time of one slot: no stem leaves it on the way.
    if (alone && std::abs(end - start) < s) {
      dir = 1;
      start = a.stem.right;
      int best = start - 1;
      for (int step = -12; step <= 12; ++step) {
        const int last = follow(step / 12.0, 12 * s);
        if (last > best) {
          best = last;
          slope = step / 12.0;
        }
      }
      end = start - 1;
      if (best - start >= 2 * s) {
        const int clear = std::max(2, s / 4);
        bool between = false;
        for (int x = start + s; x < best - s && !between; ++x) {
          const double y = ya + slope * (x - xa);
          const int outside = int(std::lround(a.up ? y - clear : y + clear));
          const int room = a.up ? outside - band.Top() : band.Bottom() - 1 - outside;
          between = band.Count(x, outside, x + 1, outside + 1) > 0 &&
                    StemReach(band, x, x + 1, outside, !a.up) >= std::min(s, room - 2);
        }
        if (!between)
          end = best;
      }
    }
    if (std::abs(end - start) < s)
      continue;
    // At the beam's end a stem runs on past the beam, away from the staff.
    const int x0 = dir < 0 ? end : end - std::max(2, geo.thickness + 1);
    const int x1 = x0 + std::max(2, geo.thickness + 1);
    if (std::any_of(chords.begin(), chords.end(), [&](const RecognizedChord& c) {
          return c.stem.right > x0 - s / 2 && c.stem.left < x1 + s / 2;
        }))
      continue;
    // The band may end before the stem does, even at the beam: a stem that
    // runs to its edge counts.
    const int beamY = int(std::lround(ya + slope * ((x0 + x1) / 2.0 - xa)));
    const int reach = StemReach(band, x0, x1, beamY, !a.up);
    const int room = a.up ? beamY - band.Top() : band.Bottom() - 1 - beamY;
    if (reach < 3 * s / 2 && reach < room - 2)
      continue;
    double lines[5];
    geo.LinesAt((x0 + x1) / 2, lines);
    RecognizedRest slot;
    slot.value = a.value;
    slot.otherStave = a.up ? -1 : 1;
    const int cy = int(std::lround(lines[2] + 0.6 * s));
    slot.box = MakeRect16(x0 - s / 2, cy - s, x1 + s / 2, cy + s);
    slots.push_back(slot);
  }
  return slots;
}

bool ReadStemsPastBand(PageContext& ctx, int k, const StaffBand& band, int x0, int x1,
                       std::vector<RecognizedChord>& chords, StaffBand& reach)
{
  const StaveTable& st = ctx.staveTable;
  if (k < 0 || k >= st.count || x1 <= x0)
    return false;
  const StaveGeometry geo(st.records[size_t(k)]);
  const int s = geo.space;
  if (s <= 0)
    return false;
  auto outBelow = [&](const RecognizedChord& c) {
    return !c.up && !c.heads.empty() && c.value >= kValueQuarter && k + 1 < st.count &&
           c.stem.bottom >= band.Bottom() - 1;
  };
  auto outAbove = [&](const RecognizedChord& c) {
    return c.up && !c.heads.empty() && c.value >= kValueQuarter && k > 0 && c.stem.top <= band.Top() + 1;
  };
  const bool below = std::any_of(chords.begin(), chords.end(), outBelow);
  const bool above = std::any_of(chords.begin(), chords.end(), outAbove);
  if (!below && !above)
    return false;
  // The whole band and on past the other stave's lines.
  int top = band.Top(), bottom = band.Bottom();
  const int cx = (x0 + x1) / 2;
  double lines[5];
  if (below) {
    const StaveGeometry next(st.records[size_t(k + 1)]);
    next.LinesAt(cx, lines);
    bottom = std::max(bottom, int(lines[4]) + 8 * std::max(1, next.space));
  }
  if (above) {
    const StaveGeometry prev(st.records[size_t(k - 1)]);
    prev.LinesAt(cx, lines);
    top = std::min(top, int(lines[0]) - 8 * std::max(1, prev.space));
  }
  reach.Load(ctx, x0 - s, top, x1 + s, bottom);
  for (RecognizedChord& c : chords) {
    const bool down = outBelow(c);
    if (!down && !outAbove(c))
      continue;
    StrokeCandidate t{c.stem.left, c.stem.right, c.stem.top, c.stem.bottom};
    if (down)
      t.bottom = c.stem.bottom + StemReach(reach, t.left, t.right, c.stem.bottom - 1, true);
    else
      t.top = c.stem.top - StemReach(reach, t.left, t.right, c.stem.top, false);
    if (t.bottom - t.top <= c.stem.bottom - c.stem.top)
      continue;
    const int n = CountBeamsAtStemEnd(reach, geo, t, !down);
    if (n <= 0)
      continue;
    c.value = std::min(kValueQuarter + n, 9);
    c.stem.top = int16_t(t.top);
    c.stem.bottom = int16_t(t.bottom);
    UnionRect16(c.box, c.box, c.stem);
  }
  return true;
}

std::vector<RecognizedRest> FindSlotsOnCrossingBeams(const StaffBand& band, const StaveGeometry& geo,
                                                     const std::vector<RecognizedChord>& chords,
                                                     const std::vector<uint8_t>& beamLevels,
                                                     const std::vector<std::pair<int, int>>& skip,
                                                     const std::vector<RecognizedRest>& taken, int otherAbove,
                                                     int otherBelow)
{
  std::vector<RecognizedRest> slots;
  const int s = geo.space;
  if (s <= 0 || beamLevels.size() != chords.size())
    return slots;
  const int clear = std::max(2, s / 4);
  const int longStem = Px(2.5, s);
  // The columns of this stave's stems.
  std::vector<uint8_t> stems(size_t(std::max(0, band.Right() - band.Left())), 0);
  for (const RecognizedChord& c : chords)
    if (!c.heads.empty())
      for (int x = std::max(c.stem.left - 1, band.Left()); x <= std::min<int>(c.stem.right, band.Right() - 1);
           ++x)
        stems[size_t(x - band.Left())] = 1;
  auto ours = [&](int x) {
    return x >= band.Left() && x < band.Right() && stems[size_t(x - band.Left())] != 0;
  };
  auto skipped = [&](int x) {
    return std::any_of(skip.begin(), skip.end(), [&](const auto& r) { return x >= r.first && x < r.second; });
  };
  auto placed = [&](const std::vector<RecognizedRest>& v, int x) {
    return std::any_of(v.begin(), v.end(), [&](const RecognizedRest& r) {
      return std::abs((r.box.left + r.box.right) / 2 - x) < s * 3 / 4;
    });
  };
  // Ink running on from row y (down or up) for a long stem's length or to
  // the band's edge, a stem's width only.
  int endRow = 0;  // where the last stem stemFrom took ends
  auto stemFrom = [&](int x, int y, bool down) {
    const int room = down ? band.Bottom() - 1 - y : y - band.Top();
    if (room < s || !band.Black(x, y))
      return false;
    const int reach = StemReach(band, x, x + 1, y, down);
    endRow = y + (down ? reach : -reach);
    if ((reach < longStem && reach < room - 2) || (endRow < otherBelow && endRow >= otherAbove))
      return false;
    int narrow = 0;
    // Rows less than half a space apart: a staff line crosses one at most.
    for (const double at : {0.6, 1.0, 1.4}) {
      const int yy = y + (down ? 1 : -1) * std::min(Px(at, s), reach);
      narrow += band.Count(x - s / 2, yy, x + s / 2 + 1, yy + 1) <= std::max(3, s * 2 / 5);
    }
    return narrow >= 2;
  };
  for (size_t i = 0; i < chords.size(); ++i) {
    const RecognizedChord& a = chords[i];
    const int n = a.value > kValueQuarter ? a.value - kValueQuarter : 0;
    // A group's walk from its end chords passes its inner ones.
    if (!n || a.heads.empty() || ((beamLevels[i] >> 4) && (beamLevels[i] & 0x0f)))
      continue;
    const double xa = (a.stem.left + a.stem.right) / 2.0;
    const double ya = a.up ? a.stem.top : a.stem.bottom;
    double lines[5];
    // The beamed neighbours give the beam's slope; a chord beamed to none
    // takes the slope along which the beam runs longest.
    size_t partner = chords.size();
    for (size_t j = i + 1; j < chords.size() && partner == chords.size() && (beamLevels[i] & 0x0f); ++j)
      if (chords[j].up == a.up && (beamLevels[j] >> 4))
        partner = j;
    for (size_t j = i; j-- > 0 && partner == chords.size() && (beamLevels[i] >> 4);)
      if (chords[j].up == a.up && (beamLevels[j] & 0x0f))
        partner = j;
    auto follow = [&](double k, int dir, int reach) {
      const int start = dir < 0 ? a.stem.left - 1 : a.stem.right;
      int last = start - dir, miss = 0;
      for (int x = start; std::abs(x - start) <= reach && miss <= 2; x += dir) {
        if (BeamAt(band, geo, x, ya + k * (x - xa), a.up)) {
          last = x;
          miss = 0;
        } else {
          ++miss;
        }
      }
      return last;
    };
    double slope = 0;
    if (partner < chords.size()) {
      const RecognizedChord& b = chords[partner];
      const double xb = (b.stem.left + b.stem.right) / 2.0, yb = b.up ? b.stem.top : b.stem.bottom;
      if (std::abs(xb - xa) < 1)
        continue;
      slope = (yb - ya) / (xb - xa);
    } else {
      // Coarse slopes first, then finer ones about the best.
      int best = 0;
      auto trySlope = [&](double k) {
        for (int dir : {-1, 1}) {
          const int len = std::abs(follow(k, dir, 16 * s) - (dir < 0 ? a.stem.left - 1 : a.stem.right));
          if (len > best) {
            best = len;
            slope = k;
          }
        }
      };
      for (int step = -12; step <= 12; ++step) trySlope(step / 12.0);
      const double coarse = slope;
      for (int step = -7; step <= 7; ++step) trySlope(coarse + step / 96.0);
    }
    // The stack of beams and the rows past it on both sides.
    const int stack = Px(0.75 * n - 0.25, s);
    // A chord beamed to none of this stave may carry a flag, whose tip
    // can touch another group's beam: a flag hugs the stem past the stack.
    if (partner == chords.size()) {
      const int inner = a.up ? int(ya) + stack : int(ya) - stack;
      if (FlagBeside(band, a.stem.right + 1, a.up ? inner + clear : inner - s,
                     a.up ? inner + s : inner - clear, s))
        continue;
    }
    for (int dir : {-1, 1}) {
      const int start = dir < 0 ? a.stem.left - 1 : a.stem.right;
      const int end = follow(slope, dir, 24 * s);
      int runFrom = 0, runTo = 0, runY = 0, runSide = 0;
      bool run = false, runFar = false;
      for (int x = start; dir * (x - end) <= 1; x += dir) {
        const bool mine = x != end + dir && ours(x);
        const int y = int(std::lround(ya + slope * (x - xa)));
        const int farY = a.up ? y - clear : y + clear;
        const int nearY = a.up ? y + stack + clear : y - stack - clear;
        // A stem on the beam runs through its whole stack; one that stops
        // short of it belongs to no note of the group.
        const int stackTop = a.up ? y + 2 : y - stack + 2, stackBottom = a.up ? y + stack - 2 : y - 2;
        const bool through = stackBottom <= stackTop ||
                             band.Count(x, stackTop, x + 1, stackBottom) >= stackBottom - stackTop - 1;
        const bool usable = x != end + dir && !mine && !skipped(x) && through;
        const bool far = usable && stemFrom(x, farY, !a.up),
                   near = usable && !far && stemFrom(x, nearY, a.up);
        if (far || near) {
          if (!run) {
            runFrom = x;
            runFar = far;
            runY = y;
            runSide = endRow >= otherBelow ? 1 : -1;
          }
          runTo = x;
          run = true;
          continue;
        }
        if (!run)
          continue;
        run = false;
        const int cx = (runFrom + runTo) / 2;
        if (std::abs(runTo - runFrom) > s / 2 || placed(taken, cx) || placed(slots, cx))
          continue;
        // A note of its own, flagged, may end its stem on the beam: its flag
        // hangs right of the stem beside the beam.
        const int right = std::max(runFrom, runTo) + 2;
        const bool stemDown = runFar ? a.up : !a.up;  // the stem comes from above
        const int edge = runFar ? runY : (a.up ? runY + stack : runY - stack);
        const int f0 = stemDown ? edge - s : edge + clear, f1 = stemDown ? edge - clear : edge + s;
        if (FlagBeside(band, right, f0, f1, s))
          continue;
        geo.LinesAt(cx, lines);
        RecognizedRest slot;
        slot.value = a.value;
        slot.otherStave = runSide;
        const int cy = int(std::lround(lines[2] + 0.6 * s));
        slot.box = MakeRect16(cx - s / 2, cy - s, cx + s / 2 + 1, cy + s);
        slots.push_back(slot);
      }
    }
  }
  std::sort(slots.begin(), slots.end(),
            [](const RecognizedRest& p, const RecognizedRest& q) { return p.box.left < q.box.left; });
  return slots;
}
