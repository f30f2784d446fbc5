#include "recognition/symbols/time_signatures.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "recognition/page/staves.h"
#include "recognition/symbols/profiles.h"
#include "recognition/symbols/time_digits.h"

namespace {

using namespace symbolprofiles;

int FirstAbove(const Profile& p, int x, int t)
{
  while (x < p.End() && p.At(x) <= t) ++x;
  return x;
}

int FirstAtLeast(const Profile& p, int x, int t)
{
  while (x < p.End() && p.At(x) < t) ++x;
  return x;
}

// The end of the run from x of columns holding at least t, t rising to
// ink - ink/4 of each column passed.
int RisingRunEnd(const Profile& p, int x, int& t)
{
  while (x < p.End() && p.At(x) >= t) {
    t = std::max(t, p.At(x) - p.At(x) / 4);
    ++x;
  }
  return x;
}

// A band of rows around y, half-height r, over [left, right).
Profile RowBand(PageContext& ctx, int left, int right, int y, int r, std::span<int16_t> work)
{
  return Rows(ctx, left, y - r, right, y + r, work);
}

bool HasEmptyRow(const Profile& p)
{
  if (p.n == 0)
    return true;
  for (int i = 0; i < p.n; ++i)
    if (p.v[i] == 0)
      return true;
  return false;
}

// The most empty entries of the profile in a row (all of them for an empty
// band).
int LongestEmptyRun(const Profile& p)
{
  if (p.n == 0)
    return 1 << 16;
  int longest = 0;
  for (int i = 0, run = 0; i < p.n; ++i) {
    run = p.v[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

struct Geometry {
  int H, U, W, c8, c16, q4;
};

// The rows [top, bottom] of the ink run through row y in columns
// [left, right).
std::pair<int, int> InkRunThrough(PageContext& ctx, const Geometry& g, const Lines& l, int left, int right,
                                  int y, std::span<int16_t> work)
{
  const Profile rows = Rows(ctx, left, l.y[0] - g.H / 2, std::max(right, left + 1), l.y[4] + g.H / 2, work);
  int top = y, bottom = y;
  if (rows.At(y) == 0)
    return {y, y - 1};
  while (rows.At(top - 1) > 0) --top;
  while (rows.At(bottom + 1) > 0) ++bottom;
  return {top, bottom};
}

// The cut-time sign is a C from the second line to the fourth with a stroke
// through its middle that stands out of it by about half a space on both
// sides. An accidental after a barline passes the profile tests too: a
// sharp's or a natural's first stroke reaches past the lines the C keeps
// to, and a natural's second stroke stands out on one side only.
bool CutShape(PageContext& ctx, const Geometry& g, const Lines& l, int edgeLeft, int edgeRight,
              int strokeLeft, int strokeRight, std::span<int16_t> work)
{
  const int space = (l.y[4] - l.y[0] + 2) / 4;
  const auto [edgeTop, edgeBottom] =
      InkRunThrough(ctx, g, l, edgeLeft, edgeRight, (l.y[1] + l.y[3]) / 2, Area(work, 1));
  if (edgeBottom - edgeTop < space || 4 * (l.y[1] - edgeTop) > space || 4 * (edgeBottom - l.y[3]) > space)
    return false;
  if (strokeRight <= strokeLeft)
    return false;
  const auto [top, bottom] = InkRunThrough(ctx, g, l, strokeLeft, strokeRight, l.y[2], Area(work, 1));
  const int above = l.y[1] - top, below = bottom - l.y[3];
  auto standsOut = [&](int by) { return 5 * by >= space && 5 * by <= 6 * space; };
  return standsOut(above) && standsOut(below) && 2 * std::abs(above - below) <= space;
}

// Stage 1: the cut-time symbol (a C crossed by a vertical stroke).
int CutTime(PageContext& ctx, const Geometry& g, const Lines& l, const Profile& p1,
            int x1, int x1e, std::span<int16_t> work)
{
  int a = p1.first;
  for (int x = p1.first; x < p1.End(); ++x)
    if (p1.At(x) > p1.At(a))
      a = x;
  int t = p1.max / 2;
  int aL = a;
  while (aL >= p1.first && p1.At(aL) >= t) {
    t = std::max(t, p1.At(aL) - p1.At(aL) / 4);
    --aL;
  }
  t = p1.max / 2;
  const int aR = RisingRunEnd(p1, a, t);
  if (!(aL > x1e && aR - aL < 2 * g.U))
    return 0;
  int b = aR + g.U / 2;
  while (b < p1.End() && p1.At(b) < g.H / 4) ++b;
  int tb = g.H / 4;
  const int bL = b, bR = RisingRunEnd(p1, b, tb);
  if (bR <= bL)
    return 0;
  const Profile upper = RowBand(ctx, x1, bR, (l.y[0] + l.y[1] + 1) / 2, g.c16, Area(work, 1));
  const Profile lower = RowBand(ctx, x1, bR, (l.y[3] + l.y[4] + 1) / 2, g.c16, Area(work, 2));
  const int lim = g.U + (g.U + 1) / 2;
  if (!(upper.min < lim && lower.min < lim && upper.mean < lim && lower.mean < lim))
    return 0;
  // The lines where the symbol stands: on a tilted page the stave's first
  // sample lies a space or more away from them.
  const Profile mid = Rows(ctx, bL, l.y[1], bR, l.y[3], Area(work, 1));
  if (!HasEmptyRow(mid))
    return 0;
  return CutShape(ctx, g, l, x1, x1e, aL + 1, aR, work) ? kTimeCut : 0;
}

// Stage 2: the common-time symbol (a C).
int CommonTime(PageContext& ctx, const Geometry& g, const Lines& l, const Profile& p0, int x1, int x1e,
               int t2, std::span<int16_t> work)
{
  int t = t2;
  int c = x1e + g.U / 2;
  while (c < p0.End() && p0.At(c) <= t) {
    t = std::min(t, std::max(2 * p0.At(c), 1));
    ++c;
  }
  int cE = c;
  while (cE < p0.End() && p0.At(cE) > t) ++cE;
  if (!(x1e > x1 && cE > c && c - x1e > 0 && c - x1e <= (g.H + 2) / 4 && cE - x1 <= (g.H + 1) / 2))
    return 0;
  const int left = x1 - g.U, right = cE + g.U;
  for (int y : {(l.y[0] + l.y[1] + 1) / 2, (l.y[3] + l.y[4] + 1) / 2}) {
    const Profile outside = RowBand(ctx, left, right, y, g.c16, Area(work, 1));
    if (!(outside.min == 0 && outside.mean < g.U))
      return 0;
  }
  for (int y : {(l.y[1] + l.y[2] + 1) / 2, (l.y[2] + l.y[3] + 1) / 2}) {
    const Profile inside = RowBand(ctx, left, right, y, g.c16, Area(work, 1));
    if (!(inside.min > g.U && inside.mean > g.U))
      return 0;
  }
  const int y23 = (l.y[1] + l.y[2] + 1) / 2, y34 = (l.y[2] + l.y[3] + 1) / 2;
  const Profile edgeCols = Cols(ctx, x1 - g.U, y23 - g.c16, x1 + 2 * g.U, y23 + g.c16, Area(work, 1));
  const Profile edgeRows = RowBand(ctx, x1 - 2 * g.U, x1 + 3 * g.U, y34, g.c16, Area(work, 2));
  if (!(edgeCols.max > g.c16 && edgeRows.max > g.c16))
    return 0;
  const Profile open = Rows(ctx, cE - 2 * g.U, l.y[1], cE + g.U, l.y[3], Area(work, 1));
  if (HasEmptyRow(open))
    return kTimeCommon;
  const Profile up = RowBand(ctx, cE - 2 * g.U, cE + g.U, y23, g.c16, Area(work, 1));
  const Profile down = RowBand(ctx, cE - 2 * g.U, cE + g.U, y34, g.c16, Area(work, 2));
  return down.max < up.max && down.mean < up.mean ? kTimeCommon : 0;
}

// A common-time sign stands between the second and the fourth line with the
// spaces over and under it clear. An accidental with its note (a natural
// after a barline or a key) reaches half a space into them with its
// strokes: no time signature.
bool CommonTimeStandsAlone(PageContext& ctx, const StaveRecord& stave, const Rect16& box,
                           std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, box.left);
  const int space = (l.y[4] - l.y[0] + 2) / 4;
  auto reached = [&](int top, int bottom) {
    if (bottom - top < 2)
      return false;
    const Profile cols = Cols(ctx, box.left, top, box.right, bottom, Area(work, 1));
    return cols.n > 0 && 3 * cols.max >= 2 * (bottom - top);
  };
  return !reached(l.y[1] - space / 2, l.y[1] - space / 5) &&
         !reached(l.y[3] + space / 5 + 1, l.y[3] + space / 2 + 1);
}

struct ColumnRun {
  int left = 0, right = 0;
};

ColumnRun NextRun(const Profile& p, int from, int t)
{
  ColumnRun r;
  r.left = FirstAbove(p, from, t);
  r.right = r.left;
  while (r.right < p.End() && p.At(r.right) > t) ++r.right;
  return r;
}

// The columns a meter's digits are looked for in, right of the sign
// before them; false when the page ends first.
bool MeterWindow(const Geometry& g, const Rect16& saved, int& wl, int& wr)
{
  wl = saved.right + 2 * g.U;
  wr = std::min(saved.right + 2 * g.H, g.W - g.U);
  return wr > wl;
}

// Stage 3: a stacked pair of digits.
int Digits(PageContext& ctx, const StaveRecord& stave, const Geometry& g, const Rect16& saved, Rect16& box,
           std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, saved.left);
  int wl = 0, wr = 0;
  if (!MeterWindow(g, saved, wl, wr))
    return 0;
  const Profile pu = Cols(ctx, wl, l.y[0], wr, l.y[2], Area(work, 0));
  const Profile pl = Cols(ctx, wl, l.y[2], wr, l.y[4], Area(work, 1));
  if (pu.n == 0 || pl.n == 0)
    return 0;
  ColumnRun up = NextRun(pu, pu.first, g.H / 4), low = NextRun(pl, pl.first, g.H / 4);
  Rect16 digit{};
  for (;;) {
    if (up.left >= wr || low.left >= wr || up.right >= wr || low.right >= wr)
      return 0;
    bool ok = false;
    if (std::abs(low.left - up.left) < g.H / 4) {
      const int mid = (up.left + low.left) / 2;
      const Profile d = Cols(ctx, std::max(wl, mid - g.H / 4), l.y[0], mid + g.H / 2, l.y[4], Area(work, 2));
      const int thr = std::max(d.min + d.min / 2, (d.mean + d.min) / 2);
      int dL = mid, dR = mid;
      while (dL > d.first && d.At(dL) > thr) --dL;
      while (dR < d.End() && d.At(dR) > thr) ++dR;
      if (dR - dL < g.H / 4) {
        // The digits' other half: the next run above thr at least H/8
        // wide; narrower runs in the gap are stray dots of the thin middle
        // strokes and are passed over.
        const int gapEnd = std::min(dR + 3 * g.U, d.End());
        int x = dR, e = dR;
        for (;;) {
          while (x < gapEnd && d.At(x) <= thr) ++x;
          e = x;
          while (e < d.End() && d.At(e) > thr) ++e;
          if (x >= gapEnd || e - x >= g.H / 8)
            break;
          x = e;
        }
        if (x < gapEnd && e - x >= g.H / 8 && e < dR + 5 * g.U)
          dR = e;
        else
          dR = dR + 3 * g.U;
      }
      // A numeral of two digits (12, 24, 16): its digits stand a hair
      // apart or touch, where the ink after a meter keeps a space away.
      // Ink above the lines' own (d.min) counts: thin strokes of a digit
      // fall under thr.
      {
        const int lines = d.min + d.min / 4 + 1;
        const Profile beyond = Cols(ctx, dR, l.y[0], dR + g.H / 2, l.y[4], Area(work, 2));
        int inkEnd = dR, x = dR;
        for (; x < beyond.End() && x - inkEnd <= g.H / 16; ++x)
          if (beyond.At(x) > lines)
            inkEnd = x + 1;
        if (x < beyond.End() && inkEnd - dR >= g.H / 8)
          dR = inkEnd;
      }
      digit = MakeRect16(dL, l.y[0], dR, l.y[4]);
      ok = dR - dL >= g.H / 8;
      if (ok) {
        for (int y : {l.y[0] - g.c8, l.y[4] + g.c8}) {
          const Profile outside = RowBand(ctx, dL - g.U, dR + g.U, y, g.c16, Area(work, 2));
          ok = ok && HasEmptyRow(outside);
        }
      }
      const int a = g.U / 2 - (g.U + 4) / 8;
      for (int i = 1; ok && i <= 4; ++i) {
        const int p = i % 2;
        int y = (l.y[i - 1] + l.y[i]) / 2;
        auto pass = [&](const Profile& s, bool& onlyFirst) {
          const bool first = s.min + p > a || s.mean > 2 * g.U;
          const bool rest = s.mean > g.U - (g.U + 4) / 8 && s.max > a + g.U;
          onlyFirst = !first && rest;
          return first && rest;
        };
        bool onlyFirst = false;
        Profile s = RowBand(ctx, dL, dR, y, g.c16, Area(work, 2));
        if (!pass(s, onlyFirst)) {
          if (!onlyFirst) {
            ok = false;
            break;
          }
          y += 2 * p - 1;
          s = RowBand(ctx, dL, dR, y, g.c16, Area(work, 2));
          ok = pass(s, onlyFirst);
        }
      }
    }
    if (ok)
      break;
    if (low.left < up.left)
      low = NextRun(pl, low.right + g.U, g.H / 4);
    else
      up = NextRun(pu, up.right + g.U, g.H / 4);
  }
  const int w = digit.right - digit.left, h = digit.bottom - digit.top;
  const Profile inner =
      Cols(ctx, digit.left + (w + 4) / 8, digit.top, digit.right - (w + 4) / 8, digit.bottom, Area(work, 2));
  if (inner.n == 0 || inner.mean >= h - h / 16)
    return 0;
  if (!CheckNotBarline(ctx, stave, digit, work))
    return 0;
  // The curls of a C clef read like a 3 over an 8 and stand just right of
  // the clef's strokes; time digits keep clear of barlines and accidentals.
  const Profile beside = Cols(ctx, digit.left - 2 * g.U, l.y[0], digit.left, l.y[4], Area(work, 2));
  if (beside.n > 0 && beside.max >= g.H / 2)
    return 0;
  int upper = 0, lower = 0;
  if (!RecognizeDigit(ctx, stave, digit, upper, lower, Area(work, 2)))
    return 0;
  box = digit;
  return upper * 256 + lower;
}

// Stage 4: one digit standing alone over the middle line, from the second
// line to the fourth (three-four printed as a 3).
int LoneDigit(PageContext& ctx, const StaveRecord& stave, const Geometry& g, const Rect16& saved, Rect16& box,
              std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, saved.left);
  int wl = 0, wr = 0;
  if (!MeterWindow(g, saved, wl, wr))
    return 0;
  const Profile p = Cols(ctx, wl, l.y[1], wr, l.y[3], Area(work, 0));
  if (p.n == 0)
    return 0;
  // The first run of columns holding more than the lines' ink and as wide
  // as a digit; specks of dirt before it are passed over.
  const int lines = p.min + p.min / 4 + 1;
  int dL = p.first, dR = p.first;
  for (;;) {
    dL = dR;
    while (dL < p.End() && p.At(dL) <= lines) ++dL;
    // The run itself, so that the search always moves on; then a digit's
    // strokes lying along the lines leave columns of the lines' ink alone
    // inside it (a 3's middle): short gaps join its parts.
    dR = dL;
    while (dR < p.End() && p.At(dR) > lines) ++dR;
    for (int e = dR; e < p.End() && e - dR < g.H / 10;) {
      if (p.At(e) > lines) {
        while (e < p.End() && p.At(e) > lines) ++e;
        dR = e;
      } else {
        ++e;
      }
    }
    if (dL >= p.End() || dR >= p.End())
      return 0;
    if (dR - dL >= g.H / 4)
      break;
    if (dL - wl > g.H)
      return 0;
  }
  if (dR - dL > g.H * 3 / 4)
    return 0;
  // A digit is drawn in strokes: heads stacked on the middle spaces fill
  // most of each column.
  {
    long sum = 0;
    for (int x = dL; x < dR; ++x) sum += p.At(x);
    if (sum / (dR - dL) > (l.y[3] - l.y[1]) * 3 / 5)
      return 0;
  }
  // A meter stands apart: the columns beside it hold only the lines.
  {
    const Profile around = Cols(ctx, dL - g.H / 8, l.y[0] - g.c8, dR + g.H / 8, l.y[4] + g.c8, Area(work, 1));
    const int staff = around.min + around.min / 4 + 1;
    for (int x = dL - g.H / 8; x < dL - 1; ++x)
      if (around.At(x) > staff)
        return 0;
    for (int x = dR + 1; x < dR + g.H / 8; ++x)
      if (around.At(x) > staff)
        return 0;
  }
  // The outer spaces stay clear; ink stands in both inner ones.
  for (int i : {0, 3}) {
    const Profile outside = RowBand(ctx, dL, dR, (l.y[i] + l.y[i + 1] + 1) / 2, g.c16, Area(work, 1));
    if (!HasEmptyRow(outside))
      return 0;
  }
  for (int i : {1, 2}) {
    const Profile inside = RowBand(ctx, dL, dR, (l.y[i] + l.y[i + 1] + 1) / 2, g.c16, Area(work, 1));
    if (inside.n == 0 || inside.min == 0)
      return 0;
  }
  const Rect16 digit = MakeRect16(dL, l.y[1], dR, l.y[3]);
  if (!CheckNotBarline(ctx, stave, digit, work))
    return 0;
  // A key's last accidental may stand close before it; a clef's or a
  // barline's ink touching it is no digit.
  const Profile beside = Cols(ctx, digit.left - g.U, l.y[0], digit.left, l.y[4], Area(work, 2));
  if (beside.n > 0 && beside.max >= g.H / 2)
    return 0;
  const int n = ReadLoneDigit(ctx, stave, digit, Area(work, 2));
  // A quarter rest reads like a 4, a head with its stem like a 1 or a 9.
  // A lone 2 counts halves (alla breve), a lone 3 quarters.
  if (n != 2 && n != 3)
    return 0;
  box = digit;
  return n * 256 + (n == 2 ? 2 : 4);
}

}  // namespace

int CheckNotBarline(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work)
{
  const int H = stave.samples[0].y[4] - stave.samples[0].y[0], U = ctx.U();
  const Profile p = Cols(ctx, box.left - U, box.top, box.right + U, box.bottom, Area(work, 1));
  if (p.n == 0 || p.max <= H - H / 8)
    return 0x404;
  const ColumnRun first = NextRun(p, p.first, p.mean);
  const ColumnRun second = NextRun(p, first.right, p.mean);
  auto peak = [&](const ColumnRun& r) {
    int m = 0;
    for (int x = r.left; x < r.right; ++x) m = std::max(m, p.At(x));
    return m;
  };
  const int strong = p.max - p.max / 4;
  const int w1 = first.right - first.left, w2 = second.right - second.left;
  if (w1 >= 1 && w1 <= U - 1 && w2 == 0 && peak(first) > strong)
    return 0;
  if (w1 > 0 && w2 >= 1 && w2 <= U + U / 2 - 1 && peak(first) > strong && peak(second) > strong)
    return 0;
  return 0x404;
}

int RecognizeTimeSignature(PageContext& ctx, const StaveRecord& stave, Rect16& box, std::span<int16_t> work)
{
  const int H = stave.samples[0].y[4] - stave.samples[0].y[0];
  const Geometry g{H, ctx.U(), ctx.PageW(), (H + 4) / 8, (H + 8) / 16, (H + 2) / 4};
  const Rect16 saved = box;
  {
    const Lines l = LinesAt(stave, box.left);
    const int wl = box.right + 2 * g.U, wr = std::min(box.right + 2 * H, g.W - g.U);
    const Profile p = Cols(ctx, wl, l.y[1], wr, l.y[3], Area(work, 0));
    if (p.n > 0 && p.max > 0) {
      const int t = p.max - p.max / 4;
      const int x1 = FirstAbove(p, p.first, t);
      if (x1 < p.End()) {
        const int left = std::max(wl, x1 - H / 4);
        const Lines l0 = LinesAt(stave, left);
        const Profile p0 = Cols(ctx, left, l0.y[1], x1 + H / 2, l0.y[3], Area(work, 0));
        int t2 = std::min(p0.At(x1) + 1, p0.max - p0.max / 4);
        // The sign's first stroke runs on from x1 while its columns hold at
        // least the threshold: x1 was found in rows a pixel apart from
        // p0's, and may hold exactly the threshold itself.
        int x1e = x1;
        while (x1e < p0.End() && p0.At(x1e) >= t2) {
          t2 = std::max(t2, p0.At(x1e) - p0.At(x1e) / 4);
          ++x1e;
        }
        const int top = l0.y[1] - g.c8, bottom = l0.y[3] + g.c8;
        const Profile p1 = Cols(ctx, left, top, x1 + H / 2, bottom, Area(work, 1));
        const int height = bottom - top;
        bool digits = false;
        if (p1.max >= height - H / 8) {
          const Profile p1copy = p1;
          if (int code = CutTime(ctx, g, l0, p1copy, x1, x1e, Area(work, 2).subspan(0)); code) {
            box = MakeRect16(x1, top, x1 + H / 2, bottom);
            return code;
          }
          digits = p1.max >= height - H / 16;
        }
        if (!digits) {
          if (int code = CommonTime(ctx, g, l0, p0, x1, x1e, t2, work); code) {
            const Rect16 found = MakeRect16(x1, l0.y[1], x1 + H / 2, l0.y[3]);
            if (CommonTimeStandsAlone(ctx, stave, found, work)) {
              box = found;
              return code;
            }
          }
        }
      }
    }
  }
  box = saved;
  int code = Digits(ctx, stave, g, saved, box, work);
  if (!code) {
    box = saved;
    code = LoneDigit(ctx, stave, g, saved, box, work);
  }
  if (!code)
    box = saved;
  return code;
}

namespace {

// The strokes of digits the reader did not take, through the middle line:
// one tall thin stroke alone (a sharp has two alike), or a wide stroke
// followed by a thin one (a 4's bar and stem).
int StrokePatternAt(PageContext& ctx, const Lines& l, int H, int U, int left, int right,
                    std::span<int16_t> work)
{
  const int c8 = (H + 4) / 8, c16 = (H + 8) / 16, q4 = (H + 2) / 4, c32 = (H + 16) / 32;
  const int top = l.y[2] - (c8 + q4), bottom = l.y[2] + (c8 + q4), height = bottom - top;
  const Profile p = Cols(ctx, left - c8, top, right + c8, bottom, Area(work, 1));
  if (p.n == 0)
    return 0;
  auto peak = [&](const ColumnRun& r) {
    int m = 0;
    for (int x = r.left; x < r.right; ++x) m = std::max(m, p.At(x));
    return m;
  };
  const ColumnRun first = NextRun(p, p.first, H / 2 - 1);
  const ColumnRun second = NextRun(p, first.right + U, H / 2 - 1);
  const int w1 = first.right - first.left, w2 = second.right - second.left;
  const int p1 = peak(first), p2 = peak(second);
  auto thin = [&](int w) { return w >= 1 && w <= 2 * U - 1; };
  if (p.max >= height - c32 && thin(w1))
    return thin(w2) && std::abs(p1 - p2) < c16 && p1 >= height - c16 && p2 >= height - c16 ? 0 : 1;
  // A wide stroke and, a little after it, a thin one, around the strokes
  // or the heaviest column.
  int centre = 0;
  if (w1 > 0 && w2 > 0 && second.right - first.left > H / 16 + H / 4) {
    centre = (p.first + p.End()) / 2;
  } else {
    int x = p.first;
    while (x < p.End() && p.At(x) != p.max) ++x;
    int e = x;
    while (e < p.End() && p.At(e) == p.max) ++e;
    centre = (x + e) / 2;
  }
  const int half = c32 + q4, rows = c8 + c16;
  const Profile b = Cols(ctx, centre - half, l.y[2] - rows, centre + half, l.y[2] + rows, Area(work, 1));
  if (b.n == 0)
    return 0;
  const int base = std::max({rows, b.max / 2, (b.mean + b.max) / 2});
  int t = base;
  const int a0 = FirstAtLeast(b, b.first, t), a1 = RisingRunEnd(b, a0, t);
  t = base;
  const int b0 = FirstAtLeast(b, a1 + U, t), b1 = RisingRunEnd(b, b0, t);
  const int wa = a1 - a0, wb = b1 - b0, narrow = U + (U + 1) / 2;
  return wa > narrow && wb > 0 && wb <= narrow && wa - wb >= U ? 1 : 0;
}

}  // namespace

int MatchTimeSignatureAt(PageContext& ctx, const StaveRecord& stave, const Rect16& box,
                         std::span<int16_t> work)
{
  const StaveSample& sample = stave.samples[0];
  const int H = sample.y[4] - sample.y[0], U = ctx.U();
  const int q4 = (H + 2) / 4, c16 = (H + 8) / 16;
  const int left = box.left, right = std::min<int>(box.right, box.left + H / 4 - c16);
  if (H <= 0 || right <= left)
    return 0;
  const Lines l = LinesAt(stave, left);
  const int top = l.y[2] - q4, height = 2 * q4, shift = (H + 1) / 2;
  // The rows of a band holding ink.
  auto inked = [&](int t) {
    const Profile rows = Rows(ctx, left, t, right, t + height, Area(work, 0));
    int n = 0;
    for (int y = rows.first; y < rows.End(); ++y) n += rows.At(y) > 0;
    return n;
  };
  const int middle = inked(top), upper = inked(top - shift), lower = inked(top + shift);
  const int emptyMiddle = height - middle;
  // The common-time symbol: ink through the middle, little in the bands
  // above and below.
  const int sparse = H / 4 - H / 16;
  if (emptyMiddle <= U && upper < sparse && lower < sparse) {
    const Profile cols = Cols(ctx, left, top, right, top + height, Area(work, 1));
    int t = (9 * middle) / 16;
    const int x1 = FirstAbove(cols, cols.first, t);
    int x1e = x1;
    while (x1e < cols.End() && cols.At(x1e) > t) {
      t = std::max(t, cols.At(x1e) - cols.At(x1e) / 4);
      ++x1e;
    }
    // A flat's stem or a sharp's stems are thin; the symbol's curve is not.
    return x1e - x1 > U + U / 2 ? 1 : 0;
  }
  // Digits: ink through most of the middle, and part of each band beside
  // it (half of it is outside the staff); the digit reader decides.
  auto part = [&](int n) { return n >= height / 4 && n <= (3 * height) / 4; };
  if (4 * emptyMiddle <= height && part(upper) && part(lower)) {
    int up = 0, low = 0;
    const Rect16 digits = MakeRect16(box.left, l.y[0], box.right, l.y[4]);
    if (RecognizeDigit(ctx, stave, digits, up, low, Area(work, 2)))
      return 1;
  }
  return StrokePatternAt(ctx, l, H, U, left, right, work);
}

bool VerifyCommonTime(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, box.left);
  const int d = l.y[4] - l.y[0], e = (d + 8) / 16, c8 = (d + 4) / 8, u = ctx.U();
  const int left = box.left, right = box.right, half = (box.left + box.right) / 2;
  // The first space is clear, or only its rows next to the line hold ink.
  if (Rows(ctx, left, l.y[0] + e, right, l.y[1] - e, work).mean > 0 &&
      Rows(ctx, left, l.y[0] + e - (u + 2) / 4, right, l.y[1] - e - (u + 2) / 4, work).mean > 0)
    return false;
  // No stroke reaches into the outer spaces.
  const Profile upper = Cols(ctx, left, l.y[0] + c8, right, l.y[1], work);
  if (upper.max > upper.mean + 4)
    return false;
  if (Rows(ctx, left, l.y[3] + e, right, l.y[4] - e, work).mean >= 1)
    return false;
  const Profile lower = Cols(ctx, left, l.y[3], right, l.y[4] - c8, work);
  if (lower.max > lower.mean + 4)
    return false;
  // Ink between the second and fourth lines, the C's back on the left.
  if (Rows(ctx, left, l.y[1] + e, right, l.y[3] - e, work).mean < e)
    return false;
  const Profile back = Cols(ctx, left, l.y[2] + e, half, l.y[3], work);
  if (back.max < back.mean + 2)
    return false;
  // Worn ink breaks the back by a row or two.
  for (const auto& [top, bottom] : {std::pair{l.y[1], l.y[2]}, std::pair{l.y[2], l.y[3]}})
    if (LongestEmptyRun(Rows(ctx, left, top, half, bottom, work)) > std::max(1, u / 2))
      return false;
  return true;
}

bool VerifyCutTime(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, box.left);
  const int d = l.y[4] - l.y[0], c8 = (d + 4) / 8, wide = (ctx.U() + 1) / 2;
  const int lo = (d + 8) / 16, hi = lo + (d + 1) / 2;
  // The first column holding the profile's maximum and the run of columns
  // equal to it from there.
  struct Peak {
    int max = 0, at = 0, run = 0;
  };
  auto peak = [](const Profile& p) {
    Peak k{p.max, p.first, 0};
    while (k.at < p.End() && p.At(k.at) != p.max) ++k.at;
    while (k.at + k.run < p.End() && p.At(k.at + k.run) == p.max) ++k.run;
    return k;
  };
  const Profile whole = Cols(ctx, box.left, box.top, box.right, box.bottom, work);
  const Peak stroke = peak(whole);
  if (whole.n == 0 || stroke.max < l.y[3] - l.y[0])
    return false;
  // The C's back left of the stroke.
  int back = 0;
  for (int x = whole.first; x < stroke.at; ++x) back = std::max(back, whole.At(x));
  if (back < (d + 4) / 4)
    return false;
  // The stroke stands out above and below the C, in the stroke's columns.
  auto standsOut = [&](int top, int bottom) {
    const Peak k = peak(Cols(ctx, box.left, top, box.right, bottom, work));
    if (k.max < lo || k.max > hi)
      return false;
    if (stroke.at <= k.at && k.at <= stroke.at + std::max(stroke.run, wide))
      return true;
    return stroke.at <= k.at + std::max(k.run, wide) &&
           k.at + k.run <= stroke.at + std::max(stroke.run, wide);
  };
  return standsOut(l.y[0] - c8, l.y[2]) && standsOut(l.y[2], l.y[4] + c8);
}
