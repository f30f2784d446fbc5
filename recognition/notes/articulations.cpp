#include "recognition/notes/articulations.h"

#include <algorithm>
#include <cmath>

namespace {

// Ink of one band of rows in the window's columns, staff and ledger lines
// (rows black across the window) left out.
struct Blob {
  int left = 0, right = 0;  // columns [left, right)
  int top = 0, bottom = 0;  // rows [top, bottom)
  int ink = 0;
  bool touchesSide = false;  // ink in the window's first or last column
};

bool FullRow(const StaffBand& band, int x0, int x1, int y)
{
  return band.Count(x0, y, x1, y + 1) * 10 >= (x1 - x0) * 9;
}

bool EmptyRow(const StaffBand& band, int x0, int x1, int y)
{
  return band.Count(x0, y, x1, y + 1) == 0 || FullRow(band, x0, x1, y);
}

// Whether row y holds ink other than a line: not empty, not a full row.
bool InkRow(const StaffBand& band, int x0, int x1, int y)
{
  return !EmptyRow(band, x0, x1, y);
}

// The first band of ink rows met walking from row `from` away from the chord
// (step +1 down, -1 up) within `reach` rows, skipping ink that touches the
// chord's edge. A staff or ledger line with ink on both sides belongs to the
// band (a dot on a line). Empty (bottom == top) when none.
Blob NextBlob(const StaffBand& band, int x0, int x1, int from, int step, int reach)
{
  Blob b;
  int y = from, n = 0;
  // Ink continuing the chord (its head, stem or beam) is the chord's own.
  while (n < reach && InkRow(band, x0, x1, y)) y += step, ++n;
  while (n < reach && !InkRow(band, x0, x1, y)) y += step, ++n;
  if (n >= reach)
    return b;
  const int first = y;
  int last = y;
  for (;;) {
    while (n < reach && InkRow(band, x0, x1, y)) last = y, y += step, ++n;
    // Through a line to more ink right beyond it.
    int through = 0;
    while (through < 4 && n + through < reach && FullRow(band, x0, x1, y + through * step)) ++through;
    if (through == 0 || through == 4 || n + through >= reach || !InkRow(band, x0, x1, y + through * step))
      break;
    y += through * step;
    n += through;
  }
  if (n >= reach)
    return b;  // runs on past the search: not a small mark
  b.top = std::min(first, last);
  b.bottom = std::max(first, last) + 1;
  b.left = x1;
  b.right = x0;
  int lineRows = 0;
  for (int row = b.top; row < b.bottom; ++row) {
    if (FullRow(band, x0, x1, row)) {
      ++lineRows;
      continue;
    }
    for (int x = x0; x < x1; ++x)
      if (band.Black(x, row)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x + 1);
        ++b.ink;
      }
  }
  b.ink += lineRows * std::max(0, b.right - b.left);
  b.touchesSide = b.left <= x0 || b.right >= x1;
  return b;
}

// NextBlob past stray dots: ink a fifth of a space across at most, which the
// stray-pixel filter keeps where it touches a line.
Blob NextMark(const StaffBand& band, int x0, int x1, int from, int step, int reach, int space)
{
  const int small = std::max(2, space / 5);
  for (int y = from, tries = 0; tries < 4; ++tries) {
    const Blob b = NextBlob(band, x0, x1, y, step, reach - std::abs(y - from));
    if (b.bottom == b.top || b.right - b.left >= small || b.bottom - b.top >= small)
      return b;
    y = step > 0 ? b.bottom : b.top - 1;
  }
  return {};
}

bool IsDot(const Blob& b, int space)
{
  const int w = b.right - b.left, h = b.bottom - b.top;
  const int lo = std::max(2, space / 5), hi = space - (space + 2) / 4;
  return !b.touchesSide && w >= lo && w <= hi && h >= lo && h <= hi && std::abs(w - h) <= space / 4 + 1 &&
         b.ink * 10 >= w * h * 6;
}

bool IsDash(const Blob& b, int space, int headWidth)
{
  const int w = b.right - b.left, h = b.bottom - b.top;
  return !b.touchesSide && w >= (headWidth + 1) / 2 && w <= 2 * headWidth && h >= std::max(2, (space + 4) / 8) &&
         h <= (space + 1) / 2 && b.ink * 4 >= w * h * 3;
}

// Whether the band beyond the search for a chord's marks (from `from`, the
// chord's edge past any staccato, a space and a half to a space and three
// quarters away) holds no ink but staff and ledger lines and a staccato dot:
// a dash with ink just beyond it is a piece of a longer mark (a hairpin's
// end, a word, a bracket).
bool ClearBeyond(const StaffBand& band, int x0, int x1, int from, int step, int space)
{
  const int reach = space + (space + 1) / 2, rows = space + (space + 2) / 4;
  int y = from + step * reach;
  for (int n = 0; n < rows; ++n, y += step) {
    if (!InkRow(band, x0, x1, y))
      continue;
    // The mark met may begin before the band.
    int start = y;
    while (InkRow(band, x0, x1, start - step)) start -= step;
    const Blob b = NextBlob(band, x0, x1, start - step, step, rows - n + space + std::abs(y - start));
    if (b.bottom == b.top || !IsDot(b, space))
      return false;
    const int past = step > 0 ? b.bottom : b.top - 1;
    n += std::abs(past - y) - 1;
    y = past - step;
  }
  return true;
}

// A fermata's arc: ink beside and over (or under) a dot, about two spaces
// wide and up to two spaces tall, centred on the dot, clear of
// anything else around it.
bool IsFermataArc(const StaffBand& band, const Blob& dot, int space, bool above)
{
  const int cx = (dot.left + dot.right) / 2;
  const int x0 = cx - 2 * space, x1 = cx + 2 * space;
  const int y0 = above ? dot.top - 2 * space : dot.top - space / 4;
  const int y1 = above ? dot.bottom + space / 4 : dot.bottom + 2 * space;
  int left = x1, right = x0, top = y1, bottom = y0;
  for (int y = y0; y < y1; ++y) {
    if (FullRow(band, x0, x1, y))
      continue;  // a staff line under the arc's ends
    for (int x = x0; x < x1; ++x) {
      const bool inDot = x >= dot.left - 1 && x <= dot.right && y >= dot.top - 1 && y <= dot.bottom;
      if (inDot || !band.Black(x, y))
        continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  const int w = right - left, h = bottom - top;
  if (w < 3 * space / 2 || w > 3 * space || h < space / 3 || h > 2 * space || left <= x0 || right >= x1 ||
      top <= y0 || bottom >= y1 || std::abs((left + right) / 2 - cx) > space / 3)
    return false;
  // The arc's crown lies beyond the dot, and no column of it is empty.
  if (above ? top >= dot.top : bottom <= dot.bottom)
    return false;
  for (int x = left; x < right; ++x)
    if (band.Count(x, top, x + 1, bottom) == 0)
      return false;
  return true;
}

}  // namespace

ChordMarks FindChordMarks(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& chord)
{
  ChordMarks marks;
  if (chord.heads.empty())
    return marks;
  const int sp = geo.space;
  // The columns of the heads, with a margin a dot's width cannot fill.
  int hx0 = chord.heads.front().box.left, hx1 = chord.heads.front().box.right;
  for (const RecognizedHead& h : chord.heads) {
    hx0 = std::min<int>(hx0, h.box.left);
    hx1 = std::max<int>(hx1, h.box.right);
  }
  const int headWidth = hx1 - hx0;
  const int x0 = hx0 - sp / 2, x1 = hx1 + sp / 2;
  const int reach = sp + (sp + 1) / 2;
  // A staccato and a tenuto may stand together, either nearer the chord:
  // after the first mark the next one beyond it is looked for as well.
  for (const bool below : {true, false}) {
    const int step = below ? 1 : -1;
    const int edge = below ? chord.box.bottom : chord.box.top - 1;
    int from = edge, past = edge;  // past: the edge moved beyond a staccato
    for (int k = 0; k < 2; ++k) {
      const Blob b = NextMark(band, x0, x1, from, step, reach, sp);
      if (b.bottom == b.top)
        break;
      const int beyond = below ? b.bottom : b.top - 1;
      // A fermata's dot is no staccato.
      if (!(marks.articulation & kStaccatoAbove) && IsDot(b, sp) && !IsFermataArc(band, b, sp, !below)) {
        marks.articulation |= below ? kStaccatoBelow : kStaccatoAbove;
        past = beyond;
      } else if (!(marks.articulation & kDashAbove) && IsDash(b, sp, headWidth) &&
                 ClearBeyond(band, x0, x1, past, step, sp)) {
        marks.articulation |= below ? kDashBelow : kDashAbove;
      } else {
        break;
      }
      from = beyond;
    }
    if (marks.articulation)
      break;
  }
  // A fermata stands over the staff (or under it, turned), beyond any other
  // mark: its dot is looked for up to five spaces beyond the chord.
  for (const bool above : {true, false}) {
    const int from = above ? chord.box.top - 1 : chord.box.bottom;
    int y = from;
    for (int tries = 0; tries < 3; ++tries) {
      // Only the head's columns: the arc's ends come down beside the dot.
      const Blob b = NextMark(band, hx0, hx1, y, above ? -1 : 1, 5 * sp - std::abs(y - from), sp);
      if (b.bottom == b.top)
        break;
      if (IsDot(b, sp) && IsFermataArc(band, b, sp, above)) {
        marks.fermata = above ? kFermataAbove : kFermataBelow;
        return marks;
      }
      y = above ? b.top - 1 : b.bottom;
    }
  }
  return marks;
}
