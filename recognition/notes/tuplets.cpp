#include "recognition/notes/tuplets.h"

#include <algorithm>
#include <cmath>

#include "score/beam_tuplet_records.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"

namespace {

// "tupl" byte 29, bit 7: the number below the notes.
constexpr size_t kTupletPlacement = 29;
constexpr uint8_t kTupletBelow = 0x80;

int Ticks(int value, int dots)
{
  if (value < kValueWhole || value > 9)
    return 0;
  int ticks = 768 >> (value - kValueWhole), add = ticks;
  for (int d = 0; d < std::min(dots, 3); ++d) ticks += (add /= 2);
  return ticks;
}

int Middle(int a, int b)
{
  return (a + b) / 2;
}

// A digit of a tuplet number: about a space and a half high, narrower than a
// note head, neither solid nor a thin stroke.
bool LooksLikeNumber(const InkBlob& b, int s)
{
  const double w = (b.box.right - b.box.left) / double(s), h = (b.box.bottom - b.box.top) / double(s);
  const double fill = b.pixels / double((b.box.right - b.box.left) * (b.box.bottom - b.box.top));
  return h >= 0.8 && h <= 2.0 && w >= 0.4 && w <= 1.4 && fill >= 0.2 && fill <= 0.7;
}

// Whether row y at x is a staff line's row.
bool OnStaffLine(const StaveGeometry& geo, int x, int y)
{
  double lines[5];
  geo.LinesAt(x, lines);
  return std::any_of(std::begin(lines), std::end(lines),
                     [&](double ly) { return std::abs(y - ly) <= geo.thickness / 2.0 + 1; });
}

// The horizontal stroke of a bracket leaving the number sideways (step -1 to
// the left, 1 to the right) within a space of it: the x where it ends, or
// the start x when there is none as long as a space.
int BracketEnd(const StaffBand& band, const StaveGeometry& geo, const Rect16& number, int step)
{
  const int s = geo.space;
  const int start = step < 0 ? number.left - 1 : number.right;
  int best = start;
  for (int y = number.top; y < number.bottom; ++y) {
    int x = start;
    while (std::abs(x - start) <= s && !band.Black(x, y)) x += step;
    if (std::abs(x - start) > s || OnStaffLine(geo, x, y))
      continue;
    while (band.Black(x + step, y) && std::abs(x - start) < 40 * s) x += step;
    if (std::abs(x - start) > std::abs(best - start))
      best = x;
  }
  return std::abs(best - start) >= s ? best : start;
}

// The chords of the beam group through chord i: [first, last].
std::pair<size_t, size_t> BeamGroupOf(const std::vector<uint8_t>& levels, size_t i)
{
  size_t first = i, last = i;
  while (first > 0 && (levels[first] & 0xf0) && (levels[first - 1] & 0x0f)) --first;
  while (last + 1 < levels.size() && (levels[last] & 0x0f) && (levels[last + 1] & 0xf0)) ++last;
  return {first, last};
}

Rect16 ChordSpan(const std::vector<RecognizedChord>& chords, size_t first, size_t last)
{
  Rect16 box = chords[first].box;
  for (size_t k = first; k <= last; ++k) UnionRect16(box, box, chords[k].box);
  return box;
}

}  // namespace

bool TupletRatio(const std::vector<std::pair<int, int>>& values, int& actual, int& normal)
{
  int unit = 0, total = 0;
  for (const auto& [value, dots] : values) {
    const int plain = Ticks(value, 0), ticks = Ticks(value, dots);
    if (!ticks)
      return false;
    // A dotted value counts in its dot's value.
    const int shortest = dots ? plain >> dots : plain;
    unit = unit ? std::min(unit, shortest) : shortest;
    total += ticks;
  }
  if (!unit || total % unit)
    return false;
  const int count = total / unit;
  if (count < 3 || count > 16 || (count & (count - 1)) == 0)
    return false;
  actual = count;
  normal = 1;
  while (normal * 2 < count) normal *= 2;
  return true;
}

std::vector<RecognizedTuplet> FindMeasureTuplets(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                 const std::vector<RecognizedChord>& chords,
                                                 const std::vector<uint8_t>& beamLevels,
                                                 const std::vector<RecognizedRest>& rests,
                                                 const std::vector<std::pair<int, int>>& skip)
{
  std::vector<RecognizedTuplet> out;
  const int s = geo.space;
  if (chords.empty() || x1 <= x0)
    return out;
  std::vector<Rect16> barred;
  for (const RecognizedChord& c : chords) {
    Rect16 box = c.box;
    InflateRect16(box, 1, 1);
    barred.push_back(box);
    barred.insert(barred.end(), c.accidentals.begin(), c.accidentals.end());
  }
  for (const RecognizedRest& r : rests) barred.push_back(r.box);
  for (const auto& r : skip) barred.push_back(MakeRect16(r.first, band.Top(), r.second, band.Bottom()));
  std::vector<size_t> used;
  const std::vector<InkBlob> blobs = FindInkBlobs(band, geo, x0, x1, barred, 2 * s, 2 * s, 6);
  for (const InkBlob& blob : blobs) {
    if (!LooksLikeNumber(blob, s))
      continue;
    const Rect16& n = blob.box;
    // A letter of a word has others of its size beside it.
    const bool inWord = std::any_of(blobs.begin(), blobs.end(), [&](const InkBlob& o) {
      const int gap = std::max(o.box.left - n.right, n.left - o.box.right);
      const int common = std::min(o.box.bottom, n.bottom) - std::max(o.box.top, n.top);
      return &o != &blob && LooksLikeNumber(o, s) && gap < (s * 3) / 5 && 2 * common > n.bottom - n.top;
    });
    if (inWord)
      continue;
    const int cx = Middle(n.left, n.right);
    // The chords the number stands over or under: its beam group, or the
    // chords under its bracket.
    size_t first = chords.size(), last = 0;
    for (size_t i = 0; i < chords.size() && first == chords.size(); ++i) {
      if (i >= beamLevels.size() || !beamLevels[i])
        continue;
      const auto [a, b] = BeamGroupOf(beamLevels, i);
      if (cx >= chords[a].stem.left - s / 2 && cx <= chords[b].stem.right + s / 2) {
        first = a;
        last = b;
      }
      i = b;
    }
    if (first == chords.size()) {
      const int left = BracketEnd(band, geo, n, -1), right = BracketEnd(band, geo, n, 1);
      if (left >= n.left || right <= n.right)
        continue;
      for (size_t i = 0; i < chords.size(); ++i) {
        const int x = Middle(chords[i].stem.left, chords[i].stem.right);
        if (x >= left - s / 2 && x <= right + s / 2) {
          first = std::min(first, i);
          last = i;
        }
      }
      if (first == chords.size())
        continue;
    }
    // It stands clear above or below the middle of the group, within a few
    // spaces.
    const Rect16 span = ChordSpan(chords, first, last);
    const bool below = n.top >= Middle(span.top, span.bottom);
    if ((below ? n.top - span.bottom : span.top - n.bottom) > 3 * s ||
        std::abs(cx - Middle(chords[first].stem.left, chords[last].stem.right)) >
            std::max(s, (chords[last].stem.right - chords[first].stem.left) / 4) ||
        std::find(used.begin(), used.end(), first) != used.end())
      continue;
    RecognizedTuplet t;
    t.number = n;
    t.first = first;
    t.last = last;
    t.below = below;
    std::vector<std::pair<int, int>> values;
    for (size_t k = first; k <= last; ++k) values.emplace_back(chords[k].value, chords[k].dots);
    const int left = chords[first].stem.left, right = chords[last].stem.right;
    for (size_t k = 0; k < rests.size(); ++k)
      if (Middle(rests[k].box.left, rests[k].box.right) > left && Middle(rests[k].box.left, rests[k].box.right) < right) {
        t.rests.push_back(k);
        values.emplace_back(rests[k].value, rests[k].dots);
      }
    if (values.size() < 2 || !TupletRatio(values, t.actual, t.normal))
      continue;
    used.push_back(first);
    out.push_back(t);
  }
  return out;
}

std::vector<RecognizedTuplet> InferUnmarkedTuplets(const std::vector<RecognizedChord>& chords,
                                                   const std::vector<uint8_t>& beamLevels,
                                                   const std::vector<RecognizedRest>& rests,
                                                   const std::vector<RecognizedTuplet>& marked, int meterTicks)
{
  std::vector<RecognizedTuplet> out;
  if (meterTicks <= 0 || chords.empty() || beamLevels.size() != chords.size())
    return out;
  // The measure's time as written, its marked tuplets scaled.
  std::vector<int> scale(chords.size(), 0);  // ticks a chord gives up to its tuplet
  for (const RecognizedTuplet& t : marked)
    for (size_t k = t.first; k <= t.last && k < chords.size(); ++k)
      scale[k] = Ticks(chords[k].value, chords[k].dots) * (t.actual - t.normal) / t.actual;
  int total = 0;
  for (size_t k = 0; k < chords.size(); ++k) total += Ticks(chords[k].value, chords[k].dots) - scale[k];
  for (const RecognizedRest& r : rests) total += Ticks(r.value, r.dots);
  if (total <= meterTicks)
    return out;
  // Beam groups outside the marked tuplets that make a tuplet by their
  // values, with the time each gives up.
  struct Candidate {
    RecognizedTuplet tuplet;
    int saved = 0;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < chords.size(); ++i) {
    if (!beamLevels[i])
      continue;
    const auto [a, b] = BeamGroupOf(beamLevels, i);
    i = b;
    bool taken = false;
    for (size_t k = a; k <= b; ++k) taken = taken || scale[k] != 0;
    if (taken || b == a)
      continue;
    Candidate c;
    std::vector<std::pair<int, int>> values;
    int ticks = 0;
    for (size_t k = a; k <= b; ++k) {
      values.emplace_back(chords[k].value, chords[k].dots);
      ticks += Ticks(chords[k].value, chords[k].dots);
    }
    if (!TupletRatio(values, c.tuplet.actual, c.tuplet.normal))
      continue;
    c.tuplet.first = a;
    c.tuplet.last = b;
    c.saved = ticks * (c.tuplet.actual - c.tuplet.normal) / c.tuplet.actual;
    candidates.push_back(c);
  }
  // Every such group a tuplet, or else the one group, that fills the meter
  // exactly.
  int all = 0;
  for (const Candidate& c : candidates) all += c.saved;
  if (!candidates.empty() && total - all == meterTicks) {
    for (const Candidate& c : candidates) out.push_back(c.tuplet);
    return out;
  }
  for (const Candidate& c : candidates)
    if (total - c.saved == meterTicks)
      return {c.tuplet};
  return out;
}

int InsertMeasureTuplets(ScoreBuffer* score, uint16_t& nextGroupId, const std::vector<RecognizedTuplet>& tuplets,
                         const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests)
{
  if (tuplets.empty())
    return 0;
  ScoreSessionCore context(nullptr, score);
  context.m_nNextGroupId = nextGroupId;
  int written = 0;
  for (const RecognizedTuplet& t : tuplets) {
    if (t.last >= chords.size() || t.first > t.last)
      continue;
    // The stems were recorded with their ink boxes: the group's boxes take
    // them and no others.
    Rect16 box = chords[t.first].stem;
    for (size_t k = t.first; k <= t.last; ++k) UnionRect16(box, box, chords[k].stem);
    for (size_t k : t.rests)
      if (k < rests.size())
        UnionRect16(box, box, rests[k].box);
    const RECT page{box.left, box.top, box.right, box.bottom};
    const int made = InsertTupletInRect(&context, page, t.actual, t.normal);
    if (made < 0)
      continue;
    const StaffRecords r = StaffRecords::OfRow(context.m_pScore, 0);
    if (uint8_t* record = r.AtKind(made, kKindTupl, int(kTupletPlacement) + 1))
      record[kTupletPlacement] = uint8_t((record[kTupletPlacement] & ~kTupletBelow) | (t.below ? kTupletBelow : 0));
    ++written;
  }
  nextGroupId = context.m_nNextGroupId;
  return written;
}
