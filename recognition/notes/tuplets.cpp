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

// How many of their shortest value the values add up to; 0 when that is no
// whole count.
int UnitCount(const std::vector<std::pair<int, int>>& values)
{
  int unit = 0, total = 0;
  for (const auto& [value, dots] : values) {
    const int plain = Ticks(value, 0), ticks = Ticks(value, dots);
    if (!ticks)
      return 0;
    const int shortest = dots ? plain >> dots : plain;
    unit = unit ? std::min(unit, shortest) : shortest;
    total += ticks;
  }
  return unit && total % unit == 0 ? total / unit : 0;
}

int Middle(int a, int b)
{
  return (a + b) / 2;
}

// Whether row y at x is a staff line's row.
bool OnStaffLine(const StaveGeometry& geo, int x, int y)
{
  double lines[5];
  geo.LinesAt(x, lines);
  return std::any_of(std::begin(lines), std::end(lines),
                     [&](double ly) { return std::abs(y - ly) <= geo.thickness / 2.0 + 1; });
}

// A slur crossing the staff leaves slanting pieces between its lines (its
// tip among them): a stroke, one narrow span a row, drifting one way, its
// upper and lower quarters apart sideways, the ink going on past its top
// or bottom row. No digit is drawn so.
bool PieceOfStroke(const InkBlob& b, const StaffBand& band, const StaveGeometry& geo)
{
  const int rows = int(b.rows.size()), width = b.box.right - b.box.left;
  if (rows < 4)
    return false;
  // Each row's span; a scan's ragged edge may split it by a pixel or two.
  std::vector<std::pair<int, int>> spans;
  for (const auto& row : b.rows) {
    if (row.empty())
      return false;
    int gaps = 0;
    for (size_t k = 1; k < row.size(); ++k) gaps += row[k].first - row[k - 1].second;
    if (gaps > 2)
      return false;
    spans.emplace_back(row.front().first, row.back().second);
  }
  int drift = 0, last = 0;
  for (int y = 0; y < rows; ++y) {
    const auto& span = spans[size_t(y)];
    if (3 * (span.second - span.first) > 2 * width)
      return false;
    const int mid = span.first + span.second;
    if (y > 0 && mid != last) {
      const int way = mid > last ? 1 : -1;
      if (drift && way != drift)
        return false;
      drift = way;
    }
    last = mid;
  }
  const auto& upper = spans[size_t(rows / 4)];
  const auto& lower = spans[size_t(rows * 3 / 4)];
  if (upper.first < lower.second && lower.first < upper.second)
    return false;
  // Taking a line out leaves a flat stroke's crossing off its next piece:
  // up to a space either side, past the line. A digit's bar that lay in
  // the line went with it, and nothing goes on past the line.
  const int slack = geo.space;
  const auto goesOn = [&](const std::pair<int, int>& run, int y, int step) {
    for (int x = run.first - slack; x < run.second + slack; ++x) {
      int past = y;
      while (OnStaffLine(geo, x, past) && std::abs(past - y) <= geo.thickness + 2) past += step;
      if (band.Black(x, past))
        return true;
    }
    return false;
  };
  return goesOn(spans.front(), b.box.top - 1, -1) || goesOn(spans.back(), b.box.bottom, 1);
}

// Whether a staff line runs along the box's top or bottom edge: ink that
// the line's removal cut.
bool CutByLine(const StaveGeometry& geo, const Rect16& box)
{
  const int x = (box.left + box.right) / 2;
  return OnStaffLine(geo, x, box.top - 1) || OnStaffLine(geo, x, box.bottom);
}

// A digit of a tuplet number: about a space and a half high, narrower than a
// note head, neither solid nor a thin stroke. A digit a staff line cuts
// keeps less of its height on one side of the line: thinned ink leaves it
// down to two thirds of a space.
bool LooksLikeNumber(const InkBlob& b, const StaveGeometry& geo)
{
  const int s = geo.space;
  const double w = (b.box.right - b.box.left) / double(s), h = (b.box.bottom - b.box.top) / double(s);
  const double fill = b.pixels / double((b.box.right - b.box.left) * (b.box.bottom - b.box.top));
  const bool cut = CutByLine(geo, b.box);
  return h >= (cut ? 0.65 : 0.8) && h <= 2.0 && w >= 0.4 && w <= 1.4 && fill >= 0.2 && fill <= 0.7;
}

// The horizontal stroke of a bracket leaving the number sideways (step -1 to
// the left, 1 to the right) within a space of it: the x where it ends, or
// the start x when there is none as long as a space. atLine: the stroke
// ran into a staff line there and may go on along it.
int BracketEnd(const StaffBand& band, const StaveGeometry& geo, const Rect16& number, int step,
               bool* atLine = nullptr)
{
  const int s = geo.space;
  const int start = step < 0 ? number.left - 1 : number.right;
  int best = start;
  bool bestAtLine = false;
  for (int y = number.top; y < number.bottom; ++y) {
    int x = start;
    while (std::abs(x - start) <= s && !band.Black(x, y)) x += step;
    if (std::abs(x - start) > s || OnStaffLine(geo, x, y))
      continue;
    // A bracket over notes that rise or fall slants: it is followed a row
    // up or down, but not along a staff line (slanting on a tilted page).
    // A straight line drifts one way and at most a row in three columns.
    int drift = 0, row = y;
    for (; std::abs(x - start) < 40 * s && !OnStaffLine(geo, x + step, row); x += step) {
      if (band.Black(x + step, row))
        continue;
      const int turn = band.Black(x + step, row - 1) ? -1 : band.Black(x + step, row + 1) ? 1 : 0;
      if (!turn || drift * turn < 0 || 3 * (std::abs(drift) + 1) > std::abs(x + step - start) + 3)
        break;
      drift += turn;
      row += turn;
    }
    if (std::abs(x - start) > std::abs(best - start)) {
      best = x;
      bestAtLine =
          std::abs(x - start) < 40 * s && OnStaffLine(geo, x + step, row) && band.Black(x + step, row);
    }
  }
  const bool found = std::abs(best - start) >= s;
  if (atLine)
    *atLine = found && bestAtLine;
  return found ? best : start;
}

// Both ends of a bracket around the number, [left, right]. A bracket is
// centred on its number: a side that ran into a staff line (a slanting
// bracket meeting the staff) ends as far out as the other side does.
std::pair<int, int> BracketEnds(const StaffBand& band, const StaveGeometry& geo, const Rect16& number)
{
  bool leftAtLine = false, rightAtLine = false;
  int left = BracketEnd(band, geo, number, -1, &leftAtLine);
  int right = BracketEnd(band, geo, number, 1, &rightAtLine);
  const int leftArm = number.left - left, rightArm = right - number.right;
  if (leftAtLine && !rightAtLine && rightArm > leftArm)
    left = number.left - rightArm;
  else if (rightAtLine && !leftAtLine && leftArm > rightArm)
    right = number.right + leftArm;
  return {left, right};
}

// Whether the blob is mostly one thin stroke: four in five of its columns
// cross a single run of ink at most a quarter space tall (a bracket's arm,
// straight or slanting, its hook the rest).
bool ThinStroke(const InkBlob& b, int s)
{
  const int w = b.box.right - b.box.left;
  std::vector<int> runs(size_t(w), 0), ink(size_t(w), 0);
  std::vector<bool> above(size_t(w), false);
  for (const auto& row : b.rows) {
    std::vector<bool> here(size_t(w), false);
    for (const auto& [from, to] : row)
      for (int x = from; x < to; ++x) here[size_t(x - b.box.left)] = true;
    for (size_t x = 0; x < size_t(w); ++x) {
      runs[x] += here[x] && !above[x];
      ink[x] += here[x];
    }
    above = std::move(here);
  }
  int thin = 0;
  for (size_t x = 0; x < size_t(w); ++x) thin += runs[x] == 1 && 4 * ink[x] <= s + 4;
  return 5 * thin >= 4 * w;
}

// Whether the blob is a letter of a word: others of its size stand beside
// it, or letters run together on its baseline (a lyric's "t" after "ck").
// Neither the pieces of a digit a staff line cut nor the arm of a bracket
// (a thin stroke no taller than the number) are letters.
bool InWord(const InkBlob& blob, const std::vector<InkBlob>& blobs, const StaveGeometry& geo)
{
  const int s = geo.space;
  const Rect16& n = blob.box;
  const int height = n.bottom - n.top;
  const bool cut = CutByLine(geo, n);
  return std::any_of(blobs.begin(), blobs.end(), [&](const InkBlob& o) {
    const int gap = std::max(o.box.left - n.right, n.left - o.box.right);
    const int common = std::min(o.box.bottom, n.bottom) - std::max(o.box.top, n.top);
    if (&o == &blob || gap >= (s * 3) / 5)
      return false;
    if (LooksLikeNumber(o, geo) && 2 * common > height)
      return true;
    const int h = o.box.bottom - o.box.top, w = o.box.right - o.box.left;
    if (gap < 1 || cut || CutByLine(geo, o.box) || 5 * h < 2 * s || 2 * h < height || h > 2 * s ||
        2 * common <= std::min(h, height) || 3 * std::abs(o.box.bottom - n.bottom) > s)
      return false;
    return w < s || h > height || !ThinStroke(o, s);
  });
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

// A number over one end of its beam group (three sixteenths before an
// eighth under one beam): the run at that end, of one value and at least
// three chords, a count no power of two, whose stems it stands centred
// over more closely by half a space than over the whole group's. The
// chord next to the run is of another value.
void NarrowToCentredRun(const std::vector<RecognizedChord>& chords, int cx, int s, size_t& first, size_t& last)
{
  const auto centre = [&](size_t a, size_t b) { return Middle(chords[a].stem.left, chords[b].stem.right); };
  const auto sameValue = [&](size_t a, size_t b) {
    return chords[a].value == chords[b].value && chords[a].dots == chords[b].dots;
  };
  int best = std::abs(cx - centre(first, last)) - s / 2;
  size_t bestFirst = first, bestLast = last;
  for (size_t n = 3; n + first <= last; ++n) {
    if ((n & (n - 1)) == 0)
      continue;
    for (const auto& [a, b] : {std::pair{first, first + n - 1}, std::pair{last + 1 - n, last}}) {
      bool oneValue = true;
      for (size_t k = a; k <= b; ++k) oneValue = oneValue && sameValue(k, a);
      const size_t next = a == first ? b + 1 : a - 1;
      const int off = std::abs(cx - centre(a, b));
      if (oneValue && !sameValue(next, a) && off < best) {
        best = off;
        bestFirst = a;
        bestLast = b;
      }
    }
  }
  first = bestFirst;
  last = bestLast;
}

// A number with neither a beam group nor a bracket: three unbeamed chords
// of one value, the middle one's stem under the number, within three
// spaces of it.
void AddBareNumberTuplet(const Rect16& n, const std::vector<RecognizedChord>& chords,
                         const std::vector<uint8_t>& beamLevels, int s, std::vector<RecognizedTuplet>& bare)
{
  const int cx = Middle(n.left, n.right);
  size_t mid = chords.size();
  int nearest = s;
  for (size_t i = 0; i < chords.size(); ++i) {
    const int d = std::abs(Middle(chords[i].box.left, chords[i].box.right) - cx);
    if (d <= nearest) {
      nearest = d;
      mid = i;
    }
  }
  if (mid == 0 || mid + 1 >= chords.size())
    return;
  std::vector<std::pair<int, int>> values;
  for (size_t k = mid - 1; k <= mid + 1; ++k) {
    if (k < beamLevels.size() && beamLevels[k])
      return;
    values.emplace_back(chords[k].value, chords[k].dots);
  }
  if (values[0] != values[1] || values[1] != values[2])
    return;
  const Rect16 span = ChordSpan(chords, mid - 1, mid + 1);
  const bool below = n.top >= Middle(span.top, span.bottom);
  if ((below ? n.top - span.bottom : span.top - n.bottom) > 3 * s)
    return;
  RecognizedTuplet t;
  if (!TupletRatio(values, t.actual, t.normal) ||
      std::any_of(bare.begin(), bare.end(), [&](const RecognizedTuplet& b) { return b.last + 1 >= mid && b.first <= mid + 1; }))
    return;
  t.number = n;
  t.first = mid - 1;
  t.last = mid + 1;
  t.below = below;
  bare.push_back(t);
}

}  // namespace

int NoteTicks(int value, int dots)
{
  return Ticks(value, dots);
}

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

std::vector<RecognizedTuplet> FindMeasureTuplets(const LineFreeInk& ink, int x0, int x1,
                                                 const std::vector<RecognizedChord>& chords,
                                                 const std::vector<uint8_t>& beamLevels,
                                                 const std::vector<RecognizedRest>& rests,
                                                 const std::vector<std::pair<int, int>>& skip,
                                                 std::vector<RecognizedTuplet>* bare,
                                                 const std::vector<Rect16>& otherInk)
{
  const StaffBand& band = ink.Band();
  const StaveGeometry& geo = ink.Geometry();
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
  barred.insert(barred.end(), otherInk.begin(), otherInk.end());
  for (const auto& r : skip) barred.push_back(MakeRect16(r.first, band.Top(), r.second, band.Bottom()));
  // The rows searched: a blob they cut off runs on past them (a letter
  // of a word under the staff) and is no whole number.
  constexpr int kReach = kMeasureInkReach;
  double a[5], b[5];
  geo.LinesAt(x0, a);
  geo.LinesAt(x1 - 1, b);
  const int top = std::max(int(std::min(a[0], b[0])) - kReach * s, band.Top());
  const int bottom = std::min(int(std::max(a[4], b[4])) + kReach * s, band.Bottom());
  auto cutOff = [&](const Rect16& r) {
    for (int x = r.left; x < r.right; ++x)
      if ((r.top <= top && band.Black(x, r.top - 1)) || (r.bottom >= bottom && band.Black(x, r.bottom)))
        return true;
    return false;
  };
  std::vector<size_t> used;
  // Wider blobs are kept for the words they may belong to.
  const std::vector<InkBlob> blobs = FindInkBlobs(ink, x0, x1, barred, 8 * s, 2 * s, kReach);
  for (const InkBlob& blob : blobs) {
    if (!LooksLikeNumber(blob, geo) || PieceOfStroke(blob, band, geo) || !band.OwnsRow(Middle(blob.box.top, blob.box.bottom)) || cutOff(blob.box))
      continue;
    const Rect16& n = blob.box;
    if (InWord(blob, blobs, geo))
      continue;
    const int cx = Middle(n.left, n.right);
    // The chords the number stands over or under: its beam group, or the
    // chords under its bracket.
    size_t first = chords.size(), last = 0;
    int bracketLeft = 0, bracketRight = 0;  // a bracket's ends, when it has one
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
    // Beams join chords of one stem direction: chords of both in the run
    // are two voices' beams side by side, no group a number can count.
    const auto crossesVoices = [&] {
      for (size_t k = first; k <= last; ++k)
        if (chords[k].up != chords[first].up)
          return true;
      return false;
    };
    if (first < chords.size() && crossesVoices())
      continue;
    if (first < chords.size()) {
      // A bracket over part of the beam group (three thirty-seconds after
      // a dotted eighth under one beam) takes only the chords under it; one
      // reaching past the group over a rest takes the rest too (a rest
      // opening the group). A bracket's number stands in its middle; a
      // slur passing a fingering does not centre it.
      const auto [left, right] = BracketEnds(band, geo, n);
      const int groupLeft = chords[first].stem.left - s, groupRight = chords[last].stem.right + s;
      const bool overRest = std::any_of(rests.begin(), rests.end(), [&](const RecognizedRest& r) {
        const int x = Middle(r.box.left, r.box.right);
        return (x > left && x < groupLeft) || (x < right && x > groupRight);
      });
      if (left < n.left && right > n.right && std::abs((n.left - left) - (right - n.right)) <= s && overRest) {
        bracketLeft = left;
        bracketRight = right;
      }
      if (last > first + 2 && left < n.left && right > n.right) {
        size_t a = chords.size(), b = 0;
        for (size_t i = first; i <= last; ++i) {
          const int x = Middle(chords[i].stem.left, chords[i].stem.right);
          if (x >= left - s / 2 && x <= right + s / 2) {
            a = std::min(a, i);
            b = i;
          }
        }
        if (a < chords.size() && b > a && (a > first || b < last)) {
          first = a;
          last = b;
          bracketLeft = left;
          bracketRight = right;
        }
      }
      if (bracketRight <= bracketLeft && last > first + 2)
        NarrowToCentredRun(chords, cx, s, first, last);
    }
    if (first == chords.size()) {
      const auto [left, right] = BracketEnds(band, geo, n);
      if (left >= n.left || right <= n.right) {
        if (bare)
          AddBareNumberTuplet(n, chords, beamLevels, s, *bare);
        continue;
      }
      for (size_t i = 0; i < chords.size(); ++i) {
        const int x = Middle(chords[i].stem.left, chords[i].stem.right);
        if (x >= left - s / 2 && x <= right + s / 2) {
          first = std::min(first, i);
          last = i;
        }
      }
      if (first == chords.size())
        continue;
      bracketLeft = left;
      bracketRight = right;
    }
    // The group's columns: its stems, or its bracket's ends (a rest may
    // open or close a bracketed group).
    const bool bracketed = bracketRight > bracketLeft;
    const int left = bracketed ? bracketLeft : chords[first].stem.left;
    const int right = bracketed ? bracketRight : chords[last].stem.right;
    // It stands clear above or below the middle of the group, within a few
    // spaces.
    const Rect16 span = ChordSpan(chords, first, last);
    const bool below = n.top >= Middle(span.top, span.bottom);
    if ((below ? n.top - span.bottom : span.top - n.bottom) > 3 * s ||
        std::abs(cx - Middle(left, right)) > std::max(s, (right - left) / 4))
      continue;
    // On the stems' side of a group whose stems all point one way the
    // number stands past their ends (the beam): a digit between the heads
    // and the beam is a fingering.
    bool oneWay = true;
    int stemEnd = below ? INT32_MAX : INT32_MIN;
    for (size_t k = first; k <= last; ++k) {
      oneWay = oneWay && chords[k].up == chords[first].up && chords[k].stem.right > chords[k].stem.left;
      stemEnd =
          below ? std::min<int>(stemEnd, chords[k].stem.bottom) : std::max<int>(stemEnd, chords[k].stem.top);
    }
    if (oneWay && chords[first].up != below && (below ? n.top < stemEnd - s / 2 : n.bottom > stemEnd + s / 2))
      continue;
    // A group takes one number; one past its beam takes it from one by its
    // heads (the number of a stave beyond them).
    const auto taken = std::find(used.begin(), used.end(), first);
    if (taken != used.end() && !(oneWay && chords[first].up != below && chords[first].up == out[size_t(taken - used.begin())].below))
      continue;
    RecognizedTuplet t;
    t.number = n;
    t.first = first;
    t.last = last;
    t.below = below;
    t.bracketed = bracketed;
    std::vector<std::pair<int, int>> values;
    for (size_t k = first; k <= last; ++k) values.emplace_back(chords[k].value, chords[k].dots);
    for (size_t k = 0; k < rests.size(); ++k)
      if (Middle(rests[k].box.left, rests[k].box.right) > left && Middle(rests[k].box.left, rests[k].box.right) < right) {
        t.rests.push_back(k);
        values.emplace_back(rests[k].value, rests[k].dots);
      }
    if (values.size() < 2)
      continue;
    if (!TupletRatio(values, t.actual, t.normal)) {
      // Four or eight under a number are in the time of three or six (4:3,
      // 8:6) where the measure's length asks for it.
      const int count = UnitCount(values);
      if (bare && (count == 4 || count == 8)) {
        t.actual = count;
        t.normal = count * 3 / 4;
        bare->push_back(t);
      }
      continue;
    }
    // A tuplet's number counts its notes, a few of them written as longer
    // values at most: a digit over two or three notes of a dotted rhythm
    // that add up to five or seven of the shortest (a thirty-second and an
    // eighth) is a fingering. A group of one value but for a dot on some
    // notes is a tuplet whose staccato dot was read as a value's; two notes
    // so read would be a duplet, which the values never give.
    const bool oneValue =
        std::all_of(values.begin(), values.end(), [&](const auto& v) { return v.first == values[0].first; });
    const bool someDotted = std::any_of(values.begin(), values.end(), [](const auto& v) { return v.second > 0; }) &&
                            std::any_of(values.begin(), values.end(), [](const auto& v) { return v.second == 0; });
    if (2 * int(values.size()) < t.actual && !(oneValue && someDotted && values.size() >= 3))
      continue;
    if (taken != used.end()) {
      out.erase(out.begin() + (taken - used.begin()));
      used.erase(taken);
    }
    used.push_back(first);
    out.push_back(t);
  }
  return out;
}

int MeasureTicks(const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                 const std::vector<RecognizedTuplet>& tuplets)
{
  // Ticks scaled by each member's tuplet, in 1/actual steps kept exact by
  // summing written and scaled parts per tuplet.
  std::vector<int> chordTuplet(chords.size(), -1), restTuplet(rests.size(), -1);
  for (size_t k = 0; k < tuplets.size(); ++k) {
    const RecognizedTuplet& t = tuplets[k];
    for (size_t i = t.first; i <= t.last && i < chords.size(); ++i) chordTuplet[i] = int(k);
    for (size_t r : t.rests)
      if (r < rests.size())
        restTuplet[r] = int(k);
  }
  std::vector<int> written(tuplets.size(), 0);
  int total = 0;
  auto add = [&](int value, int dots, int tuplet) {
    const int ticks = Ticks(value, dots);
    if (!ticks)
      return false;
    (tuplet >= 0 ? written[size_t(tuplet)] : total) += ticks;
    return true;
  };
  for (size_t i = 0; i < chords.size(); ++i)
    if (!add(chords[i].value, chords[i].dots, chordTuplet[i]))
      return 0;
  for (size_t r = 0; r < rests.size(); ++r)
    if (!add(rests[r].value, rests[r].dots, restTuplet[r]))
      return 0;
  for (size_t k = 0; k < tuplets.size(); ++k)
    if (tuplets[k].actual > 0)
      total += written[k] * tuplets[k].normal / tuplets[k].actual;
  return total;
}

void FitTupletsToCompoundMeter(std::vector<RecognizedTuplet>& tuplets, const std::vector<RecognizedChord>& chords,
                               const std::vector<RecognizedRest>& rests, int beatTicks)
{
  if (beatTicks <= 0)
    return;
  std::erase_if(tuplets, [&](RecognizedTuplet& t) {
    if (t.last >= chords.size() || t.first > t.last)
      return false;
    int written = 0;
    for (size_t k = t.first; k <= t.last; ++k) written += Ticks(chords[k].value, chords[k].dots);
    for (size_t r : t.rests)
      if (r < rests.size())
        written += Ticks(rests[r].value, rests[r].dots);
    if (t.actual == 9 && (written * 6 / 9) % beatTicks == 0)
      t.normal = 6;
    // Four or five of the beat's thirds are in the time of three, seven or
    // eight in the time of six: the group fills whole beats. Four or eight
    // of a shorter value are no tuplet.
    const bool thirds = written % t.actual == 0 && 3 * (written / t.actual) == beatTicks;
    if (t.actual > 3 && t.actual % 3 && thirds)
      t.normal = (t.actual - 1) / 3 * 3;
    else if ((t.actual & (t.actual - 1)) == 0)
      return true;
    return !t.bracketed && (t.actual == 3 || t.actual == 6 || t.actual == 12) && written % beatTicks == 0;
  });
}

std::vector<RecognizedTuplet> InferUnmarkedTuplets(const std::vector<RecognizedChord>& chords,
                                                   const std::vector<uint8_t>& beamLevels,
                                                   const std::vector<RecognizedRest>& rests,
                                                   const std::vector<RecognizedTuplet>& marked,
                                                   int meterTicks,
                                                   int beatTicks)
{
  std::vector<RecognizedTuplet> out;
  if (meterTicks <= 0 || chords.empty() || beamLevels.size() != chords.size())
    return out;
  // The measure left to right: chords and rests, a marked tuplet as one
  // item of its scaled time.
  struct Item {
    int x = 0;
    int ticks = 0;  // as written (scaled, for a marked tuplet)
    int chord = -1, rest = -1;
    bool marked = false;
    bool beamedOn = false;  // beamed to the next item
    int beamsOn = 0;        // how many beams join it to the next item
    int value = 0, dots = 0;
  };
  std::vector<Item> items;
  std::vector<bool> inMarked(chords.size(), false), restMarked(rests.size(), false);
  for (const RecognizedTuplet& t : marked) {
    if (t.last >= chords.size() || t.first > t.last)
      continue;
    Item item;
    item.x = chords[t.first].stem.left;
    item.marked = true;
    int written = 0;
    for (size_t k = t.first; k <= t.last; ++k) {
      inMarked[k] = true;
      written += Ticks(chords[k].value, chords[k].dots);
    }
    for (size_t r : t.rests)
      if (r < rests.size()) {
        restMarked[r] = true;
        written += Ticks(rests[r].value, rests[r].dots);
      }
    item.ticks = written * t.normal / t.actual;
    items.push_back(item);
  }
  for (size_t k = 0; k < chords.size(); ++k) {
    if (inMarked[k])
      continue;
    Item item;
    item.x = chords[k].stem.left;
    item.chord = int(k);
    item.value = chords[k].value;
    item.dots = chords[k].dots;
    item.ticks = Ticks(item.value, item.dots);
    item.beamedOn = (beamLevels[k] & 0x0f) && k + 1 < chords.size() && (beamLevels[k + 1] & 0xf0);
    if (item.beamedOn)
      item.beamsOn = std::min(beamLevels[k] & 0x0f, beamLevels[k + 1] >> 4);
    items.push_back(item);
  }
  for (size_t k = 0; k < rests.size(); ++k) {
    if (restMarked[k])
      continue;
    Item item;
    item.x = rests[k].box.left;
    item.rest = int(k);
    item.value = rests[k].value;
    item.dots = rests[k].dots;
    item.ticks = Ticks(item.value, item.dots);
    items.push_back(item);
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
  int total = 0;
  for (const Item& item : items) {
    if (item.ticks <= 0)
      return out;
    total += item.ticks;
  }
  if (total <= meterTicks)
    return out;
  // A beam reaching over a rest counts as broken at the rest.
  for (size_t i = 0; i + 1 < items.size(); ++i)
    if (items[i].rest >= 0 || items[i + 1].rest >= 0)
      items[i].beamedOn = items[i].beamedOn && items[i + 1].chord >= 0;
  // The measure is tiled left to right: an item in its written time, or a
  // run of unmarked items that makes a tuplet of a power-of-two time (a
  // half, quarter, eighth...) starting on a multiple of that time. The
  // cheapest tiling wins: each tuplet costs, triplets least, and more for
  // every beam group it joins.
  const size_t n = items.size();
  constexpr int kUnreached = 1 << 30;
  const int steps = meterTicks + 1;
  struct Step {
    int cost = kUnreached;
    int from = -1;  // item index the step began at
    int time = 0;   // the time it began at
    int actual = 0, normal = 0;
  };
  std::vector<Step> best((n + 1) * size_t(steps));
  auto at = [&](size_t i, int t) -> Step& { return best[i * size_t(steps) + size_t(t)]; };
  at(0, 0).cost = 0;
  for (size_t i = 0; i < n; ++i)
    for (int t = 0; t <= meterTicks; ++t) {
      const Step& here = at(i, t);
      if (here.cost == kUnreached)
        continue;
      const int cost = here.cost;
      if (t + items[i].ticks <= meterTicks) {
        Step& next = at(i + 1, t + items[i].ticks);
        if (cost < next.cost)
          next = {cost, int(i), t, 0, 0};
      }
      // A run is of chords of one undotted value (a rest may open it), holds
      // beamed ones (unbeamed ones print their number) and cuts no beam
      // group, but for a group's inner beams: a run under its own beams
      // that the group's outer beam joins to a longer note (a dotted
      // eighth and three thirty-seconds under one beam) is a sub-group.
      std::vector<std::pair<int, int>> values;
      bool beamed = false;
      const int own = std::max(0, items[i].value - kValueQuarter);
      // Whether the beams break between item k and the next one down to
      // fewer than the run's own.
      auto innerBreak = [&](size_t k) { return items[k].beamsOn < own; };
      const bool subStart = i > 0 && items[i - 1].beamedOn;
      if (subStart && (items[i].chord < 0 || !innerBreak(i - 1)))
        continue;
      bool whole = true;  // every link inside the run carries its own beams
      for (size_t j = i; j < n && (items[j].chord >= 0 || (j == i && !items[j].marked)) && !items[j].dots &&
                          items[j].value == items[i].value;
           ++j) {
        values.emplace_back(items[j].value, items[j].dots);
        beamed = beamed || (j > i && items[j - 1].beamedOn);
        whole = whole && (j == i || !innerBreak(j - 1));
        const bool subEnd = items[j].beamedOn;
        int actual = 0, normal = 0;
        if (values.size() < 3 || !beamed || (subEnd && !innerBreak(j)) || ((subStart || subEnd) && !whole))
          continue;
        int written = 0, breaks = 0;
        for (size_t k = i; k <= j; ++k) written += items[k].ticks;
        for (size_t k = i; k < j; ++k)
          breaks += items[k].chord >= 0 && items[k + 1].chord >= 0 && !items[k].beamedOn;
        if (beatTicks > 0) {
          // Four or five of the beat's thirds in a beat, seven or eight in
          // two, starting on a beat: a beam group of its own, since the
          // meter beams its beats in threes.
          actual = int(values.size());
          normal = (actual - 1) / 3 * 3;
          if (actual < 4 || actual % 3 == 0 || 3 * items[i].ticks != beatTicks || t % beatTicks ||
              t + normal * items[i].ticks > meterTicks || breaks || subStart || subEnd)
            continue;
        } else if (!TupletRatio(values, actual, normal)) {
          continue;
        }
        if ((written * normal) % actual)
          continue;
        // A group's end stem carries its beams on one side only and may be
        // read a beam short: a run whose group holds just that one chord
        // more, one beam less than the run, is no tuplet where that chord
        // read at the run's value fills the meter.
        if (subStart != subEnd) {
          const size_t e = subStart ? i - 1 : j + 1;
          const bool groupEnd = subStart ? (e == 0 || !items[e - 1].beamedOn)
                                         : (e + 1 >= n || !items[e].beamedOn);
          if (groupEnd && items[e].chord >= 0 && !items[e].dots && items[e].value + 1 == items[i].value &&
              total - items[e].ticks + items[i].ticks == meterTicks)
            continue;
        }
        const int span = written * normal / actual;
        if (span <= 0 || t + span > meterTicks ||
            (beatTicks <= 0 && (768 % span || ((768 / span) & (768 / span - 1)) || t % span)))
          continue;
        const int add = (actual == 3 ? 4 : 8) + 3 * breaks;
        Step& next = at(j + 1, t + span);
        if (cost + add < next.cost)
          next = {cost + add, int(i), t, actual, normal};
      }
    }
  if (at(n, meterTicks).cost == kUnreached)
    return out;
  int t = meterTicks;
  for (size_t i = n; i > 0;) {
    const Step step = at(i, t);
    if (step.actual) {
      RecognizedTuplet tuplet;
      tuplet.actual = step.actual;
      tuplet.normal = step.normal;
      bool first = true;
      for (size_t k = size_t(step.from); k < i; ++k) {
        if (items[k].chord >= 0) {
          if (first)
            tuplet.first = size_t(items[k].chord);
          tuplet.last = size_t(items[k].chord);
          first = false;
        } else {
          tuplet.rests.push_back(size_t(items[k].rest));
        }
      }
      out.insert(out.begin(), tuplet);
    }
    i = size_t(step.from);
    t = step.time;
  }
  return out;
}

bool InsertTupletInBox(ScoreBuffer* score, uint16_t& nextGroupId, const Rect16& box, int actual, int normal,
                       bool below, int voice)
{
  ScoreSessionCore context(nullptr, score);
  context.m_nNextGroupId = nextGroupId;
  const RECT page{box.left, box.top, box.right, box.bottom};
  const int made = InsertTupletInRect(&context, page, actual, normal, voice);
  nextGroupId = context.m_nNextGroupId;
  if (made < 0)
    return false;
  const StaffRecords r = StaffRecords::OfRow(context.m_pScore, 0);
  if (uint8_t* record = r.AtKind(made, kKindTupl, int(kTupletPlacement) + 1))
    record[kTupletPlacement] =
        uint8_t((record[kTupletPlacement] & ~kTupletBelow) | (below ? kTupletBelow : 0));
  return true;
}

int InsertMeasureTuplets(ScoreBuffer* score, uint16_t& nextGroupId,
                         const std::vector<RecognizedTuplet>& tuplets,
                         const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests)
{
  int written = 0;
  for (const RecognizedTuplet& t : tuplets) {
    if (t.last >= chords.size() || t.first > t.last)
      continue;
    // The stems were recorded with their ink boxes: the group's boxes take
    // them and no others.
    Rect16 box = chords[t.first].stem;
    for (size_t k = t.first; k <= t.last; ++k)
      if (t.voice < 0 || chords[k].up == (t.voice == 0))
        UnionRect16(box, box, chords[k].stem);
    for (size_t k : t.rests)
      if (k < rests.size())
        UnionRect16(box, box, rests[k].box);
    written += InsertTupletInBox(score, nextGroupId, box, t.actual, t.normal, t.below, t.voice);
  }
  return written;
}
