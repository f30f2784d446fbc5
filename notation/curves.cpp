/*
 * Shapes ties and slurs into curve records and paints them. Both layouts find the two ends, ask
 * GetSlurControlPoints for an arch, and let StorePoints write the four points with their bounding
 * box before the partner record is overwritten with a copy. Layout works in staff-relative
 * coordinates, and only drawing converts to the view. The stream is changed in place and keeps its
 * length, so record offsets stay valid.
 */
#include "notation/curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "notation/bezier.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

constexpr uint32_t kSlurTag = kv::FourCC("slur");
constexpr uint32_t kSlurEndTag = kv::FourCC("slu-");
constexpr int kCurveLength = 40;

// The negative test must come before the cast to size_t. The length test guarantees room for the
// 40 bytes that CopyToPartner copies and for the points, which end at byte 35.
bool IsCurve(std::span<const uint8_t> stream, int offset, uint32_t tag)
{
  return offset >= 0 && chord::TagAt(stream, size_t(offset)) == tag &&
         chord::RecordLengthAt(stream, size_t(offset)) >= kCurveLength;
}

// Writes the four points and the bounding box; the start is the left end.
void StorePoints(uint8_t* record, std::array<kv::Point, 4> p)
{
  // Swapping the ends together with their control points reverses the direction but leaves the
  // shape as it was.
  if (p[3].x < p[0].x) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  // The box also takes in the control points, so it can be taller than the visible arch.
  RECT box{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int i = 0; i < 4; ++i) {
    kv::StoreI16LE(record, kCurvePoints + 4 * size_t(i), int16_t(p[size_t(i)].x));
    kv::StoreI16LE(record, kCurvePoints + 4 * size_t(i) + 2, int16_t(p[size_t(i)].y));
    box.left = std::min(box.left, p[size_t(i)].x);
    box.right = std::max(box.right, p[size_t(i)].x);
    box.top = std::min(box.top, p[size_t(i)].y);
    box.bottom = std::max(box.bottom, p[size_t(i)].y);
  }
  SetRecordBounds(record, box.left, box.top, box.right, box.bottom);
}

std::array<kv::Point, 4> LoadPoints(const uint8_t* record)
{
  std::array<kv::Point, 4> p;
  for (size_t i = 0; i < 4; ++i)
    p[i] = {kv::LoadI16LE(record, kCurvePoints + 4 * i), kv::LoadI16LE(record, kCurvePoints + 4 * i + 2)};
  return p;
}

// The second record of a pair: a copy of the first with '-' as its fourth tag character.
void CopyToPartner(const uint8_t* from, uint8_t* to)
{
  std::memcpy(to, from, kCurveLength);
  to[3] = '-';
}

}  // namespace

void GetSlurControlPoints(int xa, int ya, int xb, int yb, bool below, kv::Point& cpA, kv::Point& cpB, bool tie)
{
  CurvePoints c;
  // BezierFromSlur gets its ends right to left for a curve below and left to right for one above.
  // When a and b come the other way round they are exchanged here, and the control points are
  // handed back crosswise so that cpA still belongs to a.
  if (below ? xa < xb : xb < xa) {
    c.pts[0] = {xb, yb};
    c.pts[3] = {xa, ya};
    // When no arch can be made, the control points fall on the ends, which gives a straight line.
    if (!BezierFromSlur(c, tie)) {
      cpA = {xa, ya};
      cpB = {xb, yb};
      return;
    }
    cpA = c.pts[2];
    cpB = c.pts[1];
  } else {
    c.pts[0] = {xa, ya};
    c.pts[3] = {xb, yb};
    if (!BezierFromSlur(c, tie)) {
      cpA = {xa, ya};
      cpB = {xb, yb};
      return;
    }
    cpA = c.pts[1];
    cpB = c.pts[2];
  }
}

int LayoutTieCurveRecords(std::span<uint8_t> stream, int a, int b, int x1, int y1, int x2, bool below,
                          const CStaffDrawContext& ctx)
{
  // Offset 0 counts as missing here, just like a negative one.
  const bool haveA = a > 0 && IsCurve(stream, a, chord::kTieStartTag);
  const bool haveB = b > 0 && IsCurve(stream, b, chord::kTieEndTag);
  const int r = haveA ? a : haveB ? b : -1;
  if (r < 0)
    return -1;
  const int s = std::max(ctx.m_nSpacing, 1);
  const int H = ctx.m_nHeight;
  const int q = s >> 2;
  // The tie is centred between the heads, shifted by an eighth of a space, and stops about a space
  // short of each. With x1 = 100, x2 = 160 and s = 8, mid is 131 and m is 23, so it runs from 108
  // to 154.
  const int mid = (x1 + x2 + q) >> 1;
  int m = mid - s - x1;
  int y = y1;
  // Too little room between the heads: the half width is forced up to one space and the tie moves
  // off the head centres vertically. With x2 = 120 above, m would be 3 and becomes 8, giving 103
  // to 119.
  const bool shortTie = m < s;
  if (shortTie) {
    m = s;
    int t = (2 * s) / 3;
    const int o = y1 - ctx.m_nStaffY;
    // Distance to the nearest multiple of the spacing, with one unit of tolerance: o = 15 at s = 8
    // leaves 7, which is 1 away from the next line. Such a tie moves half a space further, from 5
    // to 9 units, unless it already leaves the staff on its own side.
    const int rem = std::abs(o % s);
    const bool onLine = std::min(rem, s - rem) <= 1;
    if (onLine && (below ? o < H : o > 0))
      t += s >> 1;
    y = below ? y1 + t : y1 - t;
  }
  const int ys = y - ctx.m_nStaffY + (below ? q : -q);
  const int left = mid - m - ctx.m_nStaffX;
  const int right = mid + m - ctx.m_nStaffX;
  kv::Point cpA, cpB;
  const int A = below ? left : right, B = below ? right : left;
  GetSlurControlPoints(A, ys, B, ys, below, cpA, cpB, true);
  std::array<kv::Point, 4> p{kv::Point{A, ys}, cpA, cpB, kv::Point{B, ys}};
  // A tie above was built right to left; the steps below need p[0] to be the left end.
  if (p[3].x < p[0].x) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  // Guards the division for the slope. The shift by a sixth moves an end and its control point
  // together, so the difference stays nonzero.
  if (p[0].x != p[1].x) {
    const int sixth = s / 6;
    if (shortTie) {
      p[1].y += below ? sixth : -sixth;
      p[2].y += below ? sixth : -sixth;
    } else {
      if (below) {
        p[0].x -= sixth;
        p[1].x -= sixth;
      } else {
        p[3].x += sixth;
        p[2].x += sixth;
      }
      const double k = double(p[1].y - p[0].y) / double(p[1].x - p[0].x);
      // Extends the tangent at the left end back to x1 and moves the whole curve by 30 percent of
      // its vertical distance from the head centre: a gap of 10 gives a shift of 3.
      const int c = int(0.3 * (k * (p[0].x + ctx.m_nStaffX - x1) - (p[0].y + ctx.m_nStaffY - y1)));
      for (kv::Point& point : p)
        point.y += c;
    }
  }
  uint8_t* record = stream.data() + r;
  StorePoints(record, p);
  if (haveA && haveB)
    CopyToPartner(stream.data() + a, stream.data() + b);
  return r;
}

int ShapeSlurRecords(std::span<uint8_t> stream, int i, int j, int dir, const std::array<kv::Point, 2>* ends,
                     const CStaffDrawContext& ctx, const std::array<kv::Point, 2>* controls)
{
  if (!IsCurve(stream, i, kSlurTag) || !IsCurve(stream, j, kSlurEndTag) || j <= i)
    return -1;
  uint8_t* slur = stream.data() + i;
  const int s = ctx.m_nSpacing;
  // The chords between the two records.
  int firstChord = -1, lastChord = -1;
  // A length of zero or less ends the walk, which could otherwise loop forever.
  for (size_t at = size_t(i); at < size_t(j);) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    if (chord::IsChordTag(chord::TagAt(stream, at))) {
      if (firstChord < 0)
        firstChord = int(at);
      lastChord = int(at);
    }
    at += size_t(length);
  }
  // With direction 0 the old box decides: a top under the staff's origin means below. Given ends
  // replace this choice, and then 0 means above.
  bool below = dir > 0 || (dir == 0 && RecordRect(slur).top > 0);
  int x1, y1, x2, y2;
  if (ends) {
    below = dir > 0;
    x1 = (*ends)[0].x;
    y1 = (*ends)[0].y;
    x2 = (*ends)[1].x;
    y2 = (*ends)[1].y;
  } else {
    // Without given ends the slur needs two different chords to span.
    if (firstChord < 0 || firstChord == lastChord)
      return -1;
    const RECT a = RecordRect(stream.data() + firstChord);
    const RECT b = RecordRect(stream.data() + lastChord);
    x1 = a.left;
    x2 = b.right;
    y1 = below ? a.bottom + s : a.top - s;
    y2 = below ? b.bottom + s : b.top - s;
  }
  if (!below) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  kv::Point cpA, cpB;
  if (controls) {
    // The ends were swapped for a slur above; its control points go with them.
    cpA = below ? (*controls)[0] : (*controls)[1];
    cpB = below ? (*controls)[1] : (*controls)[0];
  } else {
    GetSlurControlPoints(x1, y1, x2, y2, below, cpA, cpB, false);
  }
  StorePoints(slur, {kv::Point{x1, y1}, cpA, cpB, kv::Point{x2, y2}});
  uint8_t* end = stream.data() + j;
  CopyToPartner(slur, end);
  const RECT box = RecordRect(slur);
  // The anchors are set after the copy because the two records need different ones. The start's is
  // never positive: a chord at 40 with the box at 44 gives -4, with the box at 36 it gives 0. The
  // end's reaches at least the right edge of the box.
  if (firstChord >= 0) {
    const int lead = RecordRect(stream.data() + firstChord).left - box.left;
    SetRecordAnchorOffset(slur, std::min(lead, 0));
    SetRecordAnchorOffset(end, std::max(RecordRect(stream.data() + lastChord).right - box.left,
                                        int(box.right - box.left)));
  } else {
    SetRecordAnchorOffset(slur, 0);
    SetRecordAnchorOffset(end, box.right - box.left);
  }
  return i;
}

int DrawCurveRecord(kv::Painter& dc, std::span<const uint8_t> stream, int offset, const CStaffDrawContext& ctx,
                    kv::Colour colour, bool dragging)
{
  const uint8_t* record = stream.data() + offset;
  RECT view{};
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  const std::array<kv::Point, 4> p = LoadPoints(record);
  // The points travel in pairs as rectangle corners, because the view conversion works on
  // rectangles. The view origin is added afterwards.
  RECT first{p[0].x, p[0].y, p[1].x, p[1].y};
  RECT second{p[2].x, p[2].y, p[3].x, p[3].y};
  ctx.ToViewRect(first);
  ctx.ToViewRect(second);
  CurvePoints c;
  c.pts = {kv::Point{first.left + ctx.m_nViewX, first.top + ctx.m_nViewY},
           kv::Point{first.right + ctx.m_nViewX, first.bottom + ctx.m_nViewY},
           kv::Point{second.left + ctx.m_nViewX, second.top + ctx.m_nViewY},
           kv::Point{second.right + ctx.m_nViewX, second.bottom + ctx.m_nViewY}};
  const int e = ctx.m_nViewLineUnit;
  const bool slur = record[0] == 's';
  // For a line unit of 4 a slur gets 6 and a tie 3; the floor of 1 keeps small scales visible.
  const int width = std::max(1, 5 * (slur ? e + e / 4 : e - e / 4) / 4);
  dc.Save();
  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, colour});
  dc.SetBrush(kv::Brush{kv::BrushStyle::Solid, colour});
  if (DrawSlurBezier(&dc, &c, width, !dragging) && dragging) {
    dc.Line(c.pts[0], c.pts[1]);
    dc.Line(c.pts[2], c.pts[3]);
    dc.SetBrush(kv::Brush{kv::BrushStyle::Null, 0});
    // While dragging, a slur shows handles on all four points, a tie only on its control points.
    for (size_t i = 0; i < 4; ++i)
      if (slur || i == 1 || i == 2)
        dc.Rectangle(kv::Rect{c.pts[i].x - 3, c.pts[i].y - 3, c.pts[i].x + 3, c.pts[i].y + 3});
  }
  dc.Restore();
  return 1;
}
