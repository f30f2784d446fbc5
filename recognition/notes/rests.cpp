#include "recognition/notes/rests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "recognition/notes/tuplets.h"
#include "recognition/notes/voices.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/note_edits.h"
#include "score/object_records.h"
#include "score/row_walk.h"

namespace {

bool Within(double v, double lo, double hi)
{
  return v >= lo && v <= hi;
}

// The columns and rows a blob search of columns [x0, x1) reads: from reach
// spaces above the staff to as far below it, at the stretch's two ends.
struct InkWindow {
  int left = 0, top = 0, w = 0, h = 0;
};

InkWindow WindowOf(const StaffBand& band, const StaveGeometry& geo, int x0, int x1, int reach)
{
  const int s = geo.space;
  double a[5], b[5];
  geo.LinesAt(x0, a);
  geo.LinesAt(x1 - 1, b);
  InkWindow win;
  win.left = std::max(x0, band.Left());
  win.top = std::max(int(std::min(a[0], b[0])) - reach * s, band.Top());
  win.w = std::max(0, std::min(x1, band.Right()) - win.left);
  win.h = std::max(0, std::min(int(std::max(a[4], b[4])) + reach * s, band.Bottom()) - win.top);
  return win;
}

}  // namespace

LineFreeInk::LineFreeInk(const StaffBand& band, const StaveGeometry& geo, int x0, int x1, int reach)
    : m_band(&band), m_geo(&geo)
{
  const InkWindow win = WindowOf(band, geo, x0, x1, reach);
  m_left = win.left;
  m_top = win.top;
  m_w = win.w;
  m_h = win.h;
  m_px.reserve(size_t(m_w) * size_t(m_h));
  for (int y = 0; m_w > 0 && y < m_h; ++y) {
    const uint8_t* row = band.Row(m_top + y) + (m_left - band.Left());
    m_px.insert(m_px.end(), row, row + m_w);
  }
  // A run no thicker than a line, centred on one, is the line, and is
  // taken out again. Such a run lies within a few rows of its line: only
  // those rows are looked at.
  const int thin = geo.thickness + 2;
  const double tolerance = geo.thickness / 2.0 + 1.5;
  const int margin = thin + int(tolerance) + 1;
  int highestTop = INT32_MAX, lowestBottom = INT32_MIN;
  auto at = [&](int x, int y) -> uint8_t& { return m_px[size_t(y) * size_t(m_w) + size_t(x)]; };
  for (int x = 0; x < m_w; ++x) {
    double lines[5];
    geo.LinesAt(m_left + x, lines);
    highestTop = std::min(highestTop, int(std::floor(lines[0])));
    lowestBottom = std::max(lowestBottom, int(std::ceil(lines[4])));
    for (const double line : lines) {
      const int from = std::max(0, int(std::floor(line)) - m_top - margin);
      const int to = std::min(m_h, int(std::ceil(line)) - m_top + margin + 1);
      for (int y = from; y < to;) {
        for (const uint8_t* px = &at(x, y); !*px && ++y < to;) px += m_w;
        if (y >= to)
          break;
        int top = y;
        while (top > 0 && at(x, top - 1)) --top;
        while (y < m_h && at(x, y)) ++y;
        const double mid = m_top + (top + y - 1) / 2.0;
        if (y - top <= thin && std::any_of(std::begin(lines), std::end(lines),
                                           [&](double ly) { return std::abs(mid - ly) <= tolerance; }))
          for (int k = top; k < y; ++k) at(x, k) = 0;
      }
    }
  }
  // A window whose edge stands further out than a line's looked-at rows and
  // a line's thickness beyond them cuts no run that could be a line's: its
  // lines come out as here.
  m_clearAbove = highestTop - margin - thin;
  m_clearBelow = lowestBottom + margin + thin + 1;
}

bool LineFreeInk::CopyWindow(int left, int top, int w, int h, std::vector<uint8_t>& out) const
{
  const bool inside = left >= m_left && top >= m_top && left + w <= m_left + m_w && top + h <= m_top + m_h;
  const bool clear =
      (top == m_top || top <= m_clearAbove) && (top + h == m_top + m_h || top + h >= m_clearBelow);
  if (!inside || !clear || w < 0 || h < 0)
    return false;
  out.clear();
  out.reserve(size_t(w) * size_t(h));
  for (int y = 0; w > 0 && y < h; ++y) {
    const uint8_t* row = m_px.data() + size_t(top - m_top + y) * size_t(m_w) + size_t(left - m_left);
    out.insert(out.end(), row, row + w);
  }
  return true;
}

namespace {

// The ink of a stretch of the band with the staff lines taken out, and the
// pixels no rest may touch.
class BlobField {
 public:
  BlobField(const StaffBand& band, const StaveGeometry& geo, int x0, int x1, int reach = 3)
  {
    SetWindow(WindowOf(band, geo, x0, x1, reach));
    m_px = LineFreeInk(band, geo, x0, x1, reach).TakePixels();
  }
  // The stretch read from a measure's ink, or on its own where that ink
  // does not hold it alike.
  BlobField(const LineFreeInk& ink, int x0, int x1, int reach)
  {
    SetWindow(WindowOf(ink.Band(), ink.Geometry(), x0, x1, reach));
    if (!ink.CopyWindow(m_left, m_top, m_w, m_h, m_px))
      m_px = LineFreeInk(ink.Band(), ink.Geometry(), x0, x1, reach).TakePixels();
  }

  void Bar(const Rect16& r)
  {
    for (int y = std::max(0, r.top - m_top); y < std::min(m_h, r.bottom - m_top); ++y)
      for (int x = std::max(0, r.left - m_left); x < std::min(m_w, r.right - m_left); ++x) m_px[Index(x, y)] |= kBarred;
  }

  // Every blob that touches no barred pixel and fits the box limits.
  std::vector<InkBlob> Blobs(int maxW, int maxH)
  {
    std::vector<InkBlob> out;
    struct Span {
      int y, first, last;  // columns [first, last] of row y
    };
    std::vector<int> stack;
    std::vector<Span> spans;
    const int w = m_w;
    constexpr uint8_t kOpen = kInk | kSeen;  // masked, kInk: ink no blob holds yet
    for (size_t start = NextUnseenInk(0); start < m_px.size(); start = NextUnseenInk(start + 1)) {
      bool barred = false;
      int l = m_w, t = m_h, r = -1, b = -1;
      // The blob row span by row span: each seed grows to its whole span,
      // and the rows above and below it, a column further on each side for
      // the corners, give the next seeds.
      stack.assign(1, int(start));
      spans.clear();
      while (!stack.empty()) {
        const int seed = stack.back();
        stack.pop_back();
        const int y = seed / w;
        uint8_t* row = m_px.data() + size_t(y) * size_t(w);
        int first = seed - y * w, last = first;
        if ((row[first] & kOpen) != kInk)
          continue;
        while (first > 0 && (row[first - 1] & kOpen) == kInk) --first;
        while (last + 1 < w && (row[last + 1] & kOpen) == kInk) ++last;
        uint8_t held = 0;
        for (int x = first; x <= last; ++x) {
          held |= row[x];
          row[x] |= kSeen;
        }
        barred = barred || (held & kBarred);
        spans.push_back({y, first, last});
        l = std::min(l, first);
        r = std::max(r, last);
        t = std::min(t, y);
        b = std::max(b, y);
        for (const int ny : {y - 1, y + 1}) {
          if (ny < 0 || ny >= m_h)
            continue;
          const uint8_t* other = m_px.data() + size_t(ny) * size_t(w);
          const int from = std::max(0, first - 1), to = std::min(w - 1, last + 1);
          for (int x = from; x <= to; ++x)
            if ((other[x] & kOpen) == kInk && (x == from || (other[x - 1] & kOpen) != kInk))
              stack.push_back(ny * w + x);
        }
      }
      if (barred || r - l + 1 > maxW || b - t + 1 > maxH)
        continue;
      // A span grows over all the open ink of its row, so no two touch: each
      // is one run of its row, and row-major order gives a row's runs left
      // to right.
      std::sort(spans.begin(), spans.end(),
                [](const Span& a, const Span& c) { return a.y != c.y ? a.y < c.y : a.first < c.first; });
      InkBlob blob;
      blob.box = MakeRect16(m_left + l, m_top + t, m_left + r + 1, m_top + b + 1);
      blob.rows.resize(size_t(b - t + 1));
      for (const Span& span : spans) {
        blob.pixels += span.last - span.first + 1;
        blob.rows[size_t(span.y - t)].emplace_back(m_left + span.first, m_left + span.last + 1);
      }
      out.push_back(std::move(blob));
    }
    return out;
  }

 private:
  size_t Index(int x, int y) const { return size_t(y) * size_t(m_w) + size_t(x); }
  void SetWindow(const InkWindow& win)
  {
    m_left = win.left;
    m_top = win.top;
    m_w = win.w;
    m_h = win.h;
  }

  // The first ink pixel from i on that no blob holds yet; the field's size
  // when there is none. Stretches of white and of ink already held are
  // passed over eight bytes at once.
  size_t NextUnseenInk(size_t i) const
  {
    static_assert(kInk == 1 && kSeen == 4);
    constexpr uint64_t kLowBits = 0x0101010101010101;
    const size_t n = m_px.size();
    const uint8_t* px = m_px.data();
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, px + i, sizeof word);
      if ((word & ~(word >> 2) & kLowBits) == 0) {
        i += 8;
        continue;
      }
      for (size_t end = i + 8; i < end; ++i)
        if ((px[i] & (kInk | kSeen)) == kInk)
          return i;
    }
    for (; i < n; ++i)
      if ((px[i] & (kInk | kSeen)) == kInk)
        return i;
    return n;
  }

  int m_left = 0, m_top = 0, m_w = 0, m_h = 0;
  static constexpr uint8_t kInk = 1, kBarred = 2, kSeen = 4;
  std::vector<uint8_t> m_px;
};

int Width(const InkBlob& b)
{
  return b.box.right - b.box.left;
}

int Height(const InkBlob& b)
{
  return b.box.bottom - b.box.top;
}

double FillOf(const InkBlob& b)
{
  const int area = Width(b) * Height(b);
  return area > 0 ? double(b.pixels) / area : 0.0;
}

// Row stretches where a row holds two runs apart (a hook's dot beside the
// stem), gaps of a quarter space bridged (the hook leaves the stem and
// meets it again): their first rows, relative to the blob's top. Runs a
// pixel wide (stubs of a staff line a scan drew thicker than the line taken
// out) are no hook's.
std::vector<int> HookRows(const InkBlob& b, int s)
{
  const int minRows = std::max(2, s / 10);
  const int bridge = std::max(2, s / 4);
  std::vector<int> starts;
  int start = -1, last = -1;
  auto close = [&]() {
    if (start >= 0 && last - start + 1 >= minRows)
      starts.push_back(start);
    start = -1;
  };
  for (int y = 0; y < int(b.rows.size()); ++y) {
    const auto& row = b.rows[size_t(y)];
    int runs = 0, end = 0;
    for (const auto& run : row) {
      if (run.second - run.first < 2)
        continue;
      if (runs == 0 || run.first - end > 1)
        ++runs;
      end = run.second;
    }
    if (runs < 2)
      continue;
    if (start >= 0 && y - last > bridge)
      close();
    if (start < 0)
      start = y;
    last = y;
  }
  close();
  return starts;
}

// Changes of direction of a sequence, stretches of k steps or fewer not
// counted: 1 for a monotone sequence.
int CountTrendChanges(const std::vector<double>& v, int k)
{
  if (v.size() < 2)
    return 0;
  int changes = v[1] != v[0] ? 1 : 0;
  bool rising = v[1] > v[0];
  int stretch = 1;
  for (size_t i = 2; i < v.size(); ++i) {
    const double d = v[i] - v[i - 1];
    if (d == 0 || (d > 0) == rising) {
      ++stretch;
      continue;
    }
    if (stretch > k)
      ++changes;
    rising = d > 0;
    stretch = 1;
  }
  return changes;
}

// The widest run of the rows [from, to) of the blob.
int WidestRun(const InkBlob& b, int from, int to)
{
  int widest = 0;
  for (int y = std::max(0, from); y < std::min(to, int(b.rows.size())); ++y)
    for (const auto& run : b.rows[size_t(y)]) widest = std::max(widest, run.second - run.first);
  return widest;
}

// The longest vertical stroke of the blob: consecutive rows inked at one column.
int LongestColumnRun(const InkBlob& b)
{
  const int w = Width(b);
  std::vector<int> run(size_t(w), 0);
  int longest = 0;
  for (const auto& row : b.rows) {
    std::vector<int> next(size_t(w), 0);
    for (const auto& r : row)
      for (int x = r.first; x < r.second; ++x) {
        const size_t i = size_t(x - b.box.left);
        next[i] = run[i] + 1;
        longest = std::max(longest, next[i]);
      }
    run = std::move(next);
  }
  return longest;
}

// Whether a block stands on upright sides, as a whole or half rest does:
// only a row or so at each end (a stub of the line it hangs from or sits
// on, a corner the blur rounds) falls short of its width. A tie's or slur's
// end cut off by the signatures or a barline narrows over several rows as
// it curves.
bool HasUprightSides(const InkBlob& b)
{
  const int rows = int(b.rows.size());
  std::vector<int> widths(size_t(rows), 0);
  for (int y = 0; y < rows; ++y)
    for (const auto& run : b.rows[size_t(y)]) widths[size_t(y)] += run.second - run.first;
  const int widest = rows > 0 ? *std::max_element(widths.begin(), widths.end()) : 0;
  auto narrow = [&](int y) { return widths[size_t(y)] * 4 < widest * 3; };
  int top = 0, bottom = 0;
  while (top < rows && narrow(top)) ++top;
  while (bottom < rows - top && narrow(rows - 1 - bottom)) ++bottom;
  const int held = std::max(1, rows / 6);
  return top <= held && bottom <= held;
}

// A whole rest hangs from a line, a half rest sits on one: which edge of the
// block lies on a line position.
int WholeOrHalf(const InkBlob& b, const StaveGeometry& geo)
{
  double lines[5];
  geo.LinesAt((b.box.left + b.box.right) / 2, lines);
  const double sp = (lines[4] - lines[0]) / 4;
  const double half = geo.thickness / 2.0;
  double dTop = 1e9, dBottom = 1e9;
  for (int k = -6; k <= 10; ++k) {
    const double y = lines[0] + k * sp;
    dTop = std::min(dTop, std::abs(b.box.top + half - y));
    dBottom = std::min(dBottom, std::abs(b.box.bottom - half - y));
  }
  // It stands on a line of the staff or on a ledger line a space outside it
  // (where the rest of an upper or lower voice goes).
  if (b.box.top < lines[0] - sp - geo.thickness || b.box.bottom > lines[4] + sp + geo.thickness ||
      std::min(dTop, dBottom) > sp / 4)
    return 0;
  return dTop < dBottom ? kValueWhole : kValueHalf;
}

// The blob without a ledger line it hangs from or sits on: rows at its top
// or bottom no thicker than a line that reach more than a quarter space
// beyond the rows next to them. The blob itself when it has none.
InkBlob WithoutLedgerLine(const InkBlob& b, const StaveGeometry& geo)
{
  const int rows = int(b.rows.size()), thin = geo.thickness + 1, reach = std::max(1, geo.space / 4);
  auto width = [&](int y) {
    const auto& row = b.rows[size_t(y)];
    return row.empty() ? 0 : row.back().second - row.front().first;
  };
  int top = 0, bottom = rows;
  while (top < std::min(thin, rows - 1) && width(top) > width(thin < rows ? thin : rows - 1) + 2 * reach) ++top;
  while (bottom > std::max(rows - thin, top + 1) && width(bottom - 1) > width(std::max(0, rows - 1 - thin)) + 2 * reach)
    --bottom;
  // A scan leaves specks of the line a pixel or two wide on a block's
  // straight edge: rows with less than a third of the widest row inked,
  // next to a row inked nearly across (a head's rounded end narrows over
  // several rows).
  auto inked = [&](int y) {
    int n = 0;
    for (const auto& run : b.rows[size_t(y)]) n += run.second - run.first;
    return n;
  };
  int widest = 0;
  for (int y = top; y < bottom; ++y) widest = std::max(widest, inked(y));
  auto speckEdge = [&](int from, int step, int end) {
    int y = from;
    while (y != end && y - from != step * thin && 3 * inked(y) < widest) y += step;
    return y != from && y != end && 5 * inked(y) >= 4 * widest ? y : from;
  };
  top = speckEdge(top, 1, bottom);
  bottom = speckEdge(bottom - 1, -1, top - 1) + 1;
  if (top == 0 && bottom == rows)
    return b;
  InkBlob out;
  out.rows.assign(b.rows.begin() + top, b.rows.begin() + bottom);
  int left = b.box.right, right = b.box.left;
  for (const auto& row : out.rows)
    for (const auto& run : row) {
      left = std::min(left, run.first);
      right = std::max(right, run.second);
      out.pixels += run.second - run.first;
    }
  out.box = MakeRect16(left, b.box.top + top, right, b.box.top + bottom);
  return out;
}

}  // namespace

std::vector<InkBlob> FindInkBlobs(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                  const std::vector<Rect16>& barred, int maxW, int maxH, int reach)
{
  if (x1 <= x0)
    return {};
  BlobField field(band, geo, x0, x1, reach);
  for (const Rect16& r : barred) field.Bar(r);
  return field.Blobs(maxW, maxH);
}

std::vector<InkBlob> FindInkBlobs(const LineFreeInk& ink, int x0, int x1, const std::vector<Rect16>& barred,
                                  int maxW, int maxH, int reach)
{
  if (x1 <= x0)
    return {};
  BlobField field(ink, x0, x1, reach);
  for (const Rect16& r : barred) field.Bar(r);
  return field.Blobs(maxW, maxH);
}

namespace {

// How far the heads of the chords reach above the top line and below the
// bottom line, in pixels from the line to the far edge of the farthest head,
// at most four spaces each way.
std::pair<int, int> HeadReach(const StaveGeometry& geo, const std::vector<RecognizedChord>& chords)
{
  int above = 0, below = 0;
  for (const RecognizedChord& c : chords)
    for (const RecognizedHead& h : c.heads) {
      double lines[5];
      geo.LinesAt((h.box.left + h.box.right) / 2, lines);
      above = std::max(above, int(lines[0]) - h.box.top);
      below = std::max(below, h.box.bottom - int(lines[4]));
    }
  const int most = 4 * geo.space;
  return {std::min(above, most), std::min(below, most)};
}

// How far past the outer lines a rest may stand when it stands over or
// under a chord of the other voice: a rest of the upper voice is raised
// clear of the lower voice's top head (an articulation between them), one
// of the lower voice lowered under its bottom head. The blob's own reach
// past the line, when it is such a rest (or one among its voice's stems) in
// rows the stave keeps to itself; the measure's reach otherwise.
std::pair<int, int> ReachOverChord(const InkBlob& blob, const StaffBand& band, const StaveGeometry& geo,
                                   const std::vector<RecognizedChord>& chords, int above, int below)
{
  const int s = geo.space;
  if (!band.OwnsRow((blob.box.top + blob.box.bottom) / 2))
    return {above, below};
  double lines[5];
  geo.LinesAt((blob.box.left + blob.box.right) / 2, lines);
  for (const RecognizedChord& c : chords) {
    if (c.heads.empty())
      continue;
    Rect16 heads = c.heads.front().box;
    for (const RecognizedHead& h : c.heads) UnionRect16(heads, heads, h.box);
    if (blob.box.right <= heads.left || heads.right <= blob.box.left)
      continue;
    // Clear of the heads by about a space, an articulation's room.
    const int slack = geo.thickness + 1, room = Px(1.5, s);
    if (blob.box.bottom <= heads.top + slack && heads.top - blob.box.bottom <= room)
      above = std::max(above, int(lines[0]) - blob.box.top);
    if (blob.box.top >= heads.bottom - slack && blob.box.top - heads.bottom <= room)
      below = std::max(below, blob.box.bottom - int(lines[4]));
  }
  // A rest of a voice stands beside that voice's stems, under the beams of
  // the stems up next to it (over those of the stems down): as far out as
  // their tips, give or take half a space.
  const int cx = (blob.box.left + blob.box.right) / 2, near = Px(5.0, s), give = s / 2;
  for (const RecognizedChord& c : chords) {
    if (c.heads.empty() || c.stem.right <= c.stem.left ||
        std::abs((c.stem.left + c.stem.right) / 2 - cx) > near)
      continue;
    if (c.up && blob.box.top >= c.stem.top - give)
      above = std::max(above, int(lines[0]) - blob.box.top);
    if (!c.up && blob.box.bottom <= c.stem.bottom + give)
      below = std::max(below, blob.box.bottom - int(lines[4]));
  }
  return {above, below};
}

}  // namespace

int ClassifyRestBlob(const InkBlob& blob, const StaveGeometry& geo, int above, int below)
{
  const double s = geo.space;
  const double w = Width(blob) / s, h = Height(blob) / s;
  if (blob.rows.empty())
    return 0;
  // A rest stands on the staff, not among the marks above or below it,
  // unless the chords beside it stand out there too.
  double lines[5];
  geo.LinesAt((blob.box.left + blob.box.right) / 2, lines);
  const double cy = (blob.box.top + blob.box.bottom) / 2.0;
  if (cy < lines[0] - std::max<double>(s, above) || cy > lines[4] + std::max<double>(s, below))
    return 0;
  // Out there a flagged rest shows its solid dot: a bow mark or an accent
  // is a pair of thin strokes. Whole and half rests are the blocks above.
  const bool offStaff = cy < lines[0] - s || cy > lines[4] + s;
  // A block of half a space: whole or half rest (off the staff, on its
  // ledger line).
  if (const InkBlob block = WithoutLedgerLine(blob, geo);
      Within(Height(block) / s, 0.35, 0.85) && Within(Width(block) / s, 0.9, 2.0) && FillOf(block) >= 0.85 &&
      HasUprightSides(block))
    return WholeOrHalf(block, geo);
  // Accidentals and stems stand on long upright strokes; rests do not. A
  // quarter rest's thick middle stroke may run a little longer down one
  // column (some fonts draw it straight for most of its height, and the
  // blur of a scan fills its bends), but not as far as an accidental's
  // stroke, which runs nearly its whole height: only its zigzag below is let
  // through with it.
  const int upright = LongestColumnRun(blob);
  if (FillOf(blob) < 0.2 || FillOf(blob) > 0.75 || upright > std::max(Px(2.1, geo.space), Height(blob) * 17 / 20))
    return 0;
  const bool shortUpright = upright <= Px(1.75, geo.space);
  const int rows = Height(blob);
  std::vector<int> hooks = HookRows(blob, geo.space);
  // Each hook adds about a space to a flagged rest's height. Where the
  // stretches outnumber what the height holds, the blur of a scan has joined
  // a hook's dot to the stem and split that hook in two: the closest pair,
  // well within a space of each other, is one hook.
  const size_t heldHooks = h < 2.3 ? 1 : h < 3.3 ? 2 : 3;
  if (hooks.size() > heldHooks) {
    size_t closest = 1;
    for (size_t i = 2; i < hooks.size(); ++i)
      if (hooks[i] - hooks[i - 1] < hooks[closest] - hooks[closest - 1])
        closest = i;
    if (hooks[closest] - hooks[closest - 1] < Px(0.7, geo.space))
      hooks.erase(hooks.begin() + std::ptrdiff_t(closest));
  }
  // The stem below the hooks is a thin slanted stroke.
  auto thinTail = [&](double from) { return WidestRun(blob, int(rows * from), rows) <= Px(0.5, geo.space); };
  // A flagged rest's stem slants; a letter of the lyrics under the staff
  // (h, k, b, d) stands on an upright stroke as tall as itself.
  if (offStaff && upright >= rows * 0.9)
    return 0;
  if (offStaff && !hooks.empty() &&
      WidestRun(blob, hooks[0], hooks[0] + Px(0.5, geo.space)) < Px(0.4, geo.space))
    return 0;
  // The blur of a scan draws an eighth rest a pixel or two taller.
  if (shortUpright && hooks.size() == 1 && Within(h, 1.4, 2.45) && Within(w, 0.7, 1.4) &&
      hooks[0] < rows * 0.4 && thinTail(0.6))
    return kValueEighth;
  if (shortUpright && hooks.size() == 2 && Within(h, 2.3, 3.4) && Within(w, 0.9, 1.7) &&
      hooks[0] < rows * 0.3 && hooks[1] < rows * 0.65 && thinTail(0.7))
    return kValueSixteenth;
  if (shortUpright && hooks.size() == 3 && Within(h, 3.3, 4.5) && Within(w, 1.0, 1.9) &&
      hooks[0] < rows * 0.25 && thinTail(0.75))
    return kValueThirtySecond;
  // A quarter rest zigzags: its rows' middles swing right, left, right and
  // back into the hook at its foot. Off the staff a flat's outline beside a
  // chord zigzags as well: only flagged rests are taken there.
  if (!offStaff && Within(h, 2.3, 3.4) && Within(w, 0.7, 1.35) &&
      std::none_of(hooks.begin(), hooks.end(), [&](int y) { return y < rows / 2; })) {
    std::vector<double> middles;
    for (const auto& row : blob.rows)
      if (!row.empty())
        middles.push_back((row.front().first + row.back().second) / 2.0);
    if (CountTrendChanges(middles, std::max(1, geo.space / 8)) >= 3)
      return kValueQuarter;
  }
  return 0;
}

std::vector<RecognizedRest> RecognizeRestsBetween(const LineFreeInk& ink, int x0, int x1,
                                                  const std::vector<std::pair<int, int>>& skip,
                                                  const std::vector<RecognizedChord>& chords)
{
  const StaffBand& band = ink.Band();
  const StaveGeometry& geo = ink.Geometry();
  std::vector<RecognizedRest> rests;
  const int s = geo.space;
  if (x1 <= x0)
    return rests;
  // A rest beside chords far off the staff may reach past the usual three
  // spaces, and one over or under a chord that reaches past a line a space
  // further.
  const auto [above, below] = HeadReach(geo, chords);
  const int farthest = std::max(above, below);
  BlobField field(ink, x0, x1, farthest > 2 * s ? 5 : farthest > s / 3 ? 4 : 3);
  for (const RecognizedChord& c : chords) {
    Rect16 box = c.box;
    InflateRect16(box, 1, 1);
    field.Bar(box);
    for (const Rect16& a : c.accidentals) field.Bar(a);
  }
  for (const auto& r : skip) field.Bar(MakeRect16(r.first, band.Top(), r.second, band.Bottom()));
  std::vector<InkBlob> blobs = field.Blobs(Px(3.0, s), Px(4.6, s));
  std::vector<const InkBlob*> dots;
  for (const InkBlob& b : blobs) {
    const double w = Width(b) / double(s), h = Height(b) / double(s);
    if (Within(w, 0.2, 0.75) && Within(h, 0.2, 0.75) && std::abs(w - h) <= 0.3 && FillOf(b) >= 0.55 &&
        !IsRepeatDot(band, geo, b.box))
      dots.push_back(&b);
  }
  for (const InkBlob& b : blobs) {
    const auto [restAbove, restBelow] = ReachOverChord(b, band, geo, chords, above, below);
    const int value = ClassifyRestBlob(b, geo, restAbove, restBelow);
    if (!value)
      continue;
    RecognizedRest rest;
    rest.box = WithoutLedgerLine(b, geo).box;
    rest.value = value;
    // Up to three dots right of the rest, each close after the one before.
    const int reachY = s / 2;
    int right = b.box.right;
    for (int k = 0; k < 3; ++k) {
      const InkBlob* next = nullptr;
      for (const InkBlob* d : dots) {
        const int cy = (d->box.top + d->box.bottom) / 2;
        if (d->box.left < right || d->box.left > right + Px(1.0, s) || cy < b.box.top - reachY ||
            cy > b.box.bottom + reachY)
          continue;
        if (!next || d->box.left < next->box.left)
          next = d;
      }
      if (!next)
        break;
      ++rest.dots;
      right = next->box.right;
      rest.dotsRight = right;
    }
    rests.push_back(rest);
  }
  std::sort(rests.begin(), rests.end(),
            [](const RecognizedRest& a, const RecognizedRest& b) { return a.box.left < b.box.left; });
  return rests;
}

int InsertRecognizedRest(ScoreBuffer* score, const RecognizedRest& rest, const StaveGeometry& geo,
                         uint8_t voice, int columnX)
{
  // The staff's top is its top line at its left end; on a page turned a
  // little (not levelled) the line runs higher or lower at the rest, and
  // the rest keeps its height over the line it stands on there.
  double lines[5];
  geo.LinesAt(rest.box.left, lines);
  const Rect16 staff = edit_rows::StaffRect(score, 0);
  const int shift = staff.top - int(std::lround(lines[0]));
  const POINT16 point{int16_t(columnX >= 0 ? columnX : (rest.box.left + rest.box.right) / 2),
                      int16_t((rest.box.top + rest.box.bottom) / 2 + shift)};
  const int chordOffset = InsertNoteAtPoint(score, point, rest.value, rest.dots, 0, 0, 0, 0);
  if (chordOffset < 0)
    return 0;
  // The rest keeps the box of its ink, a whole or half rest's block half
  // its width wider on each side and a dotted rest's reaching to its last
  // dot: x from the staff's left, y from the top line at the rest's left.
  // Its column's box takes it in.
  Rect16 box = rest.box;
  if (rest.value == kValueWhole || rest.value == kValueHalf) {
    const int half = (box.right - box.left) / 2;
    box.left = int16_t(std::max(0, box.left - half));
    box.right = int16_t(box.right + half);
  }
  if (rest.dots > 0)
    box.right = int16_t(std::max<int>(box.right, rest.dotsRight));
  box = MakeRect16(box.left - staff.left, box.top + shift - staff.top, box.right - staff.left,
                   box.bottom + shift - staff.top);
  const int stem = edit_rows::Position(score, 0).Stem();
  if (uint8_t* record = stem > 0 ? edit_rows::At(score, 0, stem) : nullptr) {
    RecordHeadView(record).SetRect(box);
    if (voice)
      chord::ChangeStemVoice(CursorBlock(score, 0, kLevelStaff), record, voice);
  }
  if (uint8_t* column = edit_rows::At(score, 0, chordOffset)) {
    UnionRect16(box, box, ConstRecordHeadView(column).Rect());
    RecordHeadView(column).SetRect(box);
  }
  return 1;
}

RestVoice VoiceOfRest(const RecognizedRest& rest, const StaveGeometry& geo)
{
  double lines[5];
  geo.LinesAt((rest.box.left + rest.box.right) / 2, lines);
  const double space = (lines[4] - lines[0]) / 4;
  if (space <= 0)
    return kRestVoiceAny;
  // The centre's place below the middle line, in spaces, on a staff of one voice.
  double home = 0.6;
  switch (rest.value) {
    case kValueWhole: home = -0.7; break;
    case kValueHalf: home = -0.3; break;
    case kValueQuarter: home = -0.15; break;
    case kValueEighth: home = 0.1; break;
    default: break;
  }
  const double shift = ((rest.box.top + rest.box.bottom) / 2.0 - lines[2]) / space - home;
  return shift <= -1.0 ? kRestVoiceUpper : shift >= 1.0 ? kRestVoiceLower : kRestVoiceAny;
}

bool MeasureHasTwoVoices(const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                         const StaveGeometry& geo, const ChordParams& p)
{
  bool twoVoices = false;
  SplitVoices(chords, geo, twoVoices, p);
  if (twoVoices)
    return true;
  // A rest out of its place makes a voice of its own only with time to
  // hold: its rests and the chords whose stems point its way take at least
  // half the time of the other voice. A short rest set high or low beside a
  // line of one voice (a thirty-second rest above stems down) leaves the
  // line in one voice: split by direction, it would play as two.
  auto ticks = [](int value, int dots) {
    const int plain = 384 >> std::clamp(value - kValueWhole, 0, 8);
    return dots ? plain + plain / 2 : plain;
  };
  int voiceTicks[2] = {0, 0}, restTicks[2] = {0, 0};
  for (const RecognizedRest& r : rests) {
    const RestVoice voice = VoiceOfRest(r, geo);
    if (voice != kRestVoiceAny)
      restTicks[voice] += ticks(r.value, r.dots);
  }
  for (const RecognizedChord& c : chords)
    if (c.value > kValueWhole)
      voiceTicks[c.up ? kRestVoiceUpper : kRestVoiceLower] += ticks(c.value, c.dots);
  for (int voice : {kRestVoiceUpper, kRestVoiceLower}) {
    const int other = 1 - voice;
    if (restTicks[voice] > 0 && 2 * (restTicks[voice] + voiceTicks[voice]) >= voiceTicks[other] + restTicks[other])
      return true;
  }
  return false;
}

bool TurnWholeNotesBesideVoice(std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                               int meterTicks)
{
  std::vector<RecognizedChord> wholes, others;
  for (const RecognizedChord& c : chords)
    if (!c.heads.empty())
      (c.value == kValueWhole ? wholes : others).push_back(c);
  if (meterTicks <= 0 || wholes.size() != 1 || others.empty() ||
      std::any_of(others.begin(), others.end(), [&](const RecognizedChord& c) { return c.up != others.front().up; }))
    return false;
  if (MeasureTicks(wholes, {}, {}) > meterTicks || MeasureTicks(others, rests, {}) > meterTicks ||
      MeasureTicks(chords, rests, {}) <= meterTicks)
    return false;
  for (RecognizedChord& c : chords)
    if (c.value == kValueWhole)
      c.up = !others.front().up;
  return true;
}

void FillVoiceBesideWholeNote(const std::vector<RecognizedChord>& chords, std::vector<RecognizedRest>& rests,
                              const StaveGeometry& geo, int meterTicks)
{
  const auto whole = std::find_if(chords.begin(), chords.end(), [](const RecognizedChord& c) {
    return c.value == kValueWhole && !c.heads.empty();
  });
  if (meterTicks <= 0 || whole == chords.end())
    return;
  Rect16 head = whole->heads.front().box;
  for (const RecognizedHead& h : whole->heads) UnionRect16(head, head, h.box);
  const bool up = !whole->up;
  const RestVoice own = up ? kRestVoiceUpper : kRestVoiceLower;
  std::vector<RecognizedChord> voice;
  int first = INT32_MAX;
  for (const RecognizedChord& c : chords)
    if (c.value != kValueWhole && !c.heads.empty()) {
      voice.push_back(c);
      first = std::min(first, int(c.box.left));
    }
  std::vector<RecognizedRest> voiceRests;
  for (const RecognizedRest& r : rests) {
    const RestVoice v = VoiceOfRest(r, geo);
    if (v == own || v == kRestVoiceAny) {
      if (r.box.left < first)
        return;
      voiceRests.push_back(r);
    }
  }
  // A lone chord beside it is more likely ink misread than a voice.
  if (voice.size() < 2 || first <= head.right)
    return;
  int gap = meterTicks - MeasureTicks(voice, voiceRests, {});
  double lines[5];
  geo.LinesAt((head.left + head.right) / 2, lines);
  const double space = (lines[4] - lines[0]) / 4;
  // Well above the top line or under the bottom one: out of a lone voice's place.
  const int y = int(std::lround(up ? lines[0] - space : lines[4] + space));
  const int half = int(std::lround(space / 2));
  std::vector<RecognizedRest> fill;
  for (int value = kValueHalf; value <= kValueEighth + 3 && gap > 0; ++value) {
    const int plain = 768 >> (value - kValueWhole);
    for (int dots : {1, 0}) {
      const int ticks = dots ? plain + plain / 2 : plain;
      if (gap < ticks)
        continue;
      RecognizedRest r;
      r.value = value;
      r.dots = dots;
      r.box = MakeRect16(head.left, y - half, head.right, y + half);
      fill.push_back(r);
      gap -= ticks;
      break;
    }
  }
  if (gap != 0)
    return;
  rests.insert(rests.begin(), fill.begin(), fill.end());
  std::stable_sort(rests.begin(), rests.end(),
                   [](const RecognizedRest& a, const RecognizedRest& b) { return a.box.left < b.box.left; });
}

void TurnStemlessChordsAgainstRests(std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                                    const StaveGeometry& geo)
{
  for (RecognizedChord& c : chords) {
    if (c.value > kValueWhole)
      continue;
    for (const RecognizedRest& r : rests) {
      const RestVoice voice = VoiceOfRest(r, geo);
      if (voice != kRestVoiceAny && r.box.left < c.box.right && c.box.left < r.box.right) {
        c.up = voice == kRestVoiceLower;
        break;
      }
    }
  }
}

int InsertMeasureRests(ScoreBuffer* score, const std::vector<RecognizedRest>& rests,
                       const std::vector<RecognizedChord>& chords, const StaveGeometry& geo, bool twoVoices)
{
  // A rest in the middle given a voice with the measure's time stands on
  // the side of that voice's stems (slot 2: of the chords that share it).
  const bool thirdUp = std::any_of(chords.begin(), chords.end(),
                                   [](const RecognizedChord& c) { return c.voice == 2 && c.up; });
  std::vector<RestVoice> voices;
  for (const RecognizedRest& r : rests) {
    RestVoice voice = twoVoices ? VoiceOfRest(r, geo) : kRestVoiceAny;
    if (twoVoices && voice == kRestVoiceAny && r.voice >= 0)
      voice = r.voice == 0 || (r.voice == 2 && thirdUp) ? kRestVoiceUpper : kRestVoiceLower;
    voices.push_back(voice);
  }
  auto middle = [](const Rect16& b) { return (b.left + b.right) / 2; };
  // Over or under a chord of the other voice a rest joins its column: it
  // is put in where that chord was put in (at its stem).
  std::vector<int> columnXs(rests.size(), -1), bests(rests.size(), geo.space + 1);
  for (size_t i = 0; i < rests.size(); ++i) {
    const RestVoice voice = voices[i];
    if (voice == kRestVoiceAny)
      continue;
    const int x = middle(rests[i].box);
    for (const RecognizedChord& c : chords) {
      if (c.heads.empty() || (c.value > kValueWhole && c.up == (voice == kRestVoiceUpper)))
        continue;
      Rect16 heads = c.heads.front().box;
      for (const RecognizedHead& h : c.heads) UnionRect16(heads, heads, h.box);
      if (std::abs(middle(heads) - x) < bests[i]) {
        bests[i] = std::abs(middle(heads) - x);
        columnXs[i] = middle(c.stem);
      }
    }
  }
  // Over or under a nearer rest of the other voice it joins that rest's
  // column, where that rest was put in.
  std::vector<int> columns = columnXs;
  for (size_t i = 0; i < rests.size(); ++i) {
    if (voices[i] == kRestVoiceAny)
      continue;
    const int x = middle(rests[i].box);
    int best = bests[i];
    for (size_t j = 0; j < rests.size(); ++j)
      if (voices[j] != kRestVoiceAny && voices[j] != voices[i] && std::abs(middle(rests[j].box) - x) < best) {
        best = std::abs(middle(rests[j].box) - x);
        columns[i] = columnXs[j] >= 0 ? columnXs[j] : middle(rests[j].box);
      }
  }
  int written = 0;
  for (size_t i = 0; i < rests.size(); ++i) {
    const RecognizedRest& r = rests[i];
    const RestVoice voice = voices[i];
    if (voice == kRestVoiceAny) {
      written += InsertRecognizedRest(score, r, geo);
      continue;
    }
    const int slot = r.voice >= 0 ? r.voice : int(voice);
    written += InsertRecognizedRest(score, r, geo, uint8_t(slot | chord::kVoiceExplicit), columns[i]);
  }
  return written;
}

std::vector<ListedRest> ListScoreRests(ScoreBuffer* score)
{
  constexpr int kRow = 3;
  std::vector<ListedRest> out;
  if (SeekPart(score, kRow, 0) != kLevelPart)
    return out;
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page)
    for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys)
      for (int t = 0; SeekStaff(score, kRow, t) == kLevelStaff; ++t) {
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        if (!r)
          continue;
        const Rect16 staff = r.StaffRect();
        // A stem is a rest when no note record follows it.
        const uint8_t* stem = nullptr;
        auto flush = [&]() {
          if (stem && !(stem[ConstStemRecordView::kNoteValue] & 0x80)) {
            const Rect16 b = ConstRecordHeadView(stem).Rect();
            out.push_back(
                {page, staff, MakeRect16(b.left + staff.left, b.top, b.right + staff.left, b.bottom),
                 stem[ConstStemRecordView::kNoteValue] & 0x7f, stem[ConstStemRecordView::kDots] & 0x0f});
          }
          stem = nullptr;
        };
        for (int off = 0; off >= 0; off = r.Next(off)) {
          const int kind = r.KindAt(off);
          if (kind == kKindNote) {
            stem = nullptr;
            continue;
          }
          // Flag beams and ties stand between a stem and its notes.
          if (kind != kKindStem && kind != kKindVrte && kind != kKindBarl)
            continue;
          flush();
          if (kind == kKindStem)
            stem = r.AtKind(off, kKindStem, ConstStemRecordView::kSize);
        }
        flush();
      }
  return out;
}
