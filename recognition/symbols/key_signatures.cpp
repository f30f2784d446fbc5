#include "recognition/symbols/key_signatures.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/page/staves.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/profiles.h"
#include "recognition/symbols/time_signatures.h"

namespace {

using namespace symbolprofiles;

constexpr uint8_t kKeyTables[14][7] = {
    {136, 133, 137, 134, 131, 135, 132},  // treble sharps
    {132, 135, 131, 134, 130, 133, 129},  // treble flats
    {133, 130, 134, 131, 135, 132, 136},  // mezzo-soprano sharps
    {129, 132, 128, 131, 134, 137, 133},  // mezzo-soprano flats
    {135, 132, 136, 133, 130, 134, 131},  // alto sharps
    {131, 134, 130, 133, 129, 132, 128},  // alto flats
    {130, 134, 131, 135, 132, 136, 133},  // tenor sharps
    {133, 136, 132, 135, 131, 134, 130},  // tenor flats
    {134, 131, 135, 132, 129, 133, 130},  // bass sharps
    {130, 133, 129, 132, 128, 131, 127},  // bass flats
    {131, 128, 132, 129, 133, 130, 134},  // soprano sharps
    {134, 130, 133, 129, 132, 128, 131},  // soprano flats
    {132, 129, 133, 130, 134, 131, 135},  // baritone sharps
    {128, 131, 127, 130, 133, 129, 132},  // baritone flats
};

// The end of the run of columns from x whose ink is at least t, t raised to
// three quarters of each column's ink on the way.
int RaisedRunEnd(const Profile& p, int x, int& t, int keep = 4)
{
  while (x < p.End() && p.At(x) >= t) {
    t = std::max(t, p.At(x) - p.At(x) / keep);
    ++x;
  }
  return x;
}

// Raises t to three quarters of the heaviest column of [x, x + n): the bars
// of a sharp and the staff lines make columns nearly as heavy as the
// threshold before its stem, so the run above t may end before the stem.
void RaiseOverStretch(const Profile& p, int x, int n, int& t)
{
  for (int end = std::min(p.End(), x + n); x < end; ++x) t = std::max(t, p.At(x) - p.At(x) / 4);
}

int FirstAtLeast(const Profile& p, int x, int t)
{
  while (x < p.End() && p.At(x) < t) ++x;
  return x;
}

struct Position {
  int y;  // of the staff position
  int h;  // stave height at x
};

Position PositionAt(const StaveRecord& stave, int position, int x)
{
  int32_t io[6] = {x, 0, 0, 0, 0, 0};
  StaffLinesAtX(stave, io);
  const int h = io[5] - io[1];
  int shift = 0;
  while (position > 136) {
    position -= 8;
    shift -= h;
  }
  while (position < 128) {
    position += 8;
    shift += h;
  }
  const int a = (137 - position) / 2, b = (136 - position) / 2;
  return {(io[1 + a] + io[1 + b]) / 2 + shift, h};
}

int Match(PageContext& ctx, const StaveRecord& stave, int x0, int kind, const uint8_t* positions,
          AccidentalBoxes& entries, std::span<int16_t> work)
{
  const int u = ctx.U();
  const int H = stave.samples[0].y[4] - stave.samples[0].y[0];
  const int b = (H + 2) / 4, limit = ctx.PageW() - u;
  auto test = [&](Rect16& e, int position) {
    return kind == kAccidentalSharp ? IsSharpAt(ctx, stave, e, position, work)
                                    : IsFlatAt(ctx, stave, e, position, work);
  };
  Rect16 first = MakeRect16(x0, 0, std::min(x0 + (H + 1) / 2 + b, limit), 0);
  // Digits and the common-time symbol hold strokes a sharp or a flat test
  // may take for its own.
  if (!test(first, positions[0]) || MatchTimeSignatureAt(ctx, stave, first, work))
    return 0;
  entries[0] = MakeRect16(first.left - u, 0, first.left - u, 0);
  int prevLeft = x0;
  for (int i = 0; i < 7; ++i) {
    Rect16& e = entries[static_cast<size_t>(i)];
    e.right = int16_t(std::min(e.right + (H + 4) / 8 + b, limit));
    if (e.right <= e.left || !test(e, positions[i]))
      return i;
    if (i == 0 && e.left > x0 + H / 8 + H / 2)
      return 0;
    if (i > 0 && e.left > prevLeft + (H + 4) / 8 + b)
      return i;
    if (e.left > prevLeft + H / 4 && MatchTimeSignatureAt(ctx, stave, e, work))
      return i;
    prevLeft = e.left;
    if (i < 7)
      entries[static_cast<size_t>(i + 1)] = MakeRect16(e.right, 0, e.right, 0);
  }
  return 7;
}

// Whether a notehead stands just right of an accidental, at its staff
// position or a step off: the sign is then the note's own and not part of a
// key signature. A note's accidental nearly touches its head; a key
// signature leaves about a staff space before what follows it.
bool HeadFollows(PageContext& ctx, const StaveRecord& stave, const Rect16& box, int position,
                 std::span<int16_t> work)
{
  // One staff line's thickness: spread ink can make it most of the band.
  const int line = (stave.lineInk + 2) / 5;
  for (int step : {0, 1, -1}) {
    const Position pos = PositionAt(stave, position + step, box.right);
    const int space = pos.h / 4, band = std::max({2, space / 4, line / 2 + 2});
    const Profile cols = Cols(ctx, box.right, pos.y - band, box.right + 2 * space, pos.y + band, Area(work, 0));
    // A staff line through the band inks a few rows of every column; the
    // sign's strokes and a head's side ink most of them.
    const int heavy = std::max(2 * band - band / 2, line + 2);
    int x = cols.first;
    while (x < cols.End() && x < box.right + space / 4 && cols.At(x) >= heavy) ++x;  // the sign's last stroke
    const int gap = x;
    while (x < cols.End() && cols.At(x) < heavy) ++x;
    if (x == gap || x - gap > 3 * space / 4)
      continue;
    // A head is wide; a stem passing by is a thin column.
    int inked = 0;
    for (int c = x; c < x + space; ++c) inked += cols.At(c) > std::max(band, line + 1);
    if (inked >= space / 3)
      return true;
  }
  return false;
}

// The accidentals of a key matched on a stave, less the last one when it
// belongs to the first note.
int WithoutNoteAccidental(PageContext& ctx, const StaveRecord& stave, const uint8_t* positions, int count,
                          const AccidentalBoxes& boxes, std::span<int16_t> work)
{
  return count > 0 && HeadFollows(ctx, stave, boxes[size_t(count - 1)], positions[count - 1], work) ? count - 1
                                                                                                    : count;
}

}  // namespace

const uint8_t* KeySignaturePositions(int clefKind, bool sharps)
{
  int table = -1;
  switch (clefKind) {
    case kClefTreble:
    case kClefTrebleOctaveUp:
    case kClefTrebleOctaveDown:
    case kClefSubBass:
      table = 0;
      break;
    case kClefMezzoSoprano:
      table = 2;
      break;
    case kClefAlto:
      table = 4;
      break;
    case kClefTenor:
      table = 6;
      break;
    case kClefBass:
    case kClefBassOctaveUp:
    case kClefFrenchViolin:
      table = 8;
      break;
    case kClefSoprano:
      table = 10;
      break;
    case kClefBaritoneC:
    case kClefBaritoneF:
      table = 12;
      break;
    default:
      return nullptr;
  }
  return kKeyTables[table + (sharps ? 0 : 1)];
}

int StaffPositionY(const StaveRecord& stave, int position, int x)
{
  return PositionAt(stave, position, x).y;
}

int IsSharpAt(PageContext& ctx, const StaveRecord& stave, Rect16& entry, int position,
              std::span<int16_t> work)
{
  const int u = ctx.U();
  const Position pos = PositionAt(stave, position, (entry.left + entry.right) / 2);
  const int h = pos.h, yP = pos.y;
  const int c8 = (h + 4) / 8, q4 = (h + 2) / 4, c16 = (h + 8) / 16, c32 = (h + 16) / 32;
  int rl = entry.left, rr = entry.right;
  const int rt = yP - (c8 + q4), rb = yP + (c8 + q4);
  Profile p = Cols(ctx, rl, rt, rr, rb, Area(work, 0));
  if (p.n == 0)
    return 0;
  int t0 = std::min((p.max + p.mean) / 2, p.mean + p.mean / 4);
  if (t0 <= h / 4)
    t0 = h / 4;
  int ta = t0;
  RaiseOverStretch(p, FirstAtLeast(p, p.first, t0), h / 4, ta);
  int s1 = FirstAtLeast(p, p.first, ta);
  int e1 = RaisedRunEnd(p, s1, ta);
  int tm = (ta + t0) / 2;
  const Profile up = Cols(ctx, s1, rt, s1 + 2 * u, yP, Area(work, 1));
  const Profile down = Cols(ctx, s1, yP, s1 + 2 * u, rb, Area(work, 1));
  if (up.max < (tm + 1) / 2 || down.max < (tm + 1) / 2) {
    // The next sign's bars and the staff lines make a heavy run of their
    // own before its stem: the stem is the heaviest column within h/4.
    RaiseOverStretch(p, FirstAtLeast(p, e1 + u, tm), h / 4, tm);
    s1 = FirstAtLeast(p, e1, tm);
    e1 = RaisedRunEnd(p, s1, tm);
  }
  // The window starts U left of the first stem, whatever ink of the sign
  // before it (a clef's tail, the bar ends of the previous sharp) it began
  // on: the bar tests below compare columns with the window's mean.
  if (s1 > rl + u) {
    const int w = rr - rl;
    rl = s1 - u;
    rr = rl + w;
    p = Cols(ctx, rl, rt, rr, rb, Area(work, 0));
  }
  RaisedRunEnd(p, FirstAtLeast(p, e1 + u, tm), tm);
  const int s2 = FirstAtLeast(p, e1 + u, tm);
  int tm2 = tm;
  const int e2 = RaisedRunEnd(p, s2, tm2);

  const Profile upper = Cols(ctx, rl, yP - c32 - (q4 - c16), rr, yP - c32, Area(work, 1));
  const Profile lower = Cols(ctx, rl, yP + c32, rr, yP + c32 + (q4 - c16), Area(work, 2));
  if (std::abs(upper.max - lower.max) > 2 * u && std::abs(upper.mean - lower.mean) > u + u / 2)
    return 0;
  if (upper.max <= u + u / 2 && lower.max <= u + u / 2 && upper.max + lower.max <= 3 * u)
    return 0;
  // A bar's columns hold about half the band; the band's mean is no bound
  // for them when the sharp fills most of the window.
  auto bar = [&](const Profile& q, int& from, int& to) {
    const int t = std::min(q.mean + 1, (q.max + 2) / 3);
    from = q.first;
    while (from < q.End() && q.At(from) < t) ++from;
    to = from;
    while (to < q.End() && q.At(to) >= t) ++to;
    if (from - rl <= u / 2 && to - from <= u + 1) {
      from = to;
      while (from < q.End() && q.At(from) < t) ++from;
      to = from;
      while (to < q.End() && q.At(to) >= t) ++to;
    }
  };
  int a1 = 0, a1e = 0, b1 = 0, b1e = 0;
  bar(upper, a1, a1e);
  bar(lower, b1, b1e);
  const int lim = u - (((u + 2) / 4) & ~1);
  if (b1e - a1 <= lim || a1e - b1 <= lim)
    return 0;
  int left = s1, right = e1;
  const int span = std::max(a1e, b1e) - std::min(a1, b1);
  if (std::abs(a1 - b1) <= c8 && span >= h / 8 && span <= h / 8 + h / 4 && std::min(a1, b1) < s1 - h / 16) {
    left = std::min(a1, b1) + (h + 8) / 32;
    right = std::max(a1e, b1e) - (h + 8) / 32;
  }
  const int w = right - left;
  if (w >= h / 8 && w < c16 + q4) {
  } else if (w < h / 8 && e2 - s2 < h / 8 && e2 - left <= h / 4 &&
             (e2 - left) + (s2 - right + 2) / 4 >= h / 8) {
    right = e2;
  } else {
    return 0;
  }
  const Profile rows = Rows(ctx, left, rt, right, rb, Area(work, 1));
  int top = yP - c8, bottom = yP + c8;
  while (top > rows.first && rows.At(top - 1) > 0) --top;
  while (bottom < rows.End() && rows.At(bottom) > 0) ++bottom;
  const Profile wide = Cols(ctx, left - 2 * u, rt, right + 2 * u, rb, Area(work, 2));
  const int tw = wide.mean + wide.mean / 4;
  while (left - 1 >= wide.first && wide.At(left - 1) > tw) --left;
  while (right < wide.End() && wide.At(right) > tw) ++right;
  for (int y0 : {yP - h / 8 - h / 2, yP + h / 8 + h / 4}) {
    const Profile cross = Cols(ctx, left, y0, right, y0 + h / 4, Area(work, 1));
    if (cross.n > 0 && cross.max >= h / 4)
      return 0;
  }
  const Profile stems = Cols(ctx, left, top, right, bottom, Area(work, 1));
  const int ts = stems.max - stems.max / 8;
  int r1 = stems.first;
  while (r1 < stems.End() && stems.At(r1) <= ts) ++r1;
  int r1e = r1;
  while (r1e < stems.End() && stems.At(r1e) > ts) ++r1e;
  int r2 = r1e + u;
  while (r2 < stems.End() && stems.At(r2) <= ts) ++r2;
  int r2e = r2;
  while (r2e < stems.End() && stems.At(r2e) > ts) ++r2e;
  if (r1e - r1 >= 1 && r1e - r1 <= u && r2e - r2 >= 1 && r2e - r2 <= u && r2 - r1e > u) {
    left = r1 - (u + 1) / 2;
    right = r2e + (u + 1) / 2;
  }
  entry = MakeRect16(left, top, right, bottom);
  return right - left;
}

int IsFlatAt(PageContext& ctx, const StaveRecord& stave, Rect16& entry, int position, std::span<int16_t> work)
{
  const int u = ctx.U();
  const int wl = entry.left - u, wr = entry.right;
  const Position pos = PositionAt(stave, position, (wl + wr) / 2);
  const int h = pos.h, yP = pos.y;
  const int c8 = (h + 4) / 8, q4 = (h + 2) / 4, c16 = (h + 8) / 16;
  const int bt = yP - h / 4 - (q4 - c16), bb = yP + (q4 - c16);
  const Profile band = Cols(ctx, wl, bt, wr, bb, Area(work, 0));
  if (band.n == 0)
    return 0;
  int s = FirstAtLeast(band, band.first, h / 8 + h / 4);
  int t = h / 4 + h / 16;
  int e = RaisedRunEnd(band, s, t);
  if (e - s > u + u / 2) {
    if (e < (band.first + band.End()) / 2) {
      s = FirstAtLeast(band, e, t);
      e = RaisedRunEnd(band, s, t);
    }
    if (e - s > u + u / 2)
      return 0;
  }
  if (e >= band.End() || band.End() - e < h / 8)
    return 0;
  int threshold = h / 16 + h / 8;
  Profile bowl = Cols(ctx, band.first, yP - c8, e + h / 8 + h / 4, yP + c8, Area(work, 1));
  int bs = FirstAtLeast(bowl, e + u, threshold);
  if (bs >= bowl.End())
    return 0;
  if (bs - e > q4 + c16) {
    bowl = Cols(ctx, band.first, yP - u / 2 - c8, e + h / 8 + h / 4, yP - u / 2 + c8, Area(work, 1));
    int k = FirstAtLeast(bowl, bs + u, threshold);
    if (k >= bowl.End()) {
      threshold = h / 32 + h / 8;
      k = FirstAtLeast(bowl, e + u, threshold);
      if (k >= std::min(bowl.End(), band.End()))
        return 0;
    }
    bs = k;
  }
  int tb = std::min(threshold, c16 + c8);
  const int be = RaisedRunEnd(bowl, bs, tb);
  if (be <= bs)
    return 0;
  {
    const int height = 2 * (bb - bt);
    const Profile deep = Cols(ctx, bs, bt, be, bt + height, Area(work, 2));
    if (deep.max >= height / 8 + height / 2)
      return 0;
  }
  if (e - s >= c8 || be - s >= q4 + c16)
    return 0;
  int left = s, right = be;
  const Profile rows = Rows(ctx, s, bt - c16, s + h / 8, bb + c16, Area(work, 2));
  const int middle = (rows.first + rows.End()) / 2;
  int top = middle - c8, bottom = middle + c8;
  while (top > rows.first && rows.At(top - 1) > 0) --top;
  while (bottom < rows.End() && rows.At(bottom) > 0) ++bottom;
  const Profile wide = Cols(ctx, left - u / 2, top, left + h / 4 + u / 2, bottom, Area(work, 2));
  int tw = std::min(wide.mean + wide.mean / 4, h / 4);
  while (left - 1 >= wide.first && wide.At(left - 1) > tw) --left;
  if (right - left < h / 4 - h / 16)
    while (right < wide.End() && wide.At(right) <= tw) ++right;
  while (right < wide.End() && wide.At(right) > tw) {
    tw = std::max(tw, wide.At(right) - wide.At(right) / 2);
    ++right;
  }
  {
    const int st = yP - h / 16 - c8, sb = yP + c8;
    const Profile stem = Cols(ctx, left - 1, st, left + u + u / 2, sb, Area(work, 2));
    const int height = sb - st;
    if (stem.max < height - (height + 2) / 4)
      return 0;
  }
  {
    const Profile bowlTop = Cols(ctx, left + u + u / 2, yP - c8, left + u + u / 2 + std::max(tw, 1),
                                 yP - c8 + 2 * u, Area(work, 2));
    if (bowlTop.max < u)
      return 0;
  }
  {
    const Profile half = Cols(ctx, left, top, right, (top + bottom) / 2, Area(work, 2));
    const int th = std::min((half.max + half.mean) / 2, half.mean + half.mean / 2);
    const int r = FirstAtLeast(half, half.first, th);
    int re = r;
    while (re < half.End() && half.At(re) >= th) ++re;
    if (re - r >= 2 * u)
      return 0;
  }
  entry = MakeRect16(left, top, right, bottom);
  return right - left;
}

int RecognizeKeySignature(PageContext& ctx, const StaveRecord& stave, int clefKind, const Rect16& after,
                          bool afterClef, AccidentalBoxes& boxes, std::span<int16_t> work)
{
  const uint8_t* sharps = KeySignaturePositions(clefKind, true);
  const uint8_t* flats = KeySignaturePositions(clefKind, false);
  if (!sharps || !flats)
    return 0;
  const int u = ctx.U();
  const int x = after.right;
  const int sharpStart =
      afterClef && (clefKind == kClefTreble || clefKind == kClefTrebleOctaveUp) ? x - u : x;
  const bool flatLater = clefKind == kClefTreble || clefKind == kClefTrebleOctaveUp ||
                         clefKind == kClefTrebleOctaveDown || clefKind == kClefAlto || clefKind == kClefTenor;
  const int flatStart = afterClef && flatLater ? x + u : x;
  AccidentalBoxes sharpBoxes{}, flatBoxes{};
  int ns = Match(ctx, stave, sharpStart, kAccidentalSharp, sharps, sharpBoxes, work);
  int nf = Match(ctx, stave, flatStart, kAccidentalFlat, flats, flatBoxes, work);
  ns = WithoutNoteAccidental(ctx, stave, sharps, ns, sharpBoxes, work);
  nf = WithoutNoteAccidental(ctx, stave, flats, nf, flatBoxes, work);
  if (ns > 0 && nf > 0) {
    if (sharpBoxes[0].left < flatBoxes[0].left + u)
      nf = 0;
    else
      ns = 0;
  }
  if (ns > nf) {
    boxes = sharpBoxes;
    return ns | kKeySharps;
  }
  if (nf > ns) {
    boxes = flatBoxes;
    return nf | kKeyFlats;
  }
  return 0;
}
