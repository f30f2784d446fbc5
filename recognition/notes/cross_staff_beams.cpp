#include "recognition/notes/cross_staff_beams.h"

#include <algorithm>
#include <cmath>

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
    const int cy = int(std::lround(lines[2] + 0.6 * s));
    slot.box = MakeRect16(x0 - s / 2, cy - s, x1 + s / 2, cy + s);
    slots.push_back(slot);
  }
  return slots;
}
