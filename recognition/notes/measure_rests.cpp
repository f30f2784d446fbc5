#include "recognition/notes/measure_rests.h"

#include <algorithm>

#include "score/note_edits.h"

namespace {

constexpr int kMaxMeasureRestCount = 127;  // the stem byte keeps 7 bits of it

// A rest of several measures stands in the middle of the staff, its parts
// spread over the measure: a bar over the middle line, or the old blocks of
// two measures (filling the space over it) and four (filling both spaces
// around it). Whether columns [left, right) hold such ink.
bool RestInkAt(const StaffBand& band, const StaveGeometry& geo, int left, int right)
{
  double lines[5];
  geo.LinesAt((left + right) / 2, lines);
  const int t = geo.thickness + 1, q = std::max(1, geo.space / 4);
  const int l2 = int(lines[1]), l3 = int(lines[2]), l4 = int(lines[3]);
  auto full = [&](int x, int y0, int y1) {
    return y1 > y0 && band.Count(x, y0, x + 1, y1) >= (y1 - y0) * 9 / 10;
  };
  // The solid columns must stand side by side: an accidental's uprights
  // fill the same spaces, a few thin strokes apart. A single broken column
  // of worn print does not part a block.
  const int wanted = std::max(2, geo.space / 3);
  int run = 0, gap = 0;
  for (int x = left; x < right; ++x) {
    if (full(x, l2 + t, l3 - t) || full(x, l3 + t, l4 - t) || full(x, l3 - q, l3 + q)) {
      run += 1 + gap;
      gap = 0;
      if (run >= wanted)
        return true;
    } else if (run > 0 && gap == 0) {
      gap = 1;
    } else {
      run = gap = 0;
    }
  }
  return false;
}

// A bold numeral of a rest's count, read from its shape: the white holes it
// closes (none, one high, one in the middle, one low, one tall, two) and
// where its ink lies. -1 when it is none of the ten.
class CountDigitShape {
 public:
  CountDigitShape(const StaffBand& band, const Rect16& box)
      : m_left(box.left), m_top(box.top), m_w(box.right - box.left), m_h(box.bottom - box.top)
  {
    m_ink.resize(size_t(std::max(0, m_w * m_h)));
    for (int y = 0; y < m_h; ++y)
      for (int x = 0; x < m_w; ++x) m_ink[size_t(y * m_w + x)] = band.Black(m_left + x, m_top + y);
  }

  int Classify() const
  {
    if (m_w <= 0 || m_h <= 0)
      return -1;
    if (m_w * 100 < m_h * 45)
      return 1;
    std::vector<Hole> holes = Holes();
    // Scan noise can break a loop's hairline by a pixel, opening its hole
    // to the outside: such gaps are closed when no hole was found, and a
    // single loop of some size found then counts.
    if (holes.empty()) {
      std::vector<Hole> bridged = Holes(true, true);
      if (bridged.size() == 1 && bridged[0].area * 16 >= m_w * m_h)
        holes = std::move(bridged);
    }
    if (holes.size() == 2)
      return 8;
    if (holes.size() == 1) {
      const Hole& h = holes[0];
      const double top = double(h.top) / m_h, bottom = double(h.bottom) / m_h;
      if (top < 0.3 && bottom > 0.7)
        return 0;
      if (IsFour())
        return 4;
      // A 9 holds its loop high, a 6 low.
      const double middle = (top + bottom) / 2;
      return middle < 0.45 ? 9 : middle > 0.55 ? 6 : -1;
    }
    // No hole: 1 was told by its width; 2 stands on a solid foot bar, 7
    // hangs a single narrow stroke from a solid head bar; 3 keeps its upper
    // bowl's right side where 5 has only its upright on the left.
    if (IsFour())
      return 4;
    // A worn 9 loses the hairline over its loop: the loop stays, open at
    // the top through a gap much narrower than itself.
    const std::vector<Hole> open = Holes(true);
    if (open.size() == 1 && open[0].area * 16 >= m_w * m_h && (open[0].top + open[0].bottom) * 100 < m_h * 90)
      return 9;
    // A 1 stands on one unbroken upright nearly as tall as the numeral,
    // alone between its flag and its foot serif. (A blurred scan may flare
    // a row or two of the upright into the foot early; a box cut at the
    // next numeral may leave the foot short, the upright half its width.)
    int narrowRows = 0, uprightRows = 0;
    for (int y = m_h * 3 / 5; y < m_h * 17 / 20; ++y, ++uprightRows) narrowRows += RowWidth(y) * 5 < m_w * 3;
    bool narrow = uprightRows > 0 && narrowRows * 5 >= uprightRows * 4;
    for (int x = 0; x < m_w && narrow; ++x) {
      int run = 0, longest = 0;
      for (int y = 0; y < m_h; ++y) {
        run = Ink(x, y) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest * 20 >= m_h * 17)
        return 1;
    }
    if (WidestRun(m_h * 3 / 4, m_h) >= m_w * 0.75)
      return 2;
    // (The head bar is thin at its middle and breaks there when worn: its
    // span counts, not its longest run.)
    if (WidestSpan(0, m_h / 8) >= m_w * 0.75) {
      bool single = true;
      for (int y = m_h * 2 / 5; y < m_h * 9 / 10 && single; ++y)
        single = Runs(y) <= 1 && RowWidth(y) < m_w / 2;
      if (single)
        return 7;
    }
    int rightRows = 0, rows = 0;
    for (int y = m_h * 22 / 100; y < m_h * 2 / 5; ++y, ++rows)
      for (int x = m_w * 3 / 5; x < m_w; ++x)
        if (Ink(x, y)) {
          ++rightRows;
          break;
        }
    if (rows == 0)
      return -1;
    return rightRows * 10 <= rows * 3 ? 5 : rightRows * 10 >= rows * 7 ? 3 : -1;
  }

 private:
  struct Hole {
    int top = 0, bottom = 0;
    int area = 0;  // pixels
  };

  bool Ink(int x, int y) const { return m_ink[size_t(y * m_w + x)] != 0; }

  // A 4 crosses its whole width with a bar about two thirds down, under
  // which only its stem, right of the middle, goes on (its triangle closed
  // or open at the top).
  bool IsFour() const
  {
    if (WidestRun(m_h / 2, m_h * 17 / 20) < m_w * 0.85)
      return false;
    const int y = m_h * 4 / 5;
    int first = -1;
    for (int x = 0; x < m_w && first < 0; ++x)
      if (Ink(x, y))
        first = x;
    return first > m_w / 3 && RowWidth(y) < m_w / 2;
  }

  // The white regions that touch no edge of the box, of a few pixels at
  // least; openTop: also those that touch the top edge only, through a gap
  // under a third of their widest row; bridged: with white pixels between
  // ink on both sides (left and right, or above and below) taken as ink.
  std::vector<Hole> Holes(bool openTop = false, bool bridged = false) const
  {
    const std::vector<uint8_t>& ink = bridged ? Bridged() : m_ink;
    std::vector<int> rowCount(size_t(m_h), 0);
    std::vector<int> label(ink.size(), 0);
    std::vector<Hole> holes;
    std::vector<int> stack;
    int next = 0;
    for (int start = 0; start < int(ink.size()); ++start) {
      if (ink[size_t(start)] || label[size_t(start)])
        continue;
      ++next;
      bool edge = false;
      int count = 0, topGap = 0;
      std::fill(rowCount.begin(), rowCount.end(), 0);
      Hole h{m_h, 0};
      stack.assign(1, start);
      label[size_t(start)] = next;
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % m_w, y = p / m_w;
        ++count;
        h.top = std::min(h.top, y);
        h.bottom = std::max(h.bottom, y + 1);
        edge = edge || x == 0 || x == m_w - 1 || y == m_h - 1;
        topGap += y == 0;
        ++rowCount[size_t(y)];
        const int near[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : near) {
          if (n[0] < 0 || n[1] < 0 || n[0] >= m_w || n[1] >= m_h)
            continue;
          const int q = n[1] * m_w + n[0];
          if (!ink[size_t(q)] && !label[size_t(q)]) {
            label[size_t(q)] = next;
            stack.push_back(q);
          }
        }
      }
      h.area = count;
      const int widest = *std::max_element(rowCount.begin(), rowCount.end());
      if (topGap > 0 && !(openTop && topGap * 3 < widest))
        edge = true;
      if (!edge && count >= std::max(4, m_h / 4))
        holes.push_back(h);
    }
    return holes;
  }

  std::vector<uint8_t> Bridged() const
  {
    std::vector<uint8_t> ink = m_ink;
    for (int y = 0; y < m_h; ++y)
      for (int x = 0; x < m_w; ++x)
        if (!Ink(x, y) && ((x > 0 && x + 1 < m_w && Ink(x - 1, y) && Ink(x + 1, y)) ||
                           (y > 0 && y + 1 < m_h && Ink(x, y - 1) && Ink(x, y + 1))))
          ink[size_t(y * m_w + x)] = 1;
    return ink;
  }

  // From the first to the last ink of a row.
  int RowWidth(int y) const
  {
    if (y < 0 || y >= m_h)
      return 0;
    int first = -1, last = -1;
    for (int x = 0; x < m_w; ++x)
      if (Ink(x, y)) {
        if (first < 0)
          first = x;
        last = x;
      }
    return first < 0 ? 0 : last - first + 1;
  }

  // The widest RowWidth of the rows [y0, y1).
  int WidestSpan(int y0, int y1) const
  {
    int best = 0;
    for (int y = std::max(0, y0); y < std::min(m_h, y1); ++y) best = std::max(best, RowWidth(y));
    return best;
  }

  // The black runs of a row.
  int Runs(int y) const
  {
    int runs = 0;
    for (int x = 0; x < m_w; ++x)
      if (Ink(x, y) && (x == 0 || !Ink(x - 1, y)))
        ++runs;
    return runs;
  }

  // The longest black run of the rows [y0, y1).
  int WidestRun(int y0, int y1) const
  {
    int best = 0;
    for (int y = std::max(0, y0); y < std::min(m_h, y1); ++y) {
      int run = 0;
      for (int x = 0; x < m_w; ++x) {
        run = Ink(x, y) ? run + 1 : 0;
        best = std::max(best, run);
      }
    }
    return best;
  }

  int m_left, m_top, m_w, m_h;
  std::vector<uint8_t> m_ink;
};

// The count of a number box of one digit or two side by side (the box
// wider than tall): two digits part at the lightest column of the box's middle third (white, or the
// thin joint where they touch).
int ReadCount(const StaffBand& band, const Rect16& box)
{
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w * 10 > h * 11) {  // wider than tall: two numerals
    int split = -1, least = h;
    for (int x = box.left + w / 3; x < box.right - w / 3; ++x) {
      const int ink = band.Count(x, box.top, x + 1, box.bottom);
      if (ink < least) {
        least = ink;
        split = x;
      }
    }
    if (split < 0 || least > h / 4)
      return -1;
    const int tens = CountDigitShape(band, MakeRect16(box.left, box.top, split, box.bottom)).Classify();
    const int ones = CountDigitShape(band, MakeRect16(split + 1, box.top, box.right, box.bottom)).Classify();
    return tens > 0 && ones >= 0 ? 10 * tens + ones : -1;
  }
  return CountDigitShape(band, box).Classify();
}

}  // namespace

int FindMultiMeasureRest(const StaffBand& band, const StaveGeometry& geo, int x0, int x1)
{
  const int s = geo.space;
  if (s <= 0 || x1 - x0 < 2 * s)
    return 0;
  // The number: digits of 1.75 to 2.4 spaces standing on nothing within
  // three spaces over the top line, side by side, in the measure's middle.
  // A bold numeral worn thin falls apart at its hairlines (a 3's or 5's
  // ball, a 5's flag, a 2's neck): pieces less than half a space apart that
  // stay within a numeral's height are put together first.
  const std::vector<InkBlob> blobs = FindInkBlobs(band, geo, x0, x1, {}, 3 * s, 3 * s, 3);
  const int middle = (x0 + x1) / 2;
  std::vector<Rect16> pieces;
  for (const InkBlob& b : blobs) {
    double lines[5];
    geo.LinesAt((b.box.left + b.box.right) / 2, lines);
    if (b.box.bottom > lines[0] - s / 4 || b.pixels < std::max(4, s * s / 16))
      continue;
    if (std::abs((b.box.left + b.box.right) / 2 - middle) > (x1 - x0) / 4 + 2 * s)
      continue;
    // A rehearsal mark over the barline runs out of the measure.
    if (b.box.left <= x0 || b.box.right >= x1)
      continue;
    pieces.push_back(b.box);
  }
  const int tallest = s * 12 / 5;
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < pieces.size() && !joined; ++i)
      for (size_t j = i + 1; j < pieces.size() && !joined; ++j) {
        const Rect16 &a = pieces[i], &b = pieces[j];
        if (b.left - a.right >= s / 2 || a.left - b.right >= s / 2 ||
            std::max(a.bottom, b.bottom) - std::min(a.top, b.top) > tallest)
          continue;
        UnionRect16(pieces[i], a, b);
        pieces.erase(pieces.begin() + std::ptrdiff_t(j));
        joined = true;
      }
  }
  Rect16 digits{};
  bool any = false;
  for (const Rect16& box : pieces) {
    const int h = box.bottom - box.top, w = box.right - box.left;
    if (h < s * 7 / 4 || h > tallest || w > 7 * s / 2 || w < s / 3)
      continue;
    if (any)
      return 0;  // more than one number: a text, no count
    digits = box;
    any = true;
  }
  if (!any || !RestInkAt(band, geo, x0, x1))
    return 0;
  const int count = ReadCount(band, digits);
  return count >= 2 && count <= kMaxMeasureRestCount ? count : 0;
}

int InsertMultiMeasureRest(ScoreBuffer* score, const StaveGeometry& geo, int x, int count)
{
  double lines[5];
  geo.LinesAt(x, lines);
  const POINT16 point{int16_t(x), int16_t(lines[2])};
  return InsertNoteAtPoint(score, point, 0x80 | std::clamp(count, 2, kMaxMeasureRestCount), geo.space, 0, 0,
                           0, 0) >= 0
             ? 1
             : 0;
}
