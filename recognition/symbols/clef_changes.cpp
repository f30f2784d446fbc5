#include "recognition/symbols/clef_changes.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "notation/engine_callbacks.h"
#include "recognition/page/rle_page.h"
#include "recognition/page/staves.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/profiles.h"
#include "recognition/symbols/time_digits.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/signatures.h"
#include "score/store_blocks.h"

namespace {

using namespace symbolprofiles;

// Entries a..b inclusive of a profile indexed from 0.
int MeanOf(const Profile& p, int a, int b)
{
  if (a >= b)
    return 0;
  int sum = 0;
  for (int i = a; i <= b; ++i) sum += p.At(p.first + i);
  return sum / (b - a + 1);
}
int MinOf(const Profile& p, int a, int b, int* at = nullptr)
{
  int best = a;
  for (int i = a; i <= b; ++i)
    if (p.At(p.first + i) < p.At(p.first + best))
      best = i;
  if (at)
    *at = best;
  return p.At(p.first + best);
}
int MaxOf(const Profile& p, int a, int b)
{
  int m = 0;
  for (int i = a; i <= b; ++i) m = std::max(m, p.At(p.first + i));
  return m;
}

// The space rows of a box: t[i], b[i] for the spaces 1..4, relative to its top.
struct SpaceRows {
  int t[5], b[5];
};

SpaceRows SpacesOf(const StaveRecord& stave, const Rect16& c, int u)
{
  const Lines l = LinesAt(stave, c.left), r = LinesAt(stave, c.right - 1);
  SpaceRows s{};
  for (int i = 1; i <= 4; ++i) {
    const int above = (l.y[i - 1] + r.y[i - 1]) / 2, below = (l.y[i] + r.y[i]) / 2;
    s.t[i] = std::max<int>(c.top, above + u) - c.top;
    s.b[i] = std::min<int>(c.bottom - 1, below - u) - c.top;
  }
  return s;
}

bool TestColumns(const Profile& p, int S, int n, int peak, int first, int last, int u)
{
  if (!(1.5 * n <= S && S <= 3.0 * n && peak >= (3 * S) / 8))
    return false;
  const int e = DivRound(n, 5);
  if (first + e > last - 2 * e)
    return false;
  int pos = 0;
  const int mn = MinOf(p, first + e, last - 2 * e, &pos);
  const int m1 = MaxOf(p, first, pos), m2 = MaxOf(p, pos, last);
  // The right part stands taller than the left, and the left over the dip;
  // the blur of a scan thickens a bass clef's bulge and fills a treble
  // clef's dip.
  if (!(m1 < m2 && m2 - m1 >= std::max(u, DivRound(S, 16))))
    return false;
  return m1 - mn >= std::max(3, DivRound(S, 16) - 1);
}

// True when a stroke joins two bands: every entry between them holds ink
// beyond the lines', at most a quarter of S apart. Thinned ink splits a
// clef's thin strokes below the band threshold.
bool Bridged(const Profile& p, int prevLast, int from, int S, int u)
{
  if (from - prevLast > S / 4)
    return false;
  for (int i = prevLast + 1; i < from; ++i)
    if (p.At(p.first + i) <= p.min + u)
      return false;
  return true;
}

bool TestBassShape(PageContext& ctx, const Rect16& c, Profile& rows, const SpaceRows& sp, int u,
                   std::span<int16_t> work)
{
  const int h = c.bottom - c.top, w = c.right - c.left;
  auto at = [&](int r) -> int16_t& { return rows.v[r]; };
  auto lower = [&](int from, int to, int cap) {
    for (int r = std::max(from, 0); r <= std::min(to, h - 1); ++r) at(r) = int16_t(std::min<int>(at(r), cap));
  };
  lower(1, sp.t[1] - 1, rows.At(c.top + sp.t[1]));
  for (int i = 1; i <= 3; ++i) lower(sp.b[i] + 1, sp.t[i + 1] - 1, rows.At(c.top + sp.t[i + 1]));
  lower(sp.b[4] + 1, h - 1, rows.At(c.top + sp.b[4]));
  const int hh = h / 2;
  int top = c.top, bottom = c.bottom;
  for (int r = hh - 1; r >= 0; --r)
    if (at(r) < 2) {
      top = c.top + r + 1;
      break;
    }
  for (int r = hh + 1; r <= h - 2; ++r)
    if (at(r) < 2) {
      bottom = c.top + r - 1;
      break;
    }
  const int a = top - c.top, b = bottom - c.top;
  if (!(a <= (h + 2) / 4 && bottom - top >= hh))
    return false;
  const int mid = (a + b) / 2;
  if (!(a + u < mid && mid < b - u))
    return false;
  const int q = (b - a + 2) / 4;
  const int m1 = MeanOf(rows, a, mid - 1), m2 = MeanOf(rows, mid, b - 1);
  if (m1 < (5 * m2 + 2) / 4)
    return false;
  const int m3 = MeanOf(rows, a, a + q);
  if (m3 < (w + 2) / 4 || m3 <= m2)
    return false;
  const int m4 = MeanOf(rows, b - q, b - 1);
  if (m4 >= m1)
    return false;
  const int m5 = MeanOf(rows, mid, mid + q), m6 = MeanOf(rows, mid - q, mid);
  if (m6 < m5 || m4 >= (3 * m5) / 2)
    return false;
  // Open left side.
  int r = std::min(sp.b[1], (mid + a) / 2);
  while (r >= std::max(a + u, sp.t[1])) {
    int x = c.left + 1, end = x;
    if (GetRunAt(ctx, x, end, c.top + r) == 0 || end < c.left + w / 3)
      break;
    --r;
  }
  if (r < a + u)
    return false;
  // Edges of the lower part.
  const int xr = c.right - (w + 4) / 8;
  int up = 0, down = 0, broken = 0, prevL = 0, prevR = 0;
  bool firstRow = true;
  for (int j = b - 3; j >= mid; --j) {
    const int y = c.top + j;
    int x = c.left, end = x;
    const int L = GetRunAt(ctx, x, end, y) == 1 ? end : c.left;
    x = xr - 1;
    int e2 = x;
    const int R = GetRunAt(ctx, x, e2, y) == 1 ? x : xr - 1;
    if (!firstRow) {
      up += (L > prevL) + (R > prevR);
      down += (L < prevL) + (R < prevR);
    }
    firstRow = false;
    prevL = L;
    prevR = R;
    if (L > c.left && L < xr - 1 && R < xr - 1) {
      int px = std::max((L + R) / 2 - 2, L + 1), pe = px;
      const bool black = GetRunAt(ctx, px, pe, y) == 0;
      if (R > L + w / 2 || !(black && px <= L && pe >= R))
        ++broken;
    }
  }
  if (broken > 2)
    return false;
  if (!(up > (3 * down) / 2 && up > (b - mid) / 4 && down <= (b - mid) / 4))
    return false;
  const Profile body = Cols(ctx, c.left, top, c.right - w / 3, bottom, work);
  if (body.n == 0 || body.max >= (9 * (bottom - top)) / 10)
    return false;
  const int w2 = body.n;
  int lo1 = 1 << 30, lo2 = 1 << 30;
  for (int i = w2 / 3; i <= (2 * w2) / 3 - 1; ++i) {
    const int v = body.At(body.first + i);
    if (v < lo1) {
      lo2 = lo1;
      lo1 = v;
    } else if (v < lo2) {
      lo2 = v;
    }
  }
  if (lo2 == (1 << 30))
    lo2 = lo1;
  return lo2 >= (3 * (sp.t[2] - sp.b[1]) + 2) / 4;
}

// True when a column of the box, its first eighth aside (a stem just
// before a clef), holds an upright stroke over 5/8 of the box's height: a
// stem, which the slanting curve of a bass clef never makes.
bool HasUprightStroke(PageContext& ctx, const Rect16& c)
{
  const int h = c.bottom - c.top, w = c.right - c.left;
  for (int x = c.left + std::max(2, w / 8); x < c.right; ++x) {
    int run = 0;
    for (int y = c.top; y < c.bottom; ++y) {
      int from = x, end = x;
      run = GetRunAt(ctx, from, end, y) == 0 ? run + 1 : 0;
      if (8 * run > 5 * h)
        return true;
    }
  }
  return false;
}

// True when the box holds a solid blob two thirds of a space wide and three
// fifths of a space tall: a filled note head (or a beam), which no clef has.
// Stems up and down from one head, with a flag each, otherwise pass for a
// small treble clef. The staff lines' rows, and the row each side of them,
// are no part of the blob's height: on a scan the blur fills the corners
// where a clef's curves cross a thickened line.
bool HoldsFilledHead(PageContext& ctx, const StaveRecord& stave, const Rect16& c, int S, std::span<int16_t> work)
{
  const int space = S / 4, tall = std::max(2, (3 * space) / 5), wide = std::max(3, (2 * space) / 3);
  const Lines l = LinesAt(stave, (c.left + c.right) / 2);
  const std::span<int16_t> sum = Area(work, 0), part = Area(work, 1), lineRows = Area(work, 2);
  // A line's rows: its core, and the rows beside it inked over three
  // quarters of the box (a scan's thickened line).
  const int half = std::max(1, stave.lineInk / 5) / 2, w = c.right - c.left;
  const Profile rows = Rows(ctx, c.left, c.top, c.right, c.bottom, part);
  std::fill(lineRows.begin(), lineRows.end(), int16_t(0));
  for (const int ly : l.y) {
    auto mark = [&](int y) {
      if (y >= rows.first && y < rows.End() && size_t(y - rows.first) < lineRows.size())
        lineRows[size_t(y - rows.first)] = 1;
    };
    for (int y = ly - half - 1; y <= ly + half + 1; ++y) mark(y);
    for (int y = ly - half - 2; y >= ly - 3 * half - 2 && 4 * rows.At(y) >= 3 * w; --y) mark(y);
    for (int y = ly + half + 2; y <= ly + 3 * half + 2 && 4 * rows.At(y) >= 3 * w; ++y) mark(y);
  }
  auto onLine = [&](int y) {
    return y >= rows.first && y < rows.End() && size_t(y - rows.first) < lineRows.size() &&
           lineRows[size_t(y - rows.first)] != 0;
  };
  for (int y = c.top; y < c.bottom; ++y) {
    if (onLine(y))
      continue;
    // tall rows off the lines from y on, in runs of adjacent rows.
    int taken = 0, x = 0;
    std::fill(sum.begin(), sum.end(), int16_t(0));
    for (int r = y; r < c.bottom && taken < tall;) {
      if (onLine(r)) {
        ++r;
        continue;
      }
      int end = r;
      while (end < c.bottom && !onLine(end) && taken + (end - r) < tall) ++end;
      const Profile p = Cols(ctx, c.left, r, c.right, end, part);
      for (int i = 0; i < p.n && size_t(i) < sum.size(); ++i) sum[size_t(i)] = int16_t(sum[size_t(i)] + p.v[i]);
      x = std::max(x, p.n);
      taken += end - r;
      r = end;
    }
    if (taken < tall)
      break;
    int run = 0;
    for (int i = 0; i < x; ++i) {
      run = sum[size_t(i)] >= tall ? run + 1 : 0;
      if (run >= wide)
        return true;
    }
  }
  return false;
}

// True when a column of the box holds an upright black run, followed past
// the box too, of at least `length` rows: a stem. The spine of a clef
// slants, and no one column holds that much of it.
bool HoldsStem(PageContext& ctx, const Rect16& c, int length)
{
  for (int x = c.left; x < c.right; ++x)
    for (int y = c.top; y < c.bottom;) {
      int top = y, bottom = y + 1;
      const bool black = GetVerticalRunExtent(ctx, x, top, bottom) == 0;
      if (black && bottom - top >= length)
        return true;
      y = std::max(bottom, y + 1);
    }
  return false;
}

}  // namespace

void ExtendBassClefBox(PageContext& ctx, const StaveRecord& stave, Rect16& c, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, c.right);
  const int H = l.y[4] - l.y[0];
  const Profile p = Cols(ctx, c.right, l.y[0], c.right + (H + 2) / 4, l.y[2], work);
  if (p.n == 0)
    return;
  auto falling = [&](int x) { return p.At(x - 1) > p.At(x) && p.At(x - 1) > p.At(x + 1); };
  int x = c.right + 1;
  while (x < p.End() && falling(x)) ++x;
  ++x;
  while (x < p.End() && !falling(x)) ++x;
  ++x;
  while (x < p.End() && falling(x)) ++x;
  if (x < p.End())
    c.right = int16_t(x);
}

namespace {

// The line of a small F clef: the one between its two dots, found in a
// column right of the body that crosses two short runs a space apart off
// the staff lines. 2 on the second line from the top, 14 on the middle
// line, 15 on the top line; 0 when no column shows the dots.
int FClefKindByDots(PageContext& ctx, const StaveRecord& stave, const Rect16& c)
{
  const Lines l = LinesAt(stave, c.right - 1);
  const int H = l.y[4] - l.y[0], space = H / 4;
  const int line = std::max(1, stave.lineInk / 5);
  auto onLine = [&](int mid, int length) {
    if (length > line + 2)
      return false;
    return std::any_of(std::begin(l.y), std::end(l.y), [&](int y) { return std::abs(mid - y) <= line / 2 + 1; });
  };
  for (int x = c.right - 1; x >= (c.left + c.right) / 2; --x) {
    int centres[2] = {0, 0}, starts[2] = {0, 0}, n = 0;
    bool other = false;
    for (int y = l.y[0] - space; y < l.y[4] && !other;) {
      int top = y, bottom = y + 1;
      if (GetVerticalRunExtent(ctx, x, top, bottom) == 0) {
        const int mid = (top + bottom) / 2, length = bottom - top;
        // A dot is as wide as it is tall; the side of a flat's bowl, or
        // any other curve, is a thin stroke across its middle row.
        int start = x, end = x;
        GetRunAt(ctx, start, end, mid);
        const int width = end - start;
        if (!onLine(mid, length)) {
          if (length < 2 || 3 * length > 2 * space || n == 2 || 2 * width < length || width > 2 * length + 1) {
            other = true;
          } else {
            starts[n] = start;
            centres[n++] = mid;
          }
        }
      }
      y = std::max(bottom, y + 1);
    }
    if (other || n != 2 || std::abs(centres[1] - centres[0] - space) > space / 3 ||
        std::abs(starts[1] - starts[0]) > space / 4)
      continue;
    const int mid = (centres[0] + centres[1]) / 2;
    static constexpr int kKindOnLine[3] = {kClefSubBass, kClefBass, kClefBaritoneF};
    for (int i = 0; i < 3; ++i)
      if (std::abs(mid - l.y[i]) <= space / 4)
        return kKindOnLine[i];
    return kClefNone;
  }
  return kClefNone;
}

// The clef kind of a candidate the treble (k 1) or bass (k 2) test took on
// the stave moved by shift, its box made the clef's: the line its dots
// straddle for an F clef, an 8 under or over a G clef. On a moved stave
// only the clef of that line counts (a G clef a line lower, an F clef a
// line lower or higher). 0 when it is no clef.
int ChangeKind(PageContext& ctx, const StaveRecord& stave, const StaveRecord& moved, Rect16& c, int k, int shift,
               std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, (c.left + c.right) / 2);
  const int H = l.y[4] - l.y[0], u = ctx.U();
  if (k == 2) {
    ExtendBassClefBox(ctx, moved, c, work);
    const int kind = FClefKindByDots(ctx, stave, c);
    if (shift == 0)
      return kind == kClefNone ? kClefBass : kind;
    return kind == (shift > 0 ? kClefBaritoneF : kClefSubBass) ? kind : kClefNone;
  }
  if (k != 1)
    return kClefNone;
  if (shift != 0)
    return shift > 0 ? kClefFrenchViolin : kClefNone;
  // A small clef's plain tail and head end about a quarter of the staff
  // beyond it, with an 8 about half the staff; a full-size clef's (the
  // stave's own clef when the region takes it in) reach further unbroken.
  const int lineHalf = std::max(1, stave.lineInk / 10 + 1);
  auto unbroken = [&](int from, int to) {
    const Profile p = Rows(ctx, c.left, std::min(from, to), c.right, std::max(from, to), Area(work, 0));
    const int step = from < to ? 1 : -1;
    int y = from < to ? p.first : p.End() - 1;
    while (y >= p.first && y < p.End() && p.At(y) > 0) y += step;
    return std::abs(y - (from < to ? p.first : p.End() - 1));
  };
  const int small = (3 * H) / 8, fullSize = (5 * H) / 16;
  // An 8 may touch the tail or the head, not both.
  const bool full = unbroken(l.y[4] + lineHalf, l.y[4] + H / 2) > fullSize &&
                    unbroken(l.y[0] - lineHalf, l.y[0] - H / 2) > fullSize;
  if (HasOctaveBelow(ctx, c, l.y[4], H, u, full ? H / 2 : small, work))
    return kClefTrebleOctaveDown;
  return HasOctaveAbove(ctx, c, l.y[0], H, u, full ? H / 2 + H / 16 : small, work) ? kClefTrebleOctaveUp
                                                                                   : kClefTreble;
}

// A C clef change starting at column x of the band's profile p: a thick
// stroke, a thinner one just right of it, both shorter than the staff and
// centred on a line, then the two curls. Its kind (3 mezzo-soprano, 4 alto,
// 5 tenor) with its box, or 0.
int TestCClefChange(PageContext& ctx, const StaveRecord& stave, const Profile& p, int x, int S, int u, Rect16& box,
                    std::span<int16_t> work)
{
  const int tall = (5 * S) / 8;
  auto runEnd = [&](int from) {
    while (from < p.End() && p.At(from) >= tall) ++from;
    return from;
  };
  const int aEnd = runEnd(x), wA = aEnd - x;
  if (wA <= u || wA > 3 * u)
    return 0;
  int b = aEnd;
  while (b < p.End() && b - aEnd <= 2 * u && p.At(b) < tall) ++b;
  const int bEnd = runEnd(b), wB = bEnd - b;
  if (b - aEnd > 2 * u || wB < 1 || wB >= wA)
    return 0;
  // The curls: two humps of ink, with the thin middle between them.
  const int zEnd = std::min(p.End(), bEnd + (3 * S) / 8), zMid = (bEnd + zEnd) / 2;
  int h1 = 0, h2 = 0, last = bEnd;
  for (int c = bEnd; c < zEnd; ++c) {
    (c < zMid ? h1 : h2) = std::max(c < zMid ? h1 : h2, p.At(c));
    if (p.At(c) > p.min + u)
      last = c + 1;
  }
  int dip = 1 << 30;
  for (int c = bEnd + (zEnd - bEnd) / 4; c < zEnd - (zEnd - bEnd) / 4; ++c) dip = std::min(dip, p.At(c));
  if (std::min(h1, h2) < S / 3 || 3 * dip > 2 * std::min(h1, h2))
    return 0;
  // The thick stroke's rows: centred on a line, shorter than the staff for
  // a small change clef, up to a third longer for one drawn full size.
  const Lines l = LinesAt(stave, x);
  const int H = l.y[4] - l.y[0];
  const ProfileRun run = LongestInkedRun(Rows(ctx, x, l.y[0] - H / 2, aEnd, l.y[4] + H / 2, work));
  const int top = run.first, bottom = run.end;
  if (bottom - top < H / 2 || bottom - top > H + H / 3)
    return 0;
  // A hump near the strokes' whole height is a stem. A full-size clef's
  // curls (or a variant's hooks and dots) may reach most of its height.
  const bool fullSize = bottom - top >= H - H / 8;
  if (std::max(h1, h2) >= (fullSize ? bottom - top - 2 * u : tall + (S - tall) / 2))
    return 0;
  // The thin stroke spans the thick one's rows; a stem beside a stack of
  // heads runs on past them.
  const ProfileRun thin = LongestInkedRun(Rows(ctx, b, l.y[0] - H / 2, bEnd, l.y[4] + H / 2, work));
  if (std::abs(thin.first - top) > H / 8 || std::abs(thin.end - bottom) > H / 8)
    return 0;
  const int cy = (top + bottom) / 2;
  static constexpr int kKindOnLine[5] = {kClefBaritoneC, kClefTenor, kClefAlto, kClefMezzoSoprano, kClefSoprano};
  for (int i = 0; i <= 4; ++i)
    if (std::abs(cy - l.y[i]) <= (H + 8) / 16) {
      box = MakeRect16(x, top, last, bottom);
      return kKindOnLine[i];
    }
  return 0;
}

// A square C clef, small or full size, whose thick bar starts at column x.
int SquareCClefAt(PageContext& ctx, const StaveRecord& stave, int x, Rect16& box, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, x);
  const int H = l.y[4] - l.y[0];
  return TestSquareCClef(ctx, stave, x, x + 1, H / 2, H + H / 8, box, work);
}

// Row of line i at x, the lines drawn straight from the region's left end
// (l) to its right end (r).
int LineY(const Lines& l, const Lines& r, const Rect16& region, int i, int x)
{
  const int w = std::max(1, region.right - region.left);
  return l.y[i] + ((r.y[i] - l.y[i]) * (x - region.left) + w / 2) / w;
}

// The column profile of the region between the stave's top and bottom
// lines, the rows following the lines every few columns: on a turned page a
// band of fixed rows cuts a clef's top or bottom off at one end.
Profile StaffCols(PageContext& ctx, const Lines& l, const Lines& r, const Rect16& region, std::span<int16_t> work)
{
  Profile p;
  const int left = std::max<int>(region.left, 0), right = std::min<int>(region.right, ctx.PageW());
  p.first = left;
  p.v = work.data();
  if (right <= left || size_t(right - left) > work.size())
    return p;
  const int step = std::max(4, (l.y[4] - l.y[0]) / 8);
  int64_t sum = 0;
  p.min = 1 << 30;
  for (int x = left; x < right; x += step) {
    const int end = std::min(right, x + step);
    const int mid = (x + end) / 2;
    const Profile part =
        Cols(ctx, x, LineY(l, r, region, 0, mid), end, LineY(l, r, region, 4, mid), work.subspan(size_t(x - left)));
    if (part.n != end - x)
      std::fill(work.begin() + (x - left), work.begin() + (end - left), int16_t(0));
    for (int i = x - left; i < end - left; ++i) {
      p.min = std::min<int>(p.min, work[size_t(i)]);
      p.max = std::max<int>(p.max, work[size_t(i)]);
      sum += work[size_t(i)];
    }
  }
  p.n = right - left;
  p.mean = int(sum / p.n);
  return p;
}

// Writes a clef change into the staff open at row 0, laid out as a typed
// one at the left of the ink found; found gets the ink's box when it was
// written, or when there is no score (a search only). The note stages keep
// off that box: the typed clef's is narrower than the ink.
void WriteClefChange(ScoreBuffer* score, const Rect16& c, int code, std::vector<FoundClefChange>* found)
{
  int idx = 1;
  if (score) {
    if (GetCursorLevel(score, 0) != kLevelStaff)
      return;
    const Rect16 staff = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
    idx = SetObjectValueAtX(score, 0, c.left - staff.left, code);
    if (idx >= 0) {
      ScoreSessionCore session(nullptr, score);
      EngineCallbackRelayoutClef(session, idx, c.left - staff.left, 0);
    }
  }
  if (idx > 0 && found)
    found->push_back({c, code});
}

}  // namespace

int ClassifyClefChange(PageContext& ctx, const StaveRecord& stave, Rect16& c, std::span<int16_t> work)
{
  const int u = ctx.U(), w = c.right - c.left;
  Profile rows = Rows(ctx, c.left, c.top, c.right, c.bottom, Area(work, 0));
  if (rows.n == 0)
    return 0;
  const SpaceRows sp = SpacesOf(stave, c, u);
  // The bass test lowers the staff-line rows of its copy of the profile.
  std::span<int16_t> second = Area(work, 1);
  std::copy_n(rows.v, rows.n, second.data());
  Profile copy = rows;
  copy.v = second.data();
  if (TestBassShape(ctx, c, copy, sp, u, Area(work, 2)) && !HasUprightStroke(ctx, c))
    return 2;
  if (!(MinOf(rows, sp.t[4], sp.b[4]) > (3 * u) / 4 && MaxOf(rows, sp.t[3], sp.b[3]) >= DivRound(2 * w, 3)))
    return 0;
  const bool treble = std::min(MinOf(rows, sp.t[1], sp.b[1]), MinOf(rows, sp.t[2], sp.b[2])) >= DivRound(w, 6) &&
                      std::max(MaxOf(rows, sp.t[1], sp.b[1]), MaxOf(rows, sp.t[2], sp.b[2])) < DivRound(3 * w, 5);
  const Lines l = LinesAt(stave, c.left);
  // Hollow heads stacked in a third beside their stem (a half-note chord
  // standing alone after the key) pass the row tests too: the stem, taller
  // than seven eighths of the staff, tells them apart.
  const int H = l.y[4] - l.y[0];
  return treble && !HoldsFilledHead(ctx, stave, c, H, Area(work, 2)) && !HoldsStem(ctx, c, (7 * H) / 8) ? 1 : 0;
}

bool NextClefChangeCandidate(const Profile& p, int S, int u, ClefChangeScan& scan, int& first, int& last)
{
  const int W = p.n;
  const int thr = std::max(DivRound(S, 4), (3 * p.min) / 2);
  while (scan.cursor < W) {
    // The next band of entries above thr.
    int from = scan.cursor;
    while (from < W && p.At(p.first + from) <= thr) ++from;
    if (from >= W)
      break;
    int end = from, peak = 0;
    while (end < W && p.At(p.first + end) > thr) peak = std::max(peak, int(p.At(p.first + end++)));
    const int bandLast = end - 1;
    auto tryBand = [&](int f, int e) {
      const int n = e - f + 1;
      if (!((5 * S) / 16 <= n && n <= (11 * S) / 16))
        return false;
      return TestColumns(p, S, n, peak, f, e, u);
    };
    // A band that fails alone is tried merged with the run of close bands
    // before it, the nearest first (a stem just before a clef must not
    // spoil it).
    if (scan.prevLast < 0 || (from - scan.prevLast > S / 8 + 1 && !Bridged(p, scan.prevLast, from, S, u)))
      scan.chain.clear();
    int candFirst = -1;
    if (tryBand(from, bandLast)) {
      candFirst = from;
    } else {
      for (auto it = scan.chain.rbegin(); it != scan.chain.rend() && candFirst < 0; ++it)
        if (tryBand(*it, bandLast))
          candFirst = *it;
    }
    scan.chain.push_back(from);
    scan.prevLast = bandLast;
    scan.cursor = std::max(scan.cursor, bandLast + 1);
    if (candFirst >= 0) {
      first = candFirst;
      last = bandLast;
      return true;
    }
  }
  return false;
}

int RecognizeClefChanges(PageContext& ctx, const StaveRecord& stave, const Rect16& region, ScoreBuffer* score,
                         std::span<int16_t> work, std::vector<FoundClefChange>* found)
{
  const int u = ctx.U();
  const Lines l = LinesAt(stave, region.left), r = LinesAt(stave, region.right);
  const int S = ((l.y[4] - l.y[0]) + (r.y[4] - r.y[0]) + u + 1) / 2;
  const Rect16 band = MakeRect16(region.left, l.y[0], region.right, r.y[4]);
  // The region's profile stays in the first third; the classifier works in
  // the other two.
  const std::span<int16_t> keep = Area(work, 0);
  const std::span<int16_t> rest = work.subspan(keep.size());
  std::vector<std::pair<int, int>> written;
  int last = 0;
  // G and F clefs on their usual lines are found on the stave; a G clef a
  // line lower, or an F clef a line lower or higher, on the stave moved
  // by a space that way, where it stands as the usual clef does.
  const int space = (S + 2) / 4;
  for (const int shift : {0, space, -space}) {
    const StaveRecord moved = shift == 0 ? stave : MovedStave(stave, shift);
    const Lines ml = LinesAt(moved, region.left), mr = LinesAt(moved, region.right);
    const Profile p = StaffCols(ctx, ml, mr, region, keep);
    if (p.n == 0)
      return 0;
    ClefChangeScan scan;
    int candFirst = 0, bandLast = 0;
    while (NextClefChangeCandidate(p, S, u, scan, candFirst, bandLast)) {
      // The box spans the staff at its own columns: on a turned page the
      // region's ends lie higher or lower than the candidate.
      const int x0 = band.left + candFirst, x1 = band.left + bandLast + 1;
      if (std::any_of(written.begin(), written.end(), [&](const auto& w) { return x0 < w.second && x1 > w.first; }))
        continue;
      Rect16 c = MakeRect16(x0, std::min(LineY(ml, mr, region, 0, x0), LineY(ml, mr, region, 0, x1)), x1,
                            std::max(LineY(ml, mr, region, 4, x0), LineY(ml, mr, region, 4, x1)));
      const int k = ClassifyClefChange(ctx, moved, c, rest);
      if (shift == 0)
        last = k;
      const int kind = ChangeKind(ctx, stave, moved, c, k, shift, rest);
      if (kind != kClefNone) {
        WriteClefChange(score, c, kClefChangeFlag | kind, found);
        written.emplace_back(c.left, c.right);
      }
      scan.chain.clear();
      scan.prevLast = -1;
    }
  }
  // C clef changes: a thick stroke where the profile rises tall.
  const int H = l.y[4] - l.y[0];
  const Profile pc = Cols(ctx, band.left, band.top, band.right, band.bottom, keep);
  std::vector<std::pair<int, int>> cClefs;
  for (int x = pc.first; x < pc.End(); ++x) {
    if (pc.At(x) < (5 * S) / 8 || (x > pc.first && pc.At(x - 1) >= (5 * S) / 8))
      continue;
    Rect16 c{};
    int kind = TestCClefChange(ctx, stave, pc, x, S, u, c, rest);
    if (kind == kClefSoprano || kind == kClefBaritoneC)
      continue;
    if (kind == 0)
      kind = SquareCClefAt(ctx, stave, x, c, rest);
    if (kind == 0)
      continue;
    WriteClefChange(score, c, kClefChangeFlag | kind, found);
    cClefs.emplace_back(c.left, c.right);
    x = c.right;
  }
  // A C clef on the bottom or the top line reaches half a staff beyond it:
  // its strokes stand tall only in a band moved that way.
  for (const int shift : {H / 2, -H / 2}) {
    const Profile q = Cols(ctx, band.left, band.top + shift, band.right, band.bottom + shift, Area(rest, 2));
    for (int x = q.first; x < q.End(); ++x) {
      if (q.At(x) < (5 * S) / 8 || (x > q.first && q.At(x - 1) >= (5 * S) / 8))
        continue;
      if (std::any_of(cClefs.begin(), cClefs.end(), [x](const auto& r) { return x >= r.first && x < r.second; }))
        continue;
      Rect16 c{};
      int kind = TestCClefChange(ctx, stave, q, x, S, u, c, rest);
      // Half the staff out of the band: the stroke must still be most of
      // a clef's height, which a stem with ledger lines is not.
      if (kind != (shift > 0 ? kClefSoprano : kClefBaritoneC) || c.bottom - c.top < (5 * H) / 8)
        kind = SquareCClefAt(ctx, stave, x, c, rest);
      if (kind == 0)
        continue;
      WriteClefChange(score, c, kClefChangeFlag | kind, found);
      cClefs.emplace_back(c.left, c.right);
      x = c.right;
    }
  }
  return last;
}
