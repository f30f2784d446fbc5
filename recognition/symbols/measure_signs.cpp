#include "recognition/symbols/measure_signs.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/page/staves.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/profiles.h"
#include "recognition/symbols/time_signatures.h"

namespace {

using namespace symbolprofiles;

struct Stroke {
  int left = 0, right = 0;  // columns [left, right)
  int top = 0, bottom = 0;  // rows [top, bottom)
};

// Narrow vertical strokes of columns [x0, x1) over rows [top, bottom): runs
// of columns carrying more ink than the staff lines and a third of the staff
// height, at most maxWidth wide; each spans its longest run of inked rows.
std::vector<Stroke> StrokesBetween(PageContext& ctx, const StaveRecord& stave, int x0, int x1, int top, int bottom,
                                   int maxWidth, std::span<int16_t> work)
{
  std::vector<Stroke> strokes;
  const Profile cols = Cols(ctx, x0, top, x1, bottom, Area(work, 0));
  const int h = stave.samples[0].y[4] - stave.samples[0].y[0];
  const int need = stave.lineInk + h / 3;
  for (int x = cols.first; x < cols.End();) {
    if (cols.At(x) < need) {
      ++x;
      continue;
    }
    const int left = x;
    while (x < cols.End() && cols.At(x) >= need) ++x;
    const int width = x - left;
    if (width > 2 * maxWidth)
      continue;
    // Two strokes that touch (tightly set naturals at low resolutions) make
    // one run up to twice as wide: each half is measured on its own.
    const int halves = width > maxWidth ? 2 : 1;
    for (int i = 0; i < halves; ++i) {
      Stroke s;
      s.left = left + i * width / halves;
      s.right = left + (i + 1) * width / halves;
      const ProfileRun run = LongestInkedRun(Rows(ctx, s.left, top, s.right, bottom, Area(work, 1)));
      s.top = run.first;
      s.bottom = run.end;
      // Strokes across the whole staff are barlines.
      if (run.Length() > 0 && run.Length() < h - h / 8)
        strokes.push_back(s);
    }
  }
  return strokes;
}

// The staff position (126 .. 138) nearest y at x; distance out.
int NearestPosition(const StaveRecord& stave, int x, int y, int& distance)
{
  int best = 0;
  distance = 1 << 30;
  for (int p = 138; p >= 126; --p) {
    const int d = std::abs(StaffPositionY(stave, p, x) - y);
    if (d < distance) {
      distance = d;
      best = p;
    }
  }
  return best;
}

// A natural made of strokes a (left, rising above) and b (right, reaching
// below); its position, or 0 when the pair is not one.
int NaturalPosition(const StaveRecord& stave, int u, const Stroke& a, const Stroke& b)
{
  const int x = a.left;
  const Lines l = LinesAt(stave, x);
  const int h = l.y[4] - l.y[0];
  const bool meets = (a.top >= b.top && a.top < b.bottom) || (a.bottom > b.top && a.bottom <= b.bottom);
  if (!meets || b.left - a.right >= h / 4)
    return 0;
  const int d = a.bottom - b.top;
  if (d <= h / 8 || d >= h / 2 + u)
    return 0;
  if (b.top - a.top < u || b.bottom - a.bottom < u)
    return 0;
  const int yc = (a.bottom + b.top) / 2;
  if (yc < l.y[0] - h - (h + 4) / 8 || yc > l.y[4] + h + (h + 4) / 8)
    return 0;
  int distance = 0;
  const int position = NearestPosition(stave, x, yc, distance);
  return distance < (h + 4) / 8 ? position : 0;
}

// The stroke re-measured around row y: its run of inked rows through y,
// within [top, bottom). Tightly set naturals share a column run, so a
// stroke's longest run may belong to its neighbour.
Stroke Through(PageContext& ctx, const Stroke& s, int y, int top, int bottom, std::span<int16_t> work)
{
  Stroke out = s;
  const Profile rows = Rows(ctx, s.left, top, s.right, bottom, Area(work, 1));
  if (rows.At(y) == 0)
    return Stroke{};
  int a = y, b = y;
  while (a > rows.first && rows.At(a - 1) > 0) --a;
  while (b < rows.End() && rows.At(b) > 0) ++b;
  out.top = a;
  out.bottom = b;
  return out;
}

// Whether ink other than the staff lines stands in columns [x0, x1), or in
// the half space right of the last accidental: a key signature stands in
// space after its barline, while a note's accidental meets its head, and
// stems and beams that look like sharps run on.
bool Crowded(PageContext& ctx, const StaveRecord& stave, int x0, int x1, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, x0);
  const int space = (l.y[4] - l.y[0] + 2) / 4;
  const Profile cols = Cols(ctx, x0, l.y[0] - 2 * space, x1, l.y[4] + 2 * space, Area(work, 1));
  return cols.n > 0 && cols.max > stave.lineInk + ctx.U();
}

// The boxes of a key's accidentals span their stems: a sharp's bars reach
// up to a quarter space past them on either side. A lone accidental is
// held to its box: a rest or a note's stem beside one could pass for it.
int Overhang(const StaveRecord& stave, int count)
{
  return count >= 2 ? (stave.samples[0].y[4] - stave.samples[0].y[0] + 8) / 16 : 0;
}

bool CrowdedAfter(PageContext& ctx, const StaveRecord& stave, const Rect16& last, int count, std::span<int16_t> work)
{
  const int space = (stave.samples[0].y[4] - stave.samples[0].y[0] + 2) / 4;
  const int from = last.right + 1 + Overhang(stave, count);
  return Crowded(ctx, stave, from, from + std::max(2, space / 2), work);
}

// The column after a start-repeat's dots standing right of column x: two
// small blobs in the spaces either side of the middle line, inside the
// first space and a half after x. x when there are none.
int AfterRepeatDots(PageContext& ctx, const StaveRecord& stave, int x, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, x);
  const int space = (l.y[4] - l.y[0] + 2) / 4;
  const Profile cols = Cols(ctx, x + 1, l.y[0] - space, x + 1 + (3 * space) / 2, l.y[4] + space, Area(work, 1));
  int left = cols.first;
  while (left < cols.End() && cols.At(left) <= stave.lineInk + ctx.U()) ++left;
  int right = left;
  while (right < cols.End() && cols.At(right) > stave.lineInk) ++right;
  if (left >= cols.End() || right >= cols.End() || 3 * (right - left) > 2 * space)
    return x;
  // Each dot: one run of inked rows, off the lines, about half a space tall.
  for (int y : {(l.y[1] + l.y[2]) / 2, (l.y[2] + l.y[3]) / 2}) {
    const Profile rows = Rows(ctx, left, y - space / 2, right, y + space / 2 + 1, Area(work, 2));
    const ProfileRun run = LongestInkedRun(rows);
    if (rows.At(y) == 0 || 4 * run.Length() < space || run.Length() >= space)
      return x;
  }
  // Nothing else beside them: the spaces over and under the dots are clear.
  for (int y : {l.y[0] - space / 2, l.y[4] + space / 2}) {
    const Profile rows = Rows(ctx, left, y - space / 4, right, y + space / 4 + 1, Area(work, 2));
    if (rows.n > 0 && rows.max > 0)
      return x;
  }
  return right;
}

bool CrowdedBefore(PageContext& ctx, const StaveRecord& stave, int x, const Rect16& first, int count,
                   std::span<int16_t> work)
{
  const int from = std::max(x + ctx.U(), AfterRepeatDots(ctx, stave, x, work));
  return Crowded(ctx, stave, from, first.left - 1 - Overhang(stave, count), work);
}

// Whether a note or a rest of the measure stands between the barline whose
// right edge is x and the naturals' box: ink past the barline's strokes (a
// double barline's second one) before the box.
bool NotesBeforeNaturals(PageContext& ctx, const StaveRecord& stave, int x, const Rect16& naturals, int count,
                         std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, x);
  const int height = l.y[4] - l.y[0];
  const int space = (height + 2) / 4;
  const Profile cols = Cols(ctx, x + 1, l.y[0], x + 1 + space, l.y[4] + 1, Area(work, 1));
  int from = x;
  for (int c = cols.first; c < cols.End(); ++c)
    if (cols.At(c) >= height - 1)
      from = c;
  return CrowdedBefore(ctx, stave, from, naturals, count, work);
}

// A natural of a note stands close before its head; cancelling naturals
// keep a gap before what follows. Whether note-head ink (a column a good
// part of a space taller than the staff lines) starts within half a space
// right of the box.
bool HeadRightAfter(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, box.right);
  const int space = (l.y[4] - l.y[0] + 2) / 4;
  const Profile cols = Cols(ctx, box.right + 1, l.y[0] - space, box.right + 1 + std::max(2, space / 2),
                            l.y[4] + space, Area(work, 1));
  int heavy = 0;
  for (int x = cols.first; x < cols.End(); ++x)
    if (cols.At(x) >= stave.lineInk + space * 2 / 3)
      ++heavy;
  return heavy >= std::max(2, space / 5);
}

int KeyCountOf(int key)
{
  return key > 0 ? key & 0xff : 0;
}

}  // namespace

int RecognizeCancellingNaturals(PageContext& ctx, const StaveRecord& stave, int clefKind, int previousKey,
                                Rect16& box, std::span<int16_t> work)
{
  const int n = KeyCountOf(previousKey);
  if (n == 0)
    return 0;
  const uint8_t* table = KeySignaturePositions(clefKind, (previousKey & kKeySharps) != 0);
  if (!table)
    return 0;
  const int u = ctx.U();
  const Lines l = LinesAt(stave, box.right);
  const int h = l.y[4] - l.y[0];
  const int reach = 2 * (l.y[4] - l.y[1]);
  const std::vector<Stroke> strokes =
      StrokesBetween(ctx, stave, box.right, box.right + reach + n * h, l.y[0] - h, l.y[4] + h, u + (u + 1) / 2,
                     work);
  if (strokes.size() < 2 || strokes[0].left - box.right > reach)
    return 0;
  const int first = NaturalPosition(stave, u, strokes[0], strokes[1]);
  const uint8_t* at = std::find(table, table + n, first);
  if (first == 0 || at == table + n)
    return 0;
  int count = 1;
  Rect16 found = MakeRect16(strokes[0].left, strokes[0].top, strokes[1].right, strokes[1].bottom);
  // Each later natural: a pair of strokes after the last one's first
  // stroke, measured around the rows its position puts it at.
  size_t last = 0;
  for (const uint8_t* want = at + 1; want < table + n; ++want) {
    bool matched = false;
    for (size_t k = last + 1; k + 1 < strokes.size() && !matched; ++k) {
      if (strokes[k].left - found.right >= h / 2)
        break;
      const int y = StaffPositionY(stave, *want, strokes[k].left);
      const int top = y - (3 * h) / 4, bottom = y + (3 * h) / 4;
      const Stroke a = Through(ctx, strokes[k], y - h / 8, top, bottom, work);
      const Stroke b = Through(ctx, strokes[k + 1], y + h / 8, top, bottom, work);
      if (a.right == 0 || b.right == 0 || NaturalPosition(stave, u, a, b) != *want)
        continue;
      matched = true;
      last = k;
      ++count;
      found.right = int16_t(std::max<int>(found.right, b.right));
      found.top = int16_t(std::min<int>(found.top, a.top));
      found.bottom = int16_t(std::max<int>(found.bottom, b.bottom));
    }
    if (!matched)
      break;
  }
  if (2 * count <= n)
    return 0;
  box = found;
  return n;
}

int PastRepeatDots(PageContext& ctx, const StaveRecord& stave, int x, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, x);
  const int space = (l.y[4] - l.y[0]) / 4;
  if (space < 4)
    return x;
  const int inset = std::max(1, space / 5), right = x + 2 * space;
  auto inSpace = [&](int k, int area) {
    return Cols(ctx, x, l.y[k] + inset, right, l.y[k + 1] - inset + 1, Area(work, area));
  };
  const Profile upper = inSpace(1, 0), lower = inSpace(2, 1);
  auto any = [](const Profile& p, int c) { return p.At(c) > 0; };
  int first = x;
  while (first < x + space && !(any(upper, first) && any(lower, first))) ++first;
  if (first >= x + space)
    return x;
  int end = first;
  while (end < right && (any(upper, end) || any(lower, end))) ++end;
  if (end - first > space * 3 / 4 || end >= right)
    return x;
  for (int k : {0, 3}) {
    const Profile outer = inSpace(k, 2);
    for (int c = first; c < end; ++c)
      if (any(outer, c))
        return x;
  }
  return end;
}

int MeasureStartSigns::End() const
{
  int end = slot[0].right;
  for (const Rect16& r : slot) end = std::max<int>(end, r.right);
  return end;
}

bool RecognizeMeasureStartSigns(PageContext& ctx, const StaveRecord& stave, int x, int clefKind, int previousKey,
                                MeasureStartSigns& signs, std::span<int16_t> work, int limit)
{
  const int u = ctx.U();
  const Lines l = LinesAt(stave, x);
  signs = MeasureStartSigns{};
  signs.slot[0] = MakeRect16(x, l.y[0], x, l.y[4]);
  Rect16 naturals = signs.slot[0];
  int f = RecognizeCancellingNaturals(ctx, stave, clefKind, previousKey, naturals, work);
  // Naturals past a note or a rest of the measure are a note's own.
  if (f != 0 && NotesBeforeNaturals(ctx, stave, x, naturals, f, work)) {
    f = 0;
    naturals = signs.slot[0];
  }
  // The flat test looks a unit left of where it is told to start: without
  // naturals that would be the barline's last stroke.
  Rect16 after = signs.slot[0];
  after.right = int16_t(x + u);
  if (f != 0) {
    signs.slot[0] = naturals;
    signs.slot[0].right = int16_t(naturals.right + u);
    after = signs.slot[0];
  }
  AccidentalBoxes boxes{};
  int g = RecognizeKeySignature(ctx, stave, clefKind, after, false, boxes, work);
  if (KeyCountOf(g) > 0 && boxes[0].left >= limit)
    g = 0;
  const int count = KeyCountOf(g);
  const int previousCount = KeyCountOf(previousKey);
  const bool sameKind = previousCount == 0 || (g & (kKeySharps | kKeyFlats)) == (previousKey & (kKeySharps | kKeyFlats));
  // Naturals with nothing after them but a note close by are that note's.
  const bool cancels = f != 0 && (g != 0 || !HeadRightAfter(ctx, stave, naturals, work));
  const bool accepted = cancels || (g != 0 && sameKind && count > previousCount &&
                                    !CrowdedAfter(ctx, stave, boxes[size_t(count - 1)], count, work) &&
                                    !CrowdedBefore(ctx, stave, x, boxes[0], count, work));
  if (accepted) {
    signs.key = g != 0 ? g : -f;
    for (int i = 0; i < count; ++i) signs.slot[size_t(i + 1)] = boxes[size_t(i)];
  }
  const Rect16 keyEnd = accepted && count > 0 ? signs.slot[size_t(count)] : signs.slot[0];
  Rect16 time = keyEnd;
  signs.time = RecognizeTimeSignature(ctx, stave, time, work);
  // A new meter stands close after the barline or the key change; ink
  // further on is the measure's first notes (a stem with its beam and head
  // reads like a 1 over a 4).
  const int staffHeight = l.y[4] - l.y[0];
  if (signs.time <= 0 || time.left >= limit || time.left - keyEnd.right > staffHeight / 2)
    signs.time = 0;
  signs.slot[8] = signs.time != 0 ? time : keyEnd;
  return accepted || signs.time != 0;
}
