#include "recognition/notes/octave_lines.h"

#include <algorithm>
#include <cmath>

#include "recognition/notes/hairpins.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/multi_part_kinds.h"
#include "score/score_session_core.h"

namespace {

struct Dash {
  int x0 = 0, x1 = 0;  // [x0, x1)
  int y = 0;           // top row
  int thick = 0;
};

// Whether an "8" stands just left of x at the height of row y: a glyph of
// its own (no ink joins it to anything beyond a digit's box) of a digit's
// size, with a column that crosses it three times.
bool DigitEightBefore(const StaffBand& band, int x, int y, int s, const OctaveLineParams& p, Rect16& glyph)
{
  // Its right edge: the first column with ink left of the dash.
  int right = -1, seedY = 0;
  int from = x - 1;
  while (from > x - 3 && band.Black(from, y)) --from;  // the dash's own ragged end
  for (int c = from; c >= x - Px(p.digitGap, s) && right < 0; --c)
    for (int r = y - s / 2; r <= y + s / 2 && right < 0; ++r)
      if (band.Black(c, r)) {
        right = c;
        seedY = r;
      }
  if (right < 0)
    return false;
  const int maxWidth = Px(p.maxDigitWidth, s), maxHeight = Px(p.maxDigitHeight, s);
  const int bx0 = right - maxWidth, by0 = y - maxHeight, bw = maxWidth + 2, bh = 2 * maxHeight + 1;
  std::vector<uint8_t> mask(size_t(bw) * size_t(bh), 0);
  std::vector<std::pair<int, int>> stack{{right, seedY}};
  mask[size_t(seedY - by0) * size_t(bw) + size_t(right - bx0)] = 1;
  int left = right, top = seedY, bottom = seedY, rightmost = right;
  while (!stack.empty()) {
    const auto [cx, cy] = stack.back();
    stack.pop_back();
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = cx + dx, ny = cy + dy;
        if (!band.Black(nx, ny))
          continue;
        // Ink leaving the box: the glyph is joined to something larger.
        if (nx < bx0 || nx >= bx0 + bw || ny < by0 || ny >= by0 + bh)
          return false;
        uint8_t& m = mask[size_t(ny - by0) * size_t(bw) + size_t(nx - bx0)];
        if (m)
          continue;
        m = 1;
        left = std::min(left, nx);
        rightmost = std::max(rightmost, nx);
        top = std::min(top, ny);
        bottom = std::max(bottom, ny);
        stack.emplace_back(nx, ny);
      }
  }
  const int width = rightmost + 1 - left, height = bottom + 1 - top;
  if (width < Px(p.minDigitWidth, s) || width > maxWidth || height < Px(p.minDigitHeight, s) || height > maxHeight)
    return false;
  // Two loops: white regions of its box that its ink encloses (a 3 has a
  // column crossing ink three times too, but encloses nothing).
  const int w = width + 2, h = height + 2;
  std::vector<int> region(size_t(w) * size_t(h), 0);  // -1 ink, 0 unvisited, >0 region
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int px = left - 1 + c, py = top - 1 + r;
      const bool inside = px >= bx0 && px < bx0 + bw && py >= by0 && py < by0 + bh;
      if (inside && mask[size_t(py - by0) * size_t(bw) + size_t(px - bx0)])
        region[size_t(r) * size_t(w) + size_t(c)] = -1;
    }
  int regions = 0, holes = 0;
  std::vector<int> fill;
  for (size_t start = 0; start < region.size(); ++start) {
    if (region[start] != 0)
      continue;
    ++regions;
    region[start] = regions;
    fill.assign(1, int(start));
    int size = 0;
    while (!fill.empty()) {
      const int i = fill.back();
      fill.pop_back();
      ++size;
      const int r = i / w, c = i % w;
      const int next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
      for (const auto& n : next)
        if (n[0] >= 0 && n[0] < h && n[1] >= 0 && n[1] < w && region[size_t(n[0]) * size_t(w) + size_t(n[1])] == 0) {
          region[size_t(n[0]) * size_t(w) + size_t(n[1])] = regions;
          fill.push_back(n[0] * w + n[1]);
        }
    }
    // The first region holds the box's corner: the white around the glyph.
    holes += regions > 1 && size >= 2;
  }
  if (holes != 2)
    return false;
  glyph = MakeRect16(left, top, rightmost + 1, bottom + 1);
  return true;
}

// The hook at a line's end, on its last dash or on the run of ink that
// follows it at its height within a gap: +1 a stroke down from the line,
// -1 up, 0 none; x the hook's column.
int HookAt(const StaffBand& band, const Dash& last, int s, const OctaveLineParams& p, int& x)
{
  const int minHook = std::max(3, Px(p.minHook, s));
  const int y = last.y + last.thick / 2;
  int from = last.x1;
  while (band.Black(from, y) && from < last.x1 + 2) ++from;
  int to = last.x1 + 1;
  for (int c = from; c <= last.x1 + Px(p.maxGap, s); ++c)
    if (band.Black(c, y)) {
      to = c;
      while (band.Black(to + 1, y) && to < c + Px(p.maxDash, s)) ++to;
      break;
    }
  for (x = last.x1 - 3; x <= to + 1; ++x) {
    if (x > last.x1 + 1 && x < to - Px(p.maxDash, s))
      continue;
    int top = 0, bottom = 0;
    band.VerticalRun(x, y, top, bottom);
    if (bottom - (last.y + last.thick) >= minHook)
      return 1;
    if (top < bottom && last.y - top >= minHook)
      return -1;
  }
  x = last.x1;
  return 0;
}

}  // namespace

std::vector<FoundOctaveLine> FindOctaveLines(const StaffBand& band, const StaveGeometry& geo, int top, int bottom,
                                             const OctaveLineParams& p)
{
  std::vector<FoundOctaveLine> out;
  const int s = geo.space;
  top = std::max(top, band.Top() + 1);
  bottom = std::min(bottom, band.Bottom() - 1);
  if (bottom - top < 3 || s < 4)
    return out;
  const int minDash = std::max(2, Px(p.minDash, s)), maxDash = Px(p.maxDash, s);
  const int maxThick = std::max(2, Px(p.maxThickness, s));
  // Dashes: thin pieces of ink, each met once at its top row as its middle
  // column sees it; its length the widest of its rows, its rows above and
  // below white but for a dot or two of noise.
  std::vector<Dash> dashes;
  const int left = band.Left(), width = band.Right() - band.Left();
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = band.Row(y);
    for (int i = NextInkInRow(row, 0, width); i < width; i = NextInkInRow(row, i, width)) {
      int j = i;
      while (j < width && row[j]) ++j;
      const int mid = left + (i + j) / 2, run = j - i;
      i = j;
      if (run > maxDash)
        continue;
      int runTop = 0, runBottom = 0;
      band.VerticalRun(mid, y, runTop, runBottom);
      const int thick = runBottom - runTop;
      if (runTop != y || thick > maxThick)
        continue;
      int x0 = mid, x1 = mid + 1;
      for (int r = y; r < runBottom; ++r) {
        int a = mid, b = mid + 1;
        while (band.Black(a - 1, r) && mid - a <= maxDash) --a;
        while (band.Black(b, r) && b - mid <= maxDash) ++b;
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
      }
      const int length = x1 - x0;
      if (length < minDash || length > maxDash || 2 * length < 3 * thick)
        continue;
      const int noise = 1 + length / 6;
      if (band.RowCount(x0, x1, y - 1) > noise || band.RowCount(x0, x1, runBottom) > noise)
        continue;
      dashes.push_back({x0, x1, y, thick});
    }
  }
  if (dashes.empty())
    return out;
  std::sort(dashes.begin(), dashes.end(), [](const Dash& a, const Dash& b) { return a.x0 < b.x0; });
  const int maxGap = Px(p.maxGap, s);
  std::vector<bool> used(dashes.size(), false);
  std::vector<size_t> chain;
  for (size_t i = 0; i < dashes.size(); ++i) {
    if (used[i])
      continue;
    chain.assign(1, i);
    for (size_t cur = i;;) {
      size_t next = dashes.size();
      for (size_t k = cur + 1; k < dashes.size() && dashes[k].x0 <= dashes[cur].x1 + maxGap; ++k)
        if (!used[k] && dashes[k].x0 > dashes[cur].x1 && std::abs(dashes[k].y - dashes[cur].y) <= 2 &&
            (next == dashes.size() || dashes[k].x0 < dashes[next].x0))
          next = k;
      if (next == dashes.size())
        break;
      chain.push_back(next);
      cur = next;
    }
    const Dash &first = dashes[chain.front()], &last = dashes[chain.back()];
    // A short line over one or two notes has a dash or two before its
    // hook; a longer one needs no hook (it runs on to the next system).
    const bool longLine = chain.size() >= size_t(p.minDashes) && last.x1 - first.x0 >= Px(p.minLength, s);
    for (size_t k : chain) used[k] = true;
    Rect16 digit{};
    if (!DigitEightBefore(band, first.x0, first.y + first.thick / 2, s, p, digit))
      continue;
    int end = last.x1;
    const int hook = HookAt(band, last, s, p, end);
    if (hook == 0 && (!longLine || last.x1 < geo.stave->xRight - Px(p.openEnd, s)))
      continue;
    FoundOctaveLine line;
    line.hook = hook;
    // The line runs on the side of the "8" away from the notes: from its
    // upper half over them, along its foot under them.
    const bool up = hook != 0 ? hook > 0 : first.y - digit.top < (digit.bottom - digit.top) * 2 / 3;
    line.value = up ? kOctaveLineUp : kOctaveLineDown;
    line.box = MakeRect16(std::max(band.Left(), digit.left - s / 4), first.y - s, end + 1, last.y + s);
    out.push_back(line);
  }
  return out;
}

StaveOctaveLines FindStaveOctaveLines(const StaffBand& band, const StaveGeometry& geo, int system, int staff,
                                      const OctaveLineParams& p)
{
  StaveOctaveLines out;
  out.system = system;
  out.staff = staff;
  out.left = geo.stave->xLeft;
  out.space = geo.space;
  double lines[5];
  geo.LinesAt((band.Left() + band.Right()) / 2, lines);
  const int s = geo.space;
  out.above = FindOctaveLines(band, geo, band.Top(), int(lines[0]) - s / 2, p);
  out.below = FindOctaveLines(band, geo, int(lines[4]) + s / 2 + 1, band.Bottom(), p);
  return out;
}

namespace {

// Whether the staves hold a line of the value opening the given staff of
// the given system: the rest of a line cut by the break before it.
bool OpensStaff(const std::vector<StaveOctaveLines>& staves, int system, int staff, int value)
{
  for (const StaveOctaveLines& st : staves) {
    if (st.system != system || st.staff != staff)
      continue;
    const std::vector<FoundOctaveLine>& own = value == kOctaveLineUp ? st.above : st.below;
    for (const FoundOctaveLine& l : own)
      if (l.value == value && l.box.left < st.left + 12 * st.space)
        return true;
  }
  return false;
}

}  // namespace

int InsertOctaveLines(ScoreSessionCore& context, const std::vector<StaveOctaveLines>& staves)
{
  ScoreBuffer* score = context.m_pScore;
  FoundBoxTable found;
  int inserted = 0;
  for (size_t i = 0; i < staves.size(); ++i) {
    const StaveOctaveLines& st = staves[i];
    const StaveOctaveLines* over = i > 0 ? &staves[i - 1] : nullptr;
    const StaveOctaveLines* under = i + 1 < staves.size() ? &staves[i + 1] : nullptr;
    for (int side = 0; side < 2; ++side) {
      const bool above = side == 0;
      for (FoundOctaveLine l : above ? st.above : st.below) {
        // A line cut by the system's end goes on where the next system
        // opens with one: on the staff it belongs to, of its direction.
        if (l.hook == 0) {
          const StaveOctaveLines* other = above ? over : under;
          const int ownValue = above ? kOctaveLineUp : kOctaveLineDown;
          const int otherValue = above ? kOctaveLineDown : kOctaveLineUp;
          const bool own = OpensStaff(staves, st.system + 1, st.staff, ownValue);
          const bool theirs = other && OpensStaff(staves, other->system + 1, other->staff, otherValue);
          if (own != theirs)
            l.value = own ? ownValue : otherValue;
        }
        // A line up belongs to the staff under it, one down to the staff
        // over it.
        if (above != (l.value == kOctaveLineUp) || found.Holds(l.box))
          continue;
        CloseSystem(score, 0);
        if (SeekSystem(score, 0, st.system) != kLevelSystem || SeekStaff(score, 0, st.staff) != kLevelStaff)
          continue;
        RECT rect{l.box.left, l.box.top, l.box.right, l.box.bottom};
        CSpanGroup group(&context, 0);
        const int offset = group.Create(kv::FourCC("all8"), l.value, &rect);
        if (offset < 0)
          continue;
        SolveMeasureAt(score, 0, offset);
        found.Add(l.box);
        ++inserted;
      }
    }
  }
  return inserted;
}
