#include "recognition/page/symbol_services.h"

#include <algorithm>
#include <vector>

#include "recognition/page/projections.h"
#include "recognition/page/rect16_list.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/note_edits.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

// Union that takes an empty first operand as nothing yet.
void Grow(Rect16& acc, const Rect16& r)
{
  if (IsRectEmpty16(r))
    return;
  if (IsRectEmpty16(acc))
    acc = r;
  else
    acc.UnionShort(r);
}

// ---- beam tracing

// The longest run of rows of [x0, x1) x [top, bottom) whose ink reaches
// need, preferring the run nearest the middle row; false when none.
bool InkedBand(PageContext& ctx, int x0, int x1, int top, int bottom, int need, std::span<int16_t> profile,
               int& bandTop, int& bandBottom)
{
  const Rect16 r = MakeRect16(std::max(x0, 0), std::max(top, 0), std::min(x1, ctx.PageW()),
                              std::min(bottom, ctx.PageH()));
  if (r.right <= r.left || r.bottom <= r.top || size_t(r.bottom - r.top) > profile.size())
    return false;
  int mn = 0, mx = 0, mean = 0;
  ProjectHorizontal(ctx, r, mn, mx, mean, profile.data());
  const int mid = (r.top + r.bottom) / 2;
  int best = -1, bestTop = 0, bestBottom = 0, bestDistance = 0;
  for (int y = r.top; y < r.bottom;) {
    if (profile[size_t(y - r.top)] < need) {
      ++y;
      continue;
    }
    const int start = y;
    while (y < r.bottom && profile[size_t(y - r.top)] >= need) ++y;
    const int distance = mid < start ? start - mid : (mid >= y ? mid - y + 1 : 0);
    if (best < 0 || distance < bestDistance || (distance == bestDistance && y - start > best)) {
      best = y - start;
      bestTop = start;
      bestBottom = y;
      bestDistance = distance;
    }
  }
  if (best < 0)
    return false;
  bandTop = bestTop;
  bandBottom = bestBottom;
  return true;
}

// Step 1: the rows full across a strip beside the stem, kept when they look
// like the expected beam end.
void MeasureEnd(PageContext& ctx, int t, Rect16& end, bool rightOfStem, std::span<int16_t> profile)
{
  const int u = ctx.U();
  const int w = std::max(1, (t + 2) / 4);
  const int x0 = rightOfStem ? end.left : end.left - w;
  int top = 0, bottom = 0;
  if (!InkedBand(ctx, x0, x0 + w, end.top - t / 2, end.bottom + t / 2, w, profile, top, bottom))
    return;
  if (bottom - top > t / 4 && std::abs(top - end.top) <= u && std::abs(bottom - end.bottom) <= u) {
    end.top = int16_t(top);
    end.bottom = int16_t(bottom);
  }
}

}  // namespace

// ---- RecMeasureStaffRegion

int RecMeasureStaffRegion(PageContext& ctx, int t, Rect16& a, Rect16& b, std::span<int16_t> profile)
{
  const int u = std::max(1, ctx.U());
  MeasureEnd(ctx, t, a, true, profile);
  MeasureEnd(ctx, t, b, false, profile);
  const int ax = a.left, bx = b.left;
  if (bx - ax <= 1)
    return 1;
  const int aMid = a.top + a.bottom, bMid = b.top + b.bottom;  // doubled
  const int thick = std::max(1, std::max(a.bottom - a.top, b.bottom - b.top));
  // The beam's expected middle row at column x, from the two ends' bands.
  auto expected = [&](int x) { return (aMid + (bMid - aMid) * (x - ax) / (bx - ax)) / 2; };
  int bandTop = a.top, bandBottom = a.bottom;
  auto beamAt = [&](int x, int step) {
    const int half = std::max(u, step / 4) / 2 + 1;
    const int y = expected(x);
    int top = 0, bottom = 0;
    if (!InkedBand(ctx, x - half, x + half, y - thick / 2 - u, y + thick / 2 + u + 1, (3 * 2 * half + 3) / 4,
                   profile, top, bottom))
      return false;
    if (bottom - top < std::max(1, thick / 3))
      return false;
    bandTop = top;
    bandBottom = bottom;
    return true;
  };
  // Halving the remaining distance: lo is on the beam, hi beyond its end.
  int lo = ax, hi = bx;
  int loTop = a.top, loBottom = a.bottom;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (beamAt(mid, hi - lo)) {
      lo = mid;
      loTop = bandTop;
      loBottom = bandBottom;
    } else {
      hi = mid;
    }
  }
  a = MakeRect16(lo, loTop, lo, loBottom);

  // From B's side: when the columns just left of B are not the beam's, B
  // moves to where the ink from the left ends.
  const int unionTop = std::min(loTop, int(b.top)), unionBottom = std::max(loBottom, int(b.bottom));
  const Rect16 range = MakeRect16(std::max(ax, 0), std::max(unionTop, 0), std::min(bx, ctx.PageW()),
                                  std::min(unionBottom, ctx.PageH()));
  if (range.right > range.left && range.bottom > range.top && size_t(range.right - range.left) <= profile.size()) {
    int mn = 0, mx = 0, mean = 0;
    ProjectVertical(ctx, range, mn, mx, mean, profile.data());
    const int need = std::max(1, (3 * (b.bottom - b.top)) / 4);
    int x = range.right - 1;
    if (profile[size_t(x - range.left)] < need) {
      while (x >= range.left && profile[size_t(x - range.left)] < need) --x;
      if (x >= range.left) {
        const int moved = x + 1;
        Rect16 re = MakeRect16(moved, b.top, moved, b.bottom);
        int top = 0, bottom = 0;
        if (InkedBand(ctx, moved - 2 * u, moved, b.top - thick, b.bottom + thick, u, profile, top, bottom) &&
            std::abs(top - b.top) < 2 * u && std::abs(bottom - b.bottom) < 2 * u) {
          re.top = int16_t(top);
          re.bottom = int16_t(bottom);
        }
        b = re;
      }
    }
  }
  if (std::abs((a.bottom - a.top) - (b.bottom - b.top)) >= t)
    a.left = a.right = b.left;
  return 1;
}

// ---- RecFixVerticals

int RecFixVerticals(ScoreBuffer* score, int row)
{
  if (GetCursorLevel(score, row) != kLevelStaff || CopyCursorPosition(score, row, 3) != 1 ||
      GetCursorLevel(score, 3) != kLevelStaff)
    return -1;
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  if (!r)
    return -1;
  const std::span<uint8_t> stream = r.Bytes();
  const Rect16 staffRect = r.StaffRect();
  const int h = staffRect.bottom - staffRect.top;
  const int lineSpace = chord::LineSpace(h);
  const int headWidth = (5 * lineSpace + 2) / 4;
  Rect16 key{};
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    uint8_t* record = r.At(off);
    if (kind == kKindKysg) {
      key = Rect16::Load(record + chord::kRectOffset);
      continue;
    }
    if (kind != kKindVrte && kind != kKindGrcn)
      continue;
    const std::vector<size_t> stems = chord::StemOffsets(stream, size_t(off));
    const Rect16 before = Rect16::Load(record + chord::kRectOffset);
    Rect16 unite{};
    Rect16 out;
    const bool onKey = !IsRectEmpty16(key) && IntersectRect16(out, before, key);
    for (size_t s : stems) {
      uint8_t* stem = stream.data() + s;
      Rect16 sb = Rect16::Load(stem + chord::kRectOffset);
      const std::vector<size_t> notes = chord::NoteOffsets(stream, s);
      if (kind == kKindVrte && !notes.empty()) {
        const int x = (sb.left + sb.right) / 2;
        int top = 0x7fff, bottom = -0x7fff;
        for (size_t n : notes) {
          uint8_t* note = stream.data() + n;
          // Accidentals met in the key signature's box are the key's.
          if (onKey)
            note[chord::kNoteAccidental] = note[chord::kNoteAccidentalX] = 0;
          const int y = ((chord::kStaffTopStep - chord::EffectiveStepOf(note)) * lineSpace) / 2;
          top = std::min(top, y - lineSpace / 2);
          bottom = std::max(bottom, y + lineSpace / 2);
        }
        // The stem reaches its heads; the heads widen the chord (the stem
        // keeps its column). The accidentals do not: the stages after this
        // one read the box as where heads and stem stand (a tie ends at its
        // left, a rest beside it), and the drawing places an accidental by
        // its own offset.
        const uint8_t f = stem[chord::kStemFlags];
        Rect16 reachBox = sb;
        if (f & chord::kStemUp) {
          sb.bottom = int16_t(std::max<int>(sb.bottom, bottom));
          reachBox = sb;
          reachBox.left = int16_t(std::min(int(sb.left), x - headWidth));
        } else if (f & chord::kStemDown) {
          sb.top = int16_t(std::min<int>(sb.top, top));
          reachBox = sb;
          reachBox.right = int16_t(std::max(int(sb.right), x + headWidth));
        }
        sb.Store(stem + chord::kRectOffset);
        Grow(unite, reachBox);
      }
      Grow(unite, sb);
      if (const int beam = chord::FindStemBeamRecord(stream, s);
          beam > 0 && chord::TagAt(stream, size_t(beam)) == chord::kBeamTag) {
        Rect16 bb = Rect16::Load(stream.data() + beam + chord::kRectOffset);
        if (!IsRectEmpty16(bb)) {
          bb.left = std::min(bb.left, sb.left);
          bb.Store(stream.data() + beam + chord::kRectOffset);
        }
      }
    }
    Rect16 box = before;
    Grow(box, unite);
    if (!IsRectEmpty16(box) && box.left <= 0)
      box.left = int16_t(std::max(1, headWidth / 2));
    box.Store(record + chord::kRectOffset);
    // The anchor keeps its page x while the left edge moves.
    RecordHeadView(record).SetAnchor(int16_t(RecordHeadView(record).Anchor() - (box.left - before.left)));
  }
  return 1;
}
