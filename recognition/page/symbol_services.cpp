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

// Note byte 13: the distance from the stem's x to the left edge of the
// head's accidental.
constexpr size_t kNoteAccidentalX = 13;
// Flag bytes of the beam record of a recognised stem, by stem direction.
constexpr uint8_t kBeamFlagsUp = 160;
constexpr uint8_t kBeamFlagsDown = 144;

Rect16 ToStaff(const Rect16& r, const Rect16& staff)
{
  return MakeRect16(r.left - staff.left, r.top - staff.top, r.right - staff.left, r.bottom - staff.top);
}

Rect16 ToPage(const Rect16& r, const Rect16& staff)
{
  return MakeRect16(r.left + staff.left, r.top + staff.top, r.right + staff.left, r.bottom + staff.top);
}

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

// ---- head lists

bool RecHeadList::Add(int step, int flags, const Rect16& accidental)
{
  const int n = Count();
  if (n >= kMaxRecHeads)
    return false;
  w[size_t(n + 1)] = int16_t((step & 0xff) | (flags & 0xff) << 8);
  boxes[size_t(n + 1)] = accidental;
  w[0] = int16_t(n + 2);
  return true;
}

int RecHeadList::Take(int i, Rect16& box)
{
  const int n = Count();
  if (i < 1 || i > n)
    return 0;
  const int entry = w[size_t(i)];
  box = boxes[size_t(i)];
  for (int k = i; k < n; ++k) {
    w[size_t(k)] = w[size_t(k + 1)];
    boxes[size_t(k)] = boxes[size_t(k + 1)];
  }
  w[0] = int16_t(n);
  return entry;
}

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

// ---- RecGetStaffSpan

int RecGetStaffSpan(ScoreBuffer* score, int row, Rect16& p, Rect16& q, int x, int d)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  const int chordOffset = GetChordOffset(score, row);
  if (!r || chordOffset <= 0)
    return 0;
  const std::span<const uint8_t> stream = r.Bytes();
  const Rect16 staff = r.StaffRect();
  const std::vector<size_t> stems = chord::StemOffsets(stream, size_t(chordOffset));
  Rect16 all{};
  for (size_t s : stems) Grow(all, ToPage(Rect16::Load(stream.data() + s + chord::kRectOffset), staff));
  p = q = all;
  int found = -1;
  for (size_t s : stems) {
    const uint8_t flags = stream[s + chord::kStemFlags];
    if (!(flags & (chord::kStemUp | chord::kStemDown)))
      continue;
    const Rect16 box = ToPage(Rect16::Load(stream.data() + s + chord::kRectOffset), staff);
    if (x < 0)
      x = (box.left + box.right) / 2;
    if (flags & chord::kStemDown) {
      p.left = int16_t(std::min<int>(p.left, x - d));
      p.right = int16_t(std::max<int>(p.right, x + 2 * d));
    } else {
      p.left = int16_t(std::min<int>(p.left, x - 2 * d));
      p.right = int16_t(std::max<int>(p.right, x + d));
    }
    found = int(s);
    break;
  }
  if (found < 0)
    return 0;
  for (size_t s : stems)
    for (size_t n : chord::NoteOffsets(stream, s))
      if (const int off = stream[n + kNoteAccidentalX]; off > 0)
        p.left = int16_t(std::min(int(p.left), x - off));
  return std::max(0, x - p.left);
}

// ---- RecPlaceBeam

int RecPlaceBeam(ScoreBuffer* score, int stemX, int kind, int counts, int chordFlags, const Rect16& stemBox,
                 int headWidth, int valueBits, int minExtent, const Rect16& staffBox, Rect16& chordBox,
                 RecHeadList& above, RecHeadList& below, Rect16List& boxList, const StaveRecord& stave)
{
  const bool fromAbove = kind == kRecStemUp ? true : (kind == kRecStemDown ? false : above.Count() > 0);
  RecHeadList& list = fromAbove ? above : below;
  if (list.Count() == 0)
    return 0;
  const int lineSpace = chord::LineSpace(staffBox.bottom - staffBox.top);
  auto yOf = [&](int step) { return staffBox.top + ((chord::kStaffTopStep - step) * lineSpace) / 2; };

  // The first head goes in with its stem.
  Rect16 firstBox{};
  const int first = list.Take(fromAbove ? list.Count() : 1, firstBox);
  uint8_t flags = kind == kRecStemUp ? chord::kStemUp : (kind == kRecStemDown ? chord::kStemDown : 0);
  const int beams = (counts >> 8) & 0xff;
  int value = 4 + (counts & 0xff);
  if (beams) {
    flags |= chord::kStemBeamed;
    value = 4 + std::max(beams >> 4, beams & 0x0f);
  } else {
    flags |= chord::kStemNotBeamed;
  }
  if (valueBits & 0x0f)
    value = valueBits & 0x0f;
  value = std::min(value, 9);
  const int dots = (valueBits >> 4) & 0x0f;
  const int headX = stemX + (fromAbove ? -headWidth / 4 : headWidth / 4);
  const POINT16 at{int16_t(headX), int16_t(yOf(first & 0xff))};
  const int chordOffset = InsertNoteAtPoint(score, at, value, dots, flags, 1, beams, kOrderedStem);
  if (chordOffset < 0)
    return 0;
  const int stemOffset = GetCurrentStemOffset(score, 0);
  if (stemOffset <= 0)
    return 0;
  const Rect16 staff = StaffRecords::OfRow(score, 0).StaffRect();

  if (beams) {
    const int beam = FindStemBeamRecord(score, 0);
    if (uint8_t* rec = beam > 0 ? StaffRecords::OfRow(score, 0).At(beam) : nullptr) {
      rec[chord::kFlagsOffset] = (flags & chord::kStemUp) ? kBeamFlagsUp : kBeamFlagsDown;
      // The beam's box: the free end of the stem, a second level half a
      // line space further in.
      Rect16 box = ToStaff(stemBox, staff);
      const int levels = beams > 15 ? stave.staffSpace / 2 : 0;
      if (flags & chord::kStemUp)
        box.bottom = int16_t(box.top + lineSpace / 2 + levels);
      else
        box.top = int16_t(box.bottom - lineSpace / 2 - levels);
      box.Store(rec + chord::kRectOffset);
    }
  }

  // The stem's box reaches half a head beyond its free end; the chord
  // record takes the flag bits and a box around stem and heads, so that
  // the other heads find it.
  {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    Rect16 sb = ToStaff(stemBox, staff);
    if (flags & chord::kStemUp)
      sb.top = int16_t(sb.top - lineSpace / 2);
    else if (flags & chord::kStemDown)
      sb.bottom = int16_t(sb.bottom + lineSpace / 2);
    sb.Store(r.At(stemOffset) + chord::kRectOffset);
    uint8_t* c = r.At(chordOffset);
    c[chord::kChordByte] = uint8_t(chordFlags);
    Rect16 cb = sb;
    Grow(cb, MakeRect16(stemX - staff.left - headWidth, sb.top, stemX - staff.left + headWidth, sb.bottom));
    cb.Store(c + chord::kRectOffset);
  }

  struct Placed {
    int step;
    int flags;
    Rect16 accidental;
  };
  std::vector<Placed> heads{{first & 0xff, (first >> 8) & 0xff, firstBox}};
  for (RecHeadList* l : {&above, &below})
    while (l->Count() > 0) {
      Rect16 box{};
      const int e = l->Take(1, box);
      // At the stem's column: the stem's zone takes the head.
      const POINT16 pt{int16_t(stemX), int16_t(yOf(e & 0xff))};
      if (EditChordAtPoint(score, pt, 0) >= 0)
        heads.push_back({e & 0xff, (e >> 8) & 0xff, box});
    }

  // Steps, dots and accidentals of the heads; the accidentals' union goes
  // to the box list.
  Rect16 accidentals{};
  {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const std::span<uint8_t> stream = r.Bytes();
    for (const Placed& h : heads) {
      for (size_t n : chord::NoteOffsets(stream, size_t(stemOffset))) {
        uint8_t* note = stream.data() + n;
        if (note[chord::kNoteStep] != h.step)
          continue;
        note[chord::kNoteAccidental] = uint8_t(h.flags & kHeadAccidentalMask);
        if ((h.flags & kHeadAccidentalMask) && !IsRectEmpty16(h.accidental)) {
          note[kNoteAccidentalX] = uint8_t(std::clamp(stemX - h.accidental.left, 0, 255));
          Grow(accidentals, h.accidental);
        }
        break;
      }
    }
  }
  if (!IsRectEmpty16(accidentals))
    InsertBoxSorted(accidentals, boxList);

  FindObjectSpanOffsets(score, 0, chordOffset, stemOffset, 0);
  SetStemDirectionFlags(score, 0);
  CopyCursorPosition(score, 0, 3);
  Rect16 p{}, q{};
  const int d = RecGetStaffSpan(score, 3, p, q, stemX, std::max(minExtent, headWidth / 2));
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  uint8_t* c = r.At(chordOffset);
  if (d > 0 && !IsRectEmpty16(p)) {
    chordBox = ToStaff(p, staff);
    chordBox.Store(c + chord::kRectOffset);
    RecordHeadView(c).SetAnchor(int16_t(d));
  } else {
    chordBox = Rect16::Load(c + chord::kRectOffset);
  }
  FindObjectSpanOffsets(score, 0, chordOffset, stemOffset, 0);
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
            note[chord::kNoteAccidental] = note[kNoteAccidentalX] = 0;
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
