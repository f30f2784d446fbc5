#include "recognition/symbols/clefs.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/page/rle_page.h"
#include "recognition/symbols/profiles.h"

namespace {

using namespace symbolprofiles;

struct SampleLines {
  int y[5];
  int H;
};

SampleLines LinesOf(const StaveRecord& s)
{
  SampleLines l{};
  for (int i = 0; i < 5; ++i) l.y[i] = s.samples[0].y[i];
  l.H = l.y[4] - l.y[0];
  return l;
}

// Rows of ink without a break from just over the top line upwards, in the
// clef's columns: a clef that climbs over the staff, not a mark standing
// apart above it (the 8 of an octave clef).
int InkRunAboveTopLine(PageContext& ctx, const Rect16& clef, int l1, int H, int lineInk,
                       std::span<int16_t> work)
{
  const int lineHalf = std::max(1, lineInk / 10 + 1);
  const Profile above = Rows(ctx, clef.left, l1 - H / 2, clef.right, l1 - lineHalf, Area(work, 0));
  int y = above.End() - 1;
  while (y >= above.first && above.At(y) > 0) --y;
  return above.End() - 1 - y;
}

}  // namespace

StaveRecord MovedStave(const StaveRecord& stave, int dy)
{
  StaveRecord moved = stave;
  for (StaveSample& sample : moved.samples)
    for (int32_t& y : sample.y) y += dy;
  return moved;
}

int TestTrebleClef(PageContext& ctx, const StaveRecord& stave, const Rect16& c, Rect16& box,
                   std::span<int16_t> work)
{
  const SampleLines l = LinesOf(stave);
  const int h = c.bottom - c.top, u = ctx.U();
  const int a = stave.lineInk, b = stave.staffSpace, m = std::max(a, b);
  const Profile p =
      Cols(ctx, c.left + h / 16, c.top + h / 16, c.right - h / 16, c.bottom - h / 16, Area(work, 0));
  if (p.n == 0)
    return 0;
  int x = p.first;
  while (x < p.End() && x < p.first + h / 4 && p.At(x) > m) ++x;
  if (x == p.first + h / 4)
    x = p.first;
  // A column of the staff lines alone (a, give or take a pixel per line)
  // ends the clef; the next sign may follow after a narrow gap. The clef
  // starts at a column of more ink than that (lines thickened by spread
  // ink hold more than a space and a half in a column).
  const int empty = std::max(std::min(a, b), a + (a + 4) / 8);
  const int t = std::max(std::min(std::max((a + b) / 2, m + (m >> 2)), b + (b >> 1)), empty + 1);
  // A run narrower than a clef before it is a fleck by the lines (scan
  // noise, a bracket's edge): the clef starts at the next run.
  int left = x, right = x;
  while (x < p.End()) {
    while (x < p.End() && p.At(x) < t) ++x;
    left = x;
    while (x < p.End() && p.At(x) > empty) ++x;
    right = x;
    if (right - left >= h / 8)
      break;
  }
  if (left - c.left > h / 2 || right - left < h / 8)
    return 0;
  const int hh = h / 4 - h / 16;
  const Profile q = Cols(ctx, p.first, l.y[3] - hh, p.End(), l.y[3] + hh, Area(work, 1));
  int anchor = -1;
  if (right - left >= h / 2) {
    for (int d = 0; d <= u && anchor < 0; ++d) {
      if (right + d < q.End() && q.At(right + d) >= h / 4)
        anchor = right + d;
      else if (right - d >= q.first && q.At(right - d) >= h / 4)
        anchor = right - d;
    }
  }
  const int need = h / 4 - h / 32;
  if (anchor < 0 && right - left > h - h / 4) {
    const int mid = l.y[3];
    const Profile lower = Cols(ctx, p.first, mid, p.End(), l.y[3] + hh, Area(work, 2));
    const int third = (need + 1) / 3;
    for (int col = q.End() - 1; col >= q.first && anchor < 0; --col) {
      const int below = lower.At(col);
      if (q.At(col) >= need && below > third && q.At(col) - below > third)
        anchor = col;
    }
  } else if (anchor < 0) {
    // Only columns before the gap that ends the clef: past it stands the
    // next sign (a flat close to a narrow clef).
    const int end = std::min(q.End(), right);
    const int start = std::min(left + h / 2 + h / 8, end - 1);
    for (int d = 0; d < q.n && anchor < 0; ++d) {
      if (start + d < end && start + d >= q.first && q.At(start + d) >= need)
        anchor = start + d;
      else if (start - d >= q.first && start - d < q.End() && q.At(start - d) >= need)
        anchor = start - d;
    }
  }
  if (anchor < 0)
    return 0;
  const int inkEnd = right;
  right = anchor;
  while (right < q.End() && q.At(right) > h / 8) ++right;
  // A clef that ends at a gap holds all the ink before it: fonts whose
  // curl is thin right of the stem leave the anchor at the stem or the body.
  if (inkEnd - left < h / 2)
    right = std::max(right, inkEnd);
  if (right > c.right - h / 8 && right - left > h - h / 4)
    return 0;
  box = MakeRect16(left, c.top, right, c.bottom);
  return 1;
}

int TestBassClef(PageContext& ctx, const StaveRecord& stave, const Rect16& c, Rect16& box,
                 std::span<int16_t> work)
{
  const SampleLines l = LinesOf(stave);
  const int h = c.bottom - c.top, u = ctx.U(), ink = stave.lineInk;
  const int l1 = l.y[0], l2 = l.y[1], l4 = l.y[3];
  const Profile p =
      Cols(ctx, c.left + h / 16, l1 - h / 16, c.right - h / 16, l4 + h / 8 + h / 16, Area(work, 0));
  if (p.n == 0)
    return 0;
  int x = p.first;
  while (x < p.End() && p.At(x) > p.mean) ++x;
  while (x < p.End() && p.At(x) <= p.mean) ++x;
  int left = x;
  while (x < p.End() && p.At(x) >= p.mean) ++x;
  int right = x;
  if (right - left < h / 4 + h / 8) {
    const int hh = h / 16 + h / 8;
    const Profile q = Cols(ctx, right, l2 - hh, c.right, l2 + hh, Area(work, 1));
    const int t = std::min(q.mean + q.mean / 2, (q.max + q.mean) / 2);
    int k = q.first;
    while (k < q.End() && q.At(k) <= t) ++k;
    if (k >= q.End()) {
      right = c.right;
    } else {
      while (k < q.End() && q.At(k) > q.mean) ++k;
      right = k;
    }
  }
  if (left - c.left > h / 2 || (right > c.right - h / 8 && right - left >= h - h / 8))
    return 0;

  // The start blob of the clef sits on the second line.
  bool confirmed = true;
  const Profile blob = Rows(ctx, left, l2 - h / 8, left + 2, l2 + h / 8, Area(work, 1));
  int up = l2, down = l2;
  while (up - 1 >= blob.first && blob.At(up - 1) > 0) --up;
  while (down < blob.End() && blob.At(down) > 0) ++down;
  if (down - up < std::max(h / 16, ink / 2)) {
    confirmed = false;
    right = c.right;
  }
  const int hb = h / 8 + h / 16;
  const Profile band = Cols(ctx, c.left, l2 - hb, c.right, l2 + hb, Area(work, 2));
  const int rise = std::max(u, h / 16);
  if (band.At(left + 1) - band.At(left) < rise && band.At(left + 2) - band.At(left + 1) < rise &&
      band.At(left) < std::max(h / 8, ink / 2))
    confirmed = false;
  if (!confirmed && band.n > 2) {
    int mn = band.mean;
    for (int k = 0; k < h / 8 && k < band.n; ++k) mn = std::min<int>(mn, band.v[k]);
    const int d = std::max({mn + mn / 2, h / 16, ink / 4});
    const int full = band.max;  // the band's height bounds the ink of a column
    const int height = std::min(full, 2 * hb);
    auto riseAt = [&](int k) {
      const bool up1 = band.v[k] - band.v[k - 1] >= d || band.v[k] - band.v[k - 2] >= d;
      if (k >= u)
        return up1;
      return up1 && band.v[k] < height - 1 && band.v[k - 1] < height - 1;
    };
    auto fallAt = [&](int k) {
      return band.v[k - 1] - band.v[k] >= d || band.v[k - 2] - band.v[k] >= d ||
             band.v[k] < std::max(ink / 4, h / 16);
    };
    int k = 2;
    while (k < band.n && !riseAt(k)) ++k;
    left = k < band.n ? band.first + k : c.right;
    k += 2;
    bool ran = true;
    for (int phase = 0; phase < 3 && ran; ++phase) {
      while (k < band.n && !(phase == 1 ? riseAt(k) : fallAt(k))) ++k;
      ran = k < band.n;
      if (phase < 2)
        ++k;
    }
    if (ran) {
      right = band.first + k;
    } else {
      const int middle = (c.left + c.right) / 2;
      int col = c.right - 1;
      while (col > middle && band.At(col) < band.mean) --col;
      right = col;
    }
  }

  // A dot pair right of the body extends the box.
  const int dotW = (h + 16) / 32 + (h + 8) / 16;
  const Profile dots = Rows(ctx, right - dotW, l2 - 3 * h / 16, right, l2 + 3 * h / 16, Area(work, 1));
  if (dots.n > 0) {
    const int level = dots.max - (h + 16) / 32;
    int top = l2, bottom = l2;
    while (top - 1 >= dots.first && dots.At(top - 1) >= level) --top;
    while (bottom < dots.End() && dots.At(bottom) >= level) ++bottom;
    if (bottom - top > (h + 4) / 8 + h / 16 && l2 - top > (h + 8) / 16 && bottom - l2 > (h + 8) / 16) {
      const Profile ext = Cols(ctx, right, l2 - h / 4, right + h / 4 + h / 8, l2 + h / 4, Area(work, 2));
      if (ext.n > 0) {
        int mn = h, at = ext.first;
        for (int k = 0; k < h / 8 && k < ext.n; ++k)
          if (ext.v[k] < mn) {
            mn = ext.v[k];
            at = ext.first + k;
          }
        const int t = std::min(std::max({mn + mn / 2, ink - ink / 4, h / 8}), h / 4);
        int col = at;
        while (col < ext.End() && ext.At(col) < t) ++col;
        const int heavy = col;
        while (col < ext.End() && ext.At(col) >= t) ++col;
        if (col - heavy < h / 16 + h / 8)
          right = col;
      }
    }
  }
  if (right - left < u)
    return 0;
  box = MakeRect16(left, l1, right, l4 + h / 8);
  return 1;
}

int TestCClef(PageContext& ctx, const StaveRecord& stave, Rect16& c, int shift, std::span<int16_t> work)
{
  const SampleLines l = LinesOf(stave);
  const int h = c.bottom - c.top, u = ctx.U(), ink = stave.lineInk;
  const Profile s = Cols(ctx, c.left + h / 16, c.top, c.left + h / 16 + h / 4, c.bottom, Area(work, 0));
  int start = s.End();
  for (int x = s.first; x < s.End(); ++x)
    if (s.At(x) <= ink + ink / 2) {
      start = x;
      break;
    }
  c.top = int16_t(c.top + shift);
  c.bottom = int16_t(c.bottom + shift);
  const int cut = (h + 8) / 16;
  // The clef's thick stroke from column from on: its arms start half a
  // staff height right of it. Returns the clef's right edge, or -1.
  auto measure = [&](int from, int& bar) {
    const Profile body = Cols(ctx, from, c.top + cut, c.right - h / 4, c.bottom - cut, Area(work, 0));
    const int need = (c.bottom - cut) - (c.top + cut) - 1;
    bar = -1;
    for (int x = body.first; x < body.End() && x < body.first + h / 2; ++x)
      if (body.At(x) >= need) {
        bar = x;
        break;
      }
    if (bar < 0)
      return -1;
    // The two arms, around the second and fourth lines.
    auto arm = [&](int y, int hh, bool mayReachEnd, int area, int& armFrom, int& armTo, Profile& prof) {
      prof = Cols(ctx, bar + h / 2, y - hh, c.right, y + hh, Area(work, area));
      const int needArm = 2 * hh - 1;
      armFrom = armTo = -1;
      int x = prof.first;
      while (x < prof.End() && prof.At(x) < needArm) ++x;
      if (x >= prof.End())
        return false;
      armFrom = x;
      while (x < prof.End() && prof.At(x) >= needArm) ++x;
      if (x >= prof.End() && !mayReachEnd)
        return false;
      armTo = x;
      return true;
    };
    int ua0 = 0, ua1 = 0, la0 = 0, la1 = 0;
    Profile upper, lower;
    if (!arm(l.y[1] + shift, (h + 8) / 8, false, 1, ua0, ua1, upper) ||
        !arm(l.y[3] + shift, h / 8, true, 2, la0, la1, lower))
      return -1;
    if (std::abs(ua0 - la0) >= u || std::abs(ua1 - la1) >= u)
      return -1;
    int right = std::max(ua1, la1);
    int sum = 0;
    for (int k = 0; k <= u; ++k) sum += upper.At(right + k) + lower.At(right + k);
    const int threshold = (sum + (u + 2) / 2) / (u + 1);
    for (int k = 0; k <= u && upper.At(right) + lower.At(right) > threshold; ++k) ++right;
    return right;
  };
  // The stroke skipped at the start is the system's line, or, on a staff
  // without one, the clef's own thick stroke.
  int bar = -1;
  int right = measure(start, bar);
  if (right < 0 && start > s.first)
    right = measure(c.left, bar);
  if (right < 0)
    return 0;
  c = MakeRect16(bar, c.top - h / 16, right, c.bottom + h / 16);
  return 1;
}

int TestSquareCClef(PageContext& ctx, const StaveRecord& stave, int from, int to, int minBar, int maxBar,
                    Rect16& box, std::span<int16_t> work)
{
  const Lines l = LinesAt(stave, from);
  const int H = l.y[4] - l.y[0], u = ctx.U();
  if (H <= 0 || to <= from)
    return kClefNone;
  // The longest run of inked rows in two columns (a thin bar on a turned
  // page leans into the next), from a staff height over
  // the top line to one under the bottom line, over gaps of a few rows: the
  // bracket's back is drawn in two halves, each from a ball to the arm by
  // the middle, with white just beside the clef's line.
  const int gapRows = std::max(1, H / 16);
  auto column = [&](int x) {
    const Profile p = Rows(ctx, x, l.y[0] - H, x + 2, l.y[4] + H, Area(work, 0));
    ProfileRun best, cur;
    int white = 0;
    for (int y = p.first; y < p.End(); ++y) {
      if (p.At(y) == 0) {
        if (++white > gapRows)
          cur = {};
        continue;
      }
      if (cur.Length() == 0)
        cur.first = y;
      cur.end = y + 1;
      white = 0;
      if (cur.Length() > best.Length())
        best = cur;
    }
    return best;
  };
  struct Stroke {
    int left, right, top, bottom;
  };
  const int slack = H / 16 + u;
  // Neighbouring columns of bar length make one stroke when their runs
  // start and end together.
  auto barFrom = [&](int x, Stroke& s) {
    ProfileRun r = column(x);
    if (r.Length() < minBar || r.Length() > maxBar)
      return false;
    s = {x, x + 1, r.first, r.end};
    for (int next = x + 1; next < to + H / 2; ++next) {
      r = column(next);
      if (r.Length() < minBar || r.Length() > maxBar || std::abs(r.first - s.top) > slack ||
          std::abs(r.end - s.bottom) > slack)
        break;
      s.right = next + 1;
    }
    return true;
  };
  for (int x = from; x < to; ++x) {
    Stroke thick{};
    if (!barFrom(x, thick))
      continue;
    x = thick.right;
    // The thin bar after a narrow gap; the thick bar's last columns may
    // end apart from the rest on a worn page.
    const int limit = thick.right + H / 8 + u;
    int gapStart = thick.right;
    while (gapStart < limit && column(gapStart).Length() >= minBar) ++gapStart;
    int gapEnd = gapStart;
    while (gapEnd < limit && column(gapEnd).Length() < minBar) ++gapEnd;
    Stroke thin{};
    const int thickWidth = thick.right - thick.left;
    if (thickWidth < std::max(2, H / 12) || gapEnd == gapStart || !barFrom(gapEnd, thin) ||
        3 * (thin.right - thin.left) > 2 * thickWidth ||
        std::abs(thin.top - thick.top) > slack || std::abs(thin.bottom - thick.bottom) > slack)
      continue;
    // The back of the bracket, longer than the bars over both ends.
    const int top = std::min(thick.top, thin.top), bottom = std::max(thick.bottom, thin.bottom);
    int back = -1;
    ProfileRun run;
    for (int c = thin.right + 1; c < thin.right + H / 2 && back < 0; ++c) {
      run = column(c);
      if (run.first < top - H / 16 && run.end > bottom + H / 16 && run.Length() < 2 * (bottom - top))
        back = c;
    }
    if (back < 0)
      continue;
    // The two arms, over and under the clef's line, join the thin bar to
    // the back: every column between holds ink in both.
    const int centre = (top + bottom) / 2;
    const Profile upperArm = Cols(ctx, thin.right + 1, centre - H / 6, back, centre - H / 24, Area(work, 1));
    const Profile lowerArm = Cols(ctx, thin.right + 1, centre + H / 24 + 1, back, centre + H / 6, Area(work, 1));
    if (upperArm.n == 0 || upperArm.min == 0 || lowerArm.n == 0 || lowerArm.min == 0)
      continue;
    // The balls at the back's ends stand out right of it.
    int right = back + 1;
    for (const int y : {run.first + H / 16, run.end - 1 - H / 16})
      for (int x = back; x < back + 3; ++x) {
        int start = x, end = x;
        if (GetRunAt(ctx, start, end, y) == 0)
          right = std::max(right, end);
      }
    static constexpr int kKindOnLine[5] = {kClefBaritoneC, kClefTenor, kClefAlto, kClefMezzoSoprano, kClefSoprano};
    for (int i = 0; i <= 4; ++i)
      if (std::abs(centre - l.y[i]) <= (H + 8) / 16) {
        box = MakeRect16(thick.left, std::min(top, run.first), right, std::max(bottom, run.end));
        return kKindOnLine[i];
      }
  }
  return kClefNone;
}

// Whether a small 8 hangs under a treble clef's tail: the clef's columns
// hold ink, with gaps below H/8, further than reach under the bottom line
// (a plain tail ends about 0.4 H under it, the 8 of a tenor's clef 0.6 H;
// for a small clef inside the stave 0.25 H and 0.5 H).
bool HasOctaveBelow(PageContext& ctx, const Rect16& clef, int l5, int H, int U, int reach, std::span<int16_t> work)
{
  const Profile below = Rows(ctx, clef.left, l5 + U, clef.right, l5 + H, Area(work, 0));
  const int th = std::max(1, U / 2);
  int last = -1, gap = 0;
  for (int y = below.first; y < below.End() && gap <= H / 8; ++y) {
    if (below.At(y) >= th) {
      last = y;
      gap = 0;
    } else {
      ++gap;
    }
  }
  if (last - l5 <= reach)
    return false;
  // A lyric's word that starts under the clef runs on past its ink there,
  // a letter's gap on, where the 8 leaves white: that ink is no octave
  // mark. Notes beside the 8 keep further off.
  const Profile under = Cols(ctx, clef.left, l5 + H / 2, clef.right + 1, last + 1, Area(work, 0));
  int right = clef.left;
  for (int x = under.first; x < under.End(); ++x)
    if (under.At(x) > 0)
      right = x;
  const Profile beside = Cols(ctx, right + 1, l5 + H / 2, right + 1 + H / 8, last + 1, Area(work, 0));
  return beside.max < th;
}

// Whether a small 8 stands on a treble clef's head: the clef's columns hold
// ink, with gaps below H/8, further than reach over the top line (a plain
// head ends about 0.43 H over it, the head with its 8 about 0.67 H; for a
// small clef inside the stave 0.22 H and 0.46 H).
bool HasOctaveAbove(PageContext& ctx, const Rect16& clef, int l1, int H, int U, int reach, std::span<int16_t> work)
{
  const Profile above = Rows(ctx, clef.left, l1 - H, clef.right, l1 - U, Area(work, 0));
  const int th = std::max(1, U / 2);
  int last = above.End(), gap = 0;
  for (int y = above.End() - 1; y >= above.first && gap <= H / 8; --y) {
    if (above.At(y) >= th) {
      last = y;
      gap = 0;
    } else {
      ++gap;
    }
  }
  if (l1 - last <= reach)
    return false;
  // The 8 is one small digit centred over the clef. A bar number over the
  // clef starts left of it, and its digits (and a 0's two sides) stand
  // closer than H/8, so runs that close make one mark.
  const Profile top = Cols(ctx, clef.left - H / 2, last, clef.right, l1 - (reach - H / 16), Area(work, 0));
  const int w = clef.right - clef.left;
  int x = top.first;
  while (x < top.End()) {
    while (x < top.End() && top.At(x) == 0) ++x;
    if (x >= top.End())
      break;
    const int from = x;
    int to = x;
    for (int gap = 0; x < top.End() && gap <= H / 8; ++x) {
      if (top.At(x) > 0) {
        to = x;
        gap = 0;
      } else {
        ++gap;
      }
    }
    x = to + 1;
    const int centre2 = from + to;
    if (2 * (to - from + 1) <= w && centre2 >= 2 * clef.left + w / 2 && centre2 <= 2 * clef.right - w / 2)
      return true;
  }
  return false;
}

int RecognizeClef(PageContext& ctx, const StaveRecord& stave, Rect16& box, std::span<int16_t> work)
{
  const SampleLines l = LinesOf(stave);
  const int H = l.H, E = H >> 3, U = ctx.U();
  const int l1 = l.y[0], l5 = l.y[4];
  const int x0 = stave.xLeft;
  if (H <= 0)
    return kClefNone;
  Rect16 c = MakeRect16(x0, l1, x0 + H, l5);
  // The square C clef stands over and under the staff like a G clef: it is
  // told by its bars before the ink around the staff is weighed.
  if (const int kind = TestSquareCClef(ctx, stave, x0, x0 + H / 2, H - H / 8, H + H / 8, box, work))
    return kind;

  const int inkShift = stave.lineInk >> 3;
  const Profile far = Rows(ctx, x0 + H / 4, l1 - inkShift - (H / 8 + H / 4) + H / 16, x0 + H,
                           l1 - inkShift - H / 16, Area(work, 0));
  int maxAbove = far.max;

  const Profile near = Rows(ctx, x0 + H / 4, l1 - H / 2 + H / 16, x0 + H, l1 - H / 16, Area(work, 0));
  int meanAbove = near.mean;
  const int th = std::max(1, U / 2);
  int aboveTop = near.End();
  int firstInk = -1;
  for (int y = near.End() - 1; y >= near.first; --y)
    if (near.At(y) >= th) {
      firstInk = y;
      break;
    }
  if (firstInk < 0 || near.End() - firstInk > (H + 8) / 16) {
    maxAbove = 0;
    meanAbove = 0;
  } else {
    int y = near.End() - 1;
    while (y >= near.first && near.At(y) >= th) --y;
    aboveTop = std::max(y, near.first);
  }
  const int aboveExtent = (l1 - H / 16) - aboveTop;

  const Profile below = Rows(ctx, x0 + H / 8, l5 + H / 16, x0 + H, l5 + H / 2 - H / 16, Area(work, 0));
  int meanBelow = below.mean;
  int belowEnd = std::max(below.End() - 1, below.first);
  for (int y = below.first; y < below.End(); ++y)
    if (below.At(y) == 0) {
      belowEnd = y;
      break;
    }
  int belowExtent = belowEnd - (l5 + H / 16);

  const int hp = H / 32 + H / 16;
  auto probe = [&](int y, int halfHeight, int right) {
    return Rows(ctx, x0 + H / 8, y - halfHeight, right, y + halfHeight, Area(work, 0));
  };
  const int spaceRight = x0 + H - H / 8;
  const int spaceAbove = l.y[1] - l.y[0], spaceBelow = l.y[4] - l.y[3];
  c.right = int16_t(x0 + H + H / 4);
  {
    const Profile s1 = probe((l.y[0] + l.y[1]) / 2, hp, spaceRight);
    const bool firstEmpty = s1.min == 0 && s1.mean < U;
    const Profile s2 = probe((l.y[1] + l.y[2]) / 2, hp, spaceRight);
    const bool secondEmpty = s2.min == 0 && s2.mean < (U + 1) / 2;
    if (firstEmpty || secondEmpty) {
      // Empty upper spaces leave only the clefs that stand low: C clefs on
      // the second and the bottom line, the F clef on the middle line.
      if (!firstEmpty || aboveExtent > 0)
        return kClefNone;
      Rect16 t = c;
      if (!secondEmpty && TestCClef(ctx, stave, t, H / 4, work)) {
        box = t;
        return kClefMezzoSoprano;
      }
      t = c;
      if (secondEmpty && TestCClef(ctx, stave, t, H / 2, work)) {
        box = t;
        return kClefSoprano;
      }
      const Profile s3 = probe((l.y[2] + l.y[3]) / 2, hp, spaceRight);
      if (secondEmpty || s3.min == 0 || belowExtent > E)
        return kClefNone;
      t = c;
      t.top = int16_t(t.top + spaceBelow);
      t.bottom = int16_t(t.bottom + spaceBelow);
      return TestBassClef(ctx, MovedStave(stave, spaceBelow), t, box, work) ? kClefBaritoneF : kClefNone;
    }
    const Profile s4 = probe((l.y[3] + l.y[4]) / 2, hp, spaceRight);
    if (s4.min == 0 && s4.mean < U) {
      meanBelow = 0;
      belowExtent = 0;
    }
  }
  const bool A = aboveExtent > E || meanAbove > 1;
  const bool B = belowExtent > E || meanBelow > 1;
  // A G clef on the bottom line: its head only just over the top line,
  // its tail well under the bottom one.
  const bool lowHead = l1 - aboveTop >= H / 8 && l1 - aboveTop < H / 4 + H / 16;

  if (A && B) {
    if (aboveTop >= l1 - 2 * H + H / 4 && belowEnd <= l5 + 2 * H - H / 4) {
      Rect16 t = c;
      t.top = int16_t(aboveTop);
      t.bottom = int16_t(belowEnd);
      if (lowHead && TestTrebleClef(ctx, MovedStave(stave, spaceBelow), t, box, work))
        return kClefFrenchViolin;
      if (TestTrebleClef(ctx, stave, t, box, work)) {
        if (HasOctaveBelow(ctx, box, l5, H, U, H / 2, work))
          return kClefTrebleOctaveDown;
        return HasOctaveAbove(ctx, box, l1, H, U, H / 2 + H / 16, work) ? kClefTrebleOctaveUp : kClefTreble;
      }
    }
    return kClefNone;
  }
  if (B && lowHead) {
    Rect16 t = c;
    t.top = int16_t(aboveTop);
    t.bottom = int16_t(belowEnd);
    if (TestTrebleClef(ctx, MovedStave(stave, spaceBelow), t, box, work))
      return kClefFrenchViolin;
  }
  const int probeRight = x0 + H + H / 4 - H / 2;
  if (!((aboveExtent > E && meanAbove > 1) || maxAbove >= E || (belowExtent > E && meanBelow > E))) {
    const int y = (l.y[3] + l.y[4]) / 2;
    const Profile rows = probe(y, hp, probeRight);
    const Profile cols = Cols(ctx, x0 + H / 8, y - hp, probeRight, y + hp, Area(work, 1));
    if (rows.min > (H + 8) / 16 && rows.mean > (H + 4) / 8 && cols.max >= rows.n) {
      Rect16 t = c;
      if (TestCClef(ctx, stave, t, 0, work)) {
        box = t;
        return kClefAlto;
      }
    } else {
      return TestBassClef(ctx, stave, c, box, work) ? kClefBass : kClefNone;
    }
  }
  if (aboveExtent < E && belowExtent > E) {
    const Profile s1 = probe((l.y[0] + l.y[1]) / 2, H / 16, probeRight - H / 8);
    if (s1.min < H / 16 || s1.mean < E) {
      Rect16 t = c;
      if (TestCClef(ctx, stave, t, H / 4, work)) {
        box = t;
        return kClefMezzoSoprano;
      }
    }
  }
  if (aboveExtent > E - H / 32 && belowExtent < E) {
    const Profile s4 = probe((l.y[3] + l.y[4]) / 2, H / 16, probeRight - H / 8);
    if (s4.min >= H / 16 && s4.mean >= E)
      return kClefNone;
    Rect16 t = c;
    if (TestCClef(ctx, stave, t, -H / 4, work)) {
      box = t;
      return kClefTenor;
    }
    t = c;
    if (TestCClef(ctx, stave, t, -H / 2, work)) {
      box = t;
      return kClefBaritoneC;
    }
    t = c;
    if (TestCClef(ctx, stave, t, -H / 8, work)) {
      box = t;
      return kClefTrebleOctaveDown;
    }
    // An F clef on the top line climbs over the staff without a break;
    // the 8 of an octave F clef stands apart above it.
    t = c;
    t.top = int16_t(t.top - spaceAbove);
    t.bottom = int16_t(t.bottom - spaceAbove);
    if (TestBassClef(ctx, MovedStave(stave, -spaceAbove), t, box, work) &&
        InkRunAboveTopLine(ctx, box, l1, H, stave.lineInk, work) > H / 8)
      return kClefSubBass;
    if (TestBassClef(ctx, stave, c, box, work))
      return kClefBassOctaveUp;
  }
  return kClefNone;
}
