#include "recognition/notes/recognised_beams.h"

#include <algorithm>
#include <cmath>

#include "recognition/notes/beam_profiles.h"

namespace {

int Beams(const RecognizedChord& c)
{
  return c.value > kValueQuarter ? std::min(c.value - kValueQuarter, 15) : 0;
}

// The first beam runs from one stem's free end to the other's: its band is
// half a space thick, inked at every sampled column between the stems. A
// span wider than a few notes' spacing is sampled once a space: the line
// between two unbeamed stems' ends far apart meets other ink here and there.
bool BeamJoins(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& a, const RecognizedChord& b)
{
  const int s = geo.space;
  const int thick = std::max(2, s * 2 / 5);
  const int xa = a.stem.right, xb = b.stem.left;
  if (xb - xa < 2)
    return false;
  const double ya = a.up ? a.stem.top : a.stem.bottom;
  const double yb = b.up ? b.stem.top : b.stem.bottom;
  // A stem end read a little short or long moves the line off the beam:
  // the band may lie up to a quarter space either way of it.
  const int slack = std::max(1, s / 4);
  const int samples = std::max(5, (xb - xa) / s);
  for (int k = 1; k <= samples; ++k) {
    const int x = xa + (xb - xa) * k / (samples + 1);
    const double y = ya + (yb - ya) * (x - xa) / double(xb - xa);
    const int y0 = a.up ? int(std::lround(y)) : int(std::lround(y)) - thick;
    bool inked = false;
    for (int d = 0; d <= slack && !inked; ++d)
      inked = band.Fill(x, y0 + d, x + 1, y0 + d + thick) >= 0.75 || band.Fill(x, y0 - d, x + 1, y0 - d + thick) >= 0.75;
    if (!inked)
      return false;
  }
  return true;
}

// Where worn staff lines cut the beam the direct test finds gaps. The beam
// traced by profiles from either stem (its end boxes, kept even where the
// trace stops short at a cut) leaves that stem on the stems' side; drawn on
// to the other stem it meets that stem's free end, and its rows are inked
// at every sample between the stems, a sample moved up to a unit sideways
// past a narrow cut.
bool BeamTracedBetween(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& a,
                       const RecognizedChord& b)
{
  const int s = geo.space, u = BeamUnit(s);
  const std::vector<StrokeCandidate> strokes = {{a.stem.left, a.stem.right, a.stem.top, a.stem.bottom},
                                                {b.stem.left, b.stem.right, b.stem.top, b.stem.bottom}};
  const int xa = (a.stem.left + a.stem.right) >> 1, xb = (b.stem.left + b.stem.right) >> 1;
  if (xb - xa < 2 * u)
    return false;
  for (size_t from = 0; from < 2; ++from) {
    BeamSearch search;
    BeamLine beam;
    DetectBeamAtStroke(band, geo, strokes, from, search, beam);
    const Rect16 &l = search.last.leftEnd, &r = search.last.rightEnd;
    if (r.left - l.left < 2 * u)
      continue;
    // The trace leaves the stem towards the other one, at its free half.
    const StrokeCandidate& st = strokes[from];
    const int mid = (st.top + st.bottom) / 2, rows = (l.top + l.bottom + r.top + r.bottom) / 4;
    if (a.up ? rows >= mid : rows < mid)
      continue;
    if (from == 0 ? r.left <= xa + u : l.left >= xb - u)
      continue;
    const double slope = double(r.top - l.top) / (r.left - l.left);
    const int thick = std::max(2, std::min(l.bottom - l.top, r.bottom - r.top));
    auto topAt = [&](int x) { return l.top + slope * (x - l.left); };
    // The other stem's free end lies on the line, within two units.
    const StrokeCandidate& other = strokes[1 - from];
    const int ox = from == 0 ? xb : xa;
    const double y = topAt(ox);
    if (a.up ? std::abs(other.top - y) > 2 * u : std::abs(other.bottom - (y + thick)) > 2 * u)
      continue;
    constexpr int kSamples = 5;
    bool inked = true;
    for (int k = 1; k <= kSamples && inked; ++k) {
      const int x = xa + (xb - xa) * k / (kSamples + 1);
      inked = false;
      for (int dx = -u; dx <= u && !inked; ++dx) {
        const int y0 = int(std::lround(topAt(x + dx)));
        inked = band.Fill(x + dx, y0, x + dx + 1, y0 + thick) >= 0.75;
      }
    }
    if (inked)
      return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> LinkBeamedChords(const StaffBand& band, const StaveGeometry& geo,
                                      const std::vector<RecognizedChord>& chords)
{
  std::vector<uint8_t> levels(chords.size(), 0);
  for (size_t i = 0; i < chords.size(); ++i) {
    const RecognizedChord& a = chords[i];
    if (!Beams(a))
      continue;
    // The next chord of the same direction: the beam's other end, however
    // far the few notes under a beam are spread across a sparse measure.
    for (size_t j = i + 1; j < chords.size(); ++j) {
      const RecognizedChord& b = chords[j];
      if (!Beams(b) || b.up != a.up || (levels[j] >> 4))
        continue;
      if (BeamJoins(band, geo, a, b) || BeamTracedBetween(band, geo, a, b)) {
        const int n = std::min(Beams(a), Beams(b));
        levels[i] = uint8_t((levels[i] & 0xf0) | n);
        levels[j] = uint8_t((levels[j] & 0x0f) | (n << 4));
      }
      break;
    }
  }
  return levels;
}

void JoinChordsUnderBeams(const StaffBand& band, const StaveGeometry& geo,
                          std::vector<RecognizedChord>& chords, std::vector<uint8_t>& levels)
{
  const int s = geo.space;
  for (size_t i = 0; i + 2 < chords.size() && i + 2 < levels.size(); ++i) {
    const int n = levels[i] & 0x0f;
    if (!n)
      continue;
    // The beam's other end: the next chord it joins from the left.
    size_t j = i + 1;
    while (j < chords.size() && !(levels[j] >> 4)) ++j;
    if (j >= chords.size() || j == i + 1 || (levels[j] >> 4) != n)
      continue;
    const RecognizedChord &a = chords[i], &b = chords[j];
    const double ya = a.up ? a.stem.top : a.stem.bottom, yb = b.up ? b.stem.top : b.stem.bottom;
    const int xa = a.stem.right, xb = b.stem.left;
    for (size_t k = i + 1; k < j; ++k) {
      RecognizedChord& c = chords[k];
      if (levels[k] || c.up != a.up || c.value != kValueQuarter || c.dots || c.heads.empty() || xb <= xa)
        continue;
      const int x = (c.stem.left + c.stem.right) / 2;
      if (x <= xa || x >= xb)
        continue;
      const double beam = ya + (yb - ya) * (x - xa) / double(xb - xa);
      // The stem's free end lies under the beam, short of it by a few
      // spaces at most, with the stem's ink, broken, most of the way up and
      // the beam's ink there.
      const double gap = c.up ? c.stem.top - beam : beam - c.stem.bottom;
      if (gap < -s / 2.0 || gap > 4.0 * s)
        continue;
      const int by = int(std::lround(beam));
      const int x0 = c.stem.left - 1, x1 = c.stem.right + 1;
      const int y0 = c.up ? by + s / 2 : c.stem.bottom, y1 = c.up ? c.stem.top : by - s / 2;
      if (band.Count(x0, by - s / 2, x1, by + s / 2) < (x1 - x0) ||
          (y1 > y0 && band.Count(x0, y0, x1, y1) < (y1 - y0) / 2))
        continue;
      c.value = kValueQuarter + n;
      levels[k] = uint8_t(n << 4 | n);
      if (c.up)
        c.stem.top = int16_t(std::min<int>(c.stem.top, by));
      else
        c.stem.bottom = int16_t(std::max<int>(c.stem.bottom, by));
      UnionRect16(c.box, c.box, c.stem);
    }
  }
}

void RecountBeamsOnProfiles(const StaffBand& band, const StaveGeometry& geo,
                            std::vector<RecognizedChord>& chords, PageContext* page)
{
  const int u = BeamUnit(geo.space);
  std::vector<StrokeCandidate> strokes;
  std::vector<size_t> chordOf;
  for (size_t i = 0; i < chords.size(); ++i)
    if (chords[i].stem.right > chords[i].stem.left && !chords[i].heads.empty()) {
      const Rect16& st = chords[i].stem;
      strokes.push_back({st.left, st.right, st.top, st.bottom});
      chordOf.push_back(i);
    }
  BeamSearch search;
  search.page = page;
  int lastDirection = 0;
  for (size_t k = 0; k < strokes.size(); ++k) {
    RecognizedChord& c = chords[chordOf[k]];
    const int probed = Beams(c);
    if (probed < 2)
      continue;
    const int direction = c.up ? 1 : 2;
    BeamLine beam;
    const bool met = lastDirection == direction && StrokeMeetsBeam(strokes[k], search.last, 0, u);
    const int found = met ? direction : DetectBeamAtStroke(band, geo, strokes, k, search, beam);
    if (found == 1 || found == 2)
      lastDirection = found;
    if (found != direction)
      continue;
    c.value =
        kValueQuarter + CountBeamsAtStemEnd(band, geo, strokes[k], c.up, met ? search.last : beam, probed);
  }
}
