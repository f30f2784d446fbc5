/*
 * Turns tuplet records into bracket boxes, stacking levels and finally pen strokes; the record
 * bytes carry the state from step to step. RelayoutStaffTuplets drives a layout pass:
 * ComputeTupletLevel compares the boxes already stored and writes levels, then
 * RelayoutTupletRecord makes a new box from stems, beam and level. That box includes margins
 * around the line, which GetTupletBracketEnds (staff units) and DrawTupletRecord (view units) take
 * off again, so the margins in these three must change together. Heights grow downwards, with the
 * staff between 0 and its height.
 */
#include "notation/tuplets.h"

#include <algorithm>
#include <string>
#include <vector>

#include "notation/beams.h"
#include "notation/bezier.h"
#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/text_font_selector.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

constexpr int kBlackHead = 13;
constexpr int kSmallDigit = 78;
constexpr size_t kPlacement = 29;
constexpr uint8_t kBelow = 0x80;
constexpr int kRoundStyle = 1;

// Head and continuation records both carry the group's id, at different offsets, so either one
// leads to the group. The length is checked before the id is loaded; any other record gives a
// default group, and the caller tests its head.
BeamGroupMembers TupletGroup(std::span<const uint8_t> stream, int offset)
{
  const uint32_t tag = chord::TagAt(stream, size_t(offset));
  if (tag == chord::kTupletTag && chord::RecordLengthAt(stream, size_t(offset)) >= chord::kTupletLength)
    return CollectStemGroup(stream, chord::kTupletTag, chord::kTupletContTag,
                            kv::LoadU16LE(stream.data(), size_t(offset) + chord::kGroupHeadId));
  if (tag == chord::kTupletContTag && chord::RecordLengthAt(stream, size_t(offset)) >= chord::kTupletContLength)
    return CollectStemGroup(stream, chord::kTupletTag, chord::kTupletContTag,
                            kv::LoadU16LE(stream.data(), size_t(offset) + chord::kGroupContId));
  return {};
}

void Normalise(RECT& r)
{
  if (r.top > r.bottom)
    std::swap(r.top, r.bottom);
  if (r.left > r.right)
    std::swap(r.left, r.right);
}

// Steps by record length, so offsets come out ascending. A length of 0 or less ends the walk,
// which could not advance otherwise; tuplet records too short for their fields are passed over.
std::vector<int> TupletOffsets(std::span<const uint8_t> stream)
{
  std::vector<int> out;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    if (chord::TagAt(stream, at) == chord::kTupletTag && length >= chord::kTupletLength)
      out.push_back(int(at));
    at += size_t(length);
  }
  return out;
}

}  // namespace

// Only the side bit changes; the box stays where it was until RelayoutTupletRecord runs. Do that
// before ComputeTupletLevel, which judges the side from the box and not from this bit.
void SetTupletBelow(uint8_t* tuplet, bool below)
{
  tuplet[kPlacement] = uint8_t(below ? tuplet[kPlacement] | kBelow : tuplet[kPlacement] & ~kBelow);
}

int RelayoutTupletRecord(std::span<uint8_t> stream, int tupletOffset, const CStaffDrawContext& ctx)
{
  if (tupletOffset < 0 || size_t(tupletOffset) >= stream.size())
    return -1;
  const BeamGroupMembers group = TupletGroup(stream, tupletOffset);
  if (group.head < 0)
    return -1;
  uint8_t* tuplet = stream.data() + group.head;
  const uint8_t* first = stream.data() + group.stems.front();
  const uint8_t* last = stream.data() + group.stems.back();
  const int s = ctx.m_nSpacing;
  const int H = ctx.m_nHeight;
  CGlyphPainter glyphs(ctx);
  const int hw = glyphs.GlyphWidth(kBlackHead);
  const int digit = glyphs.GlyphHeight(kSmallDigit);
  const int xa = GetRecordAnchorX(first, hw, nullptr);
  const int xb = GetRecordAnchorX(last, hw, nullptr);
  const int xl = IsStemUp(first) ? xa - hw : xa;
  // With a head width of 9 the right end lies 8 past the anchor for a stem down, else 4.
  const int xr = xb + (IsStemDown(last) ? hw & ~1 : hw >> 1);
  const bool below = (tuplet[kPlacement] & kBelow) != 0;
  auto stemEnd = [&](const uint8_t* stem) { return below ? RecordRect(stem).bottom : RecordRect(stem).top; };

  int x0 = xa, y0 = stemEnd(first), x1 = xb, y1 = stemEnd(last);
  int dir = y0 < y1 ? 0x10 : y1 < y0 ? 0x20 : 0;
  if (first[chord::kStemFlags] & chord::kStemBeamed) {
    const int beam = chord::FindStemBeamRecord(stream, group.stems.front());
    if (beam >= 0 && chord::TagAt(stream, size_t(beam)) == chord::kBeamTag) {
      if (const std::optional<BeamLine> line = ReadBeamLine(stream, beam, ctx, false)) {
        // One shift for both ends keeps the beam's slope. With beam heights 40 and 46 and stem
        // ends 43 and 47, the gaps are 3 and 1, so the line moves to 43 and 49.
        const int shift = std::max(stemEnd(first) - line->y0, stemEnd(last) - line->y1);
        x0 = line->x0;
        y0 = line->y0 + shift;
        x1 = line->x1;
        y1 = line->y1 + shift;
        dir = stream[size_t(beam) + chord::kBeamClass] & 0xF0;
      }
    }
  }
  // Until Normalise runs, top holds the left end's height and bottom the right end's. Ordering
  // them loses the slope, which is why dir is kept and stored with the box.
  RECT b{xl, LinearInterpolate(x0, y0, x1, y1, xl), xr, 0};
  b.bottom = LinearInterpolate(x0, b.top, x1, y1, xr);
  if (below) {
    b.top += H / 3;
    b.bottom += H / 3;
    Normalise(b);
    // Room for the number beyond the line and one spacing towards the notes. With s = 8, digit =
    // 10 and line heights 50 and 56, the box runs from 42 to 70.
    b.bottom += s / 2 + digit;
    b.top -= s;
    // A box reaching into the staff is pushed out whole, to half a spacing past its edge: H = 32,
    // s = 8 and top = 20 give d = 16 and a top of 36.
    if (b.top < H) {
      const int d = H + s / 2 - b.top;
      b.top += d;
      b.bottom += d;
    }
  } else {
    b.top -= H / 2;
    b.bottom -= H / 2;
    Normalise(b);
    b.top -= s / 2 + digit;
    b.bottom += s;
    if (b.bottom > 0) {
      const int d = b.bottom + s / 2;
      b.top -= d;
      b.bottom -= d;
    }
  }
  // Each level moves the box three spacings farther from the staff, so level 2 with s = 8 adds 48.
  // The level must therefore be final before this runs.
  const int level = tuplet[kPlacement] & 0x7F;
  const int away = (below ? 3 : -3) * level * s;
  b.top += away;
  b.bottom += away;
  const int h20 = kv::LoadI16LE(tuplet, 20);
  const int h22 = kv::LoadI16LE(tuplet, 22);
  // Stored heights replace the vertical extent worked out above, stacking included; only the left
  // and right edges survive from it.
  if (h20 != 0 || h22 != 0) {
    b.top = std::min(h20, h22) - (below ? s : H);
    b.bottom = std::max(h20, h22) + (below ? H : s);
  }
  SetRecordRectAndStyle(tuplet, b, dir);
  return tupletOffset;
}

int ComputeTupletLevel(std::span<uint8_t> stream, int tupletOffset, int staffHeight)
{
  if (tupletOffset < 0 || chord::TagAt(stream, size_t(tupletOffset)) != chord::kTupletTag ||
      chord::RecordLengthAt(stream, size_t(tupletOffset)) < chord::kTupletLength)
    return -1;
  uint8_t* tuplet = stream.data() + tupletOffset;
  RECT band = RecordRect(tuplet);
  const int h = staffHeight;
  // The band keeps this tuplet's own width but reaches from the staff edge seven staff heights
  // outwards, so tuplets stacked at different distances still meet.
  if (band.top > 0) {
    band.top = h;
    band.bottom = 8 * h;
  } else {
    band.top = -7 * h;
    band.bottom = 0;
  }
  int count = 0;
  bool met = false;
  for (int other : TupletOffsets(stream)) {
    if (other == tupletOffset)
      continue;
    const RECT r = RecordRect(stream.data() + other);
    const int left = std::max(r.left, band.left), right = std::min(r.right, band.right);
    if (left >= right || std::max(r.top, band.top) >= std::min(r.bottom, band.bottom))
      continue;
    met = true;
    // A tuplet spanning this one's whole width is met but not counted, so the inner one stays
    // nearer the notes. For 10..100 and 20..60, the wide one counts 1 and the narrow one 0.
    if (left > band.left || right < band.right)
      ++count;
  }
  // The level is written even when -1 is returned, and the side bit is kept.
  tuplet[kPlacement] = uint8_t((tuplet[kPlacement] & kBelow) | (count & 0x7F));
  return met ? count : -1;
}

int RelayoutStaffTuplets(std::span<uint8_t> stream, const CStaffDrawContext& ctx)
{
  std::vector<uint32_t> entries;
  std::vector<int> unstacked;  // alone now, stacked before: back to the notes
  for (int offset : TupletOffsets(stream)) {
    if (int(entries.size()) >= kMaxStaffTuplets)
      break;
    // Must be read first, because ComputeTupletLevel overwrites the level.
    const bool wasStacked = (stream[size_t(offset) + kPlacement] & 0x7F) != 0;
    const int level = ComputeTupletLevel(stream, offset, ctx.m_nHeight);
    // Level in the high half and offset in the low half, so one integer carries both through the
    // sort.
    if (level >= 0)
      entries.push_back(uint32_t(level) << 16 | uint32_t(offset));
    else if (wasStacked)
      unstacked.push_back(offset);
  }
  // Layout waits until the scan is over, so that all levels are measured against boxes from before
  // this pass.
  for (int offset : unstacked) RelayoutTupletRecord(stream, offset, ctx);
  std::stable_sort(entries.begin(), entries.end(), [](uint32_t a, uint32_t b) { return (a >> 16) < (b >> 16); });
  // Closes gaps between levels: 0, 2, 2, 5 become 0, 1, 1, 2. With at most kMaxStaffTuplets
  // entries the result stays below 64 and cannot touch the side bit.
  int dense = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && (entries[i] >> 16) != (entries[i - 1] >> 16))
      ++dense;
    uint8_t& placement = stream[(entries[i] & 0xFFFF) + kPlacement];
    placement = uint8_t((placement & kBelow) | dense);
  }
  for (uint32_t e : entries)
    RelayoutTupletRecord(stream, int(e & 0xFFFF), ctx);
  return int(entries.size());
}

std::string TupletText(const uint8_t* tuplet, bool showRatio)
{
  const int n = tuplet[chord::kTupletActual];
  if (showRatio || IsUncommonTupletRatio(tuplet))
    return std::to_string(n) + ":" + std::to_string(tuplet[chord::kTupletNormal]);
  return std::to_string(n);
}

// Takes the layout margins off the box, then swaps the ends for an ascending line, since the box
// is stored with its smaller height on top. Stored heights come last and override everything,
// including the curve's shift.
TupletBracketEnds GetTupletBracketEnds(const uint8_t* tuplet, const CStaffDrawContext& ctx, int style)
{
  RECT r{};
  ShortRectToRect(tuplet, r);
  const int s = ctx.m_nSpacing;
  const int digit = CGlyphPainter(ctx).GlyphHeight(kSmallDigit);
  if (tuplet[kPlacement] & kBelow) {
    r.bottom -= s / 2 + digit;
    r.top += s;
  } else {
    r.top += s / 2 + digit;
    r.bottom -= s;
  }
  if ((tuplet[chord::kBeamClass] & 0xF0) == 0x20)
    std::swap(r.top, r.bottom);
  if (style == kRoundStyle) {
    const int toNotes = (tuplet[kPlacement] & kBelow) ? -s : s;
    r.top += toNotes;
    r.bottom += toNotes;
  }
  const int h20 = kv::LoadI16LE(tuplet, 20), h22 = kv::LoadI16LE(tuplet, 22);
  if (h20 != 0 || h22 != 0) {
    r.top = h20;
    r.bottom = h22;
  }
  return {r.left, r.top, r.right, r.bottom};
}

int DrawTupletRecord(kv::Painter& dc, std::span<const uint8_t> stream, int offset, const CStaffDrawContext& ctx,
                     const TupletDrawStyle& style)
{
  const uint8_t* tuplet = stream.data() + offset;
  RECT view{};
  GetObjectScreenRect(tuplet, view, ctx);
  // Leaves before Save, so no Restore is owed; the result is the same as for a drawn tuplet.
  if (!IsVisibleInClip(dc, view))
    return 1;
  const int vs = ctx.m_nViewSpacing;
  const int vu = std::max(ctx.m_nViewLineUnit, 1);
  CTextFontSelector font(dc, 2, vs, style.colour);
  dc.Save();
  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, style.selected ? 0xFF00FFu : style.colour});
  RECT r{};
  ShortRectToRect(tuplet, r);
  ctx.ToViewRect(r);
  const std::string text = TupletText(tuplet, style.showRatio);
  // Only the first character is measured, so "3:2" starts at the same x as "3" would.
  const int w = dc.TextExtent(text.substr(0, 1)).cx;
  const int x = ctx.m_nViewX + (r.left + r.right - w) / 2;
  const int digit = CGlyphPainter(ctx).GlyphHeight(kSmallDigit, 1);
  const bool below = (tuplet[kPlacement] & kBelow) != 0;
  const bool ascending = (tuplet[chord::kBeamClass] & 0xF0) == 0x20;
  const int ox = ctx.m_nViewX, oy = ctx.m_nViewY;
  int y = 0;
  if (below) {
    r.bottom -= vs / 2 + digit;
    r.top += vs;
  } else {
    r.top += vs / 2 + digit;
    r.bottom -= vs;
  }
  if (ascending)
    std::swap(r.top, r.bottom);
  const int h20 = kv::LoadI16LE(tuplet, 20), h22 = kv::LoadI16LE(tuplet, 22);
  const bool stored = h20 != 0 || h22 != 0;
  if (style.style == kRoundStyle && !stored) {
    // The curve lies a line spacing nearer the notes than a bracket would.
    const int toNotes = below ? -vs : vs;
    r.top += toNotes;
    r.bottom += toNotes;
  }
  if (style.style == 2) {
    // Flat: the line runs level at the end farther from the notes.
    const int level = stored ? ctx.ScaleY(below ? std::max(h20, h22) : std::min(h20, h22))
                             : (below ? std::max(r.top, r.bottom) : std::min(r.top, r.bottom));
    r.top = r.bottom = level;
  } else if (stored) {
    r.top = ctx.ScaleY(h20);
    r.bottom = ctx.ScaleY(h22);
  }
  r = RECT{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
  auto lineAt = [&](int at) { return LinearInterpolate(r.left, r.top, r.right, r.bottom, at); };
  if (style.style == kRoundStyle) {
    CurvePoints curve;
    const int width = std::max(ctx.ScaleY(6), 1);
    curve.pts[0] = {r.left, r.top};
    curve.pts[3] = {r.right, r.bottom};
    if (below)
      std::swap(curve.pts[0], curve.pts[3]);
    // The number follows the curve's height at mid-span; if the curve cannot be built or drawn, it
    // falls back to the straight line between the ends.
    y = BezierFromSlur(curve, false) && DrawSlurBezier(&dc, &curve, width, true)
            ? BezierYAtX((r.left + r.right) / 2, curve, width)
            : lineAt(x);
  } else if (style.style == 2 || style.style == 4) {
    // Hooks point towards the notes, and the thickness grows that way and inwards, so the outer
    // edges stay on the computed line. vu is at least 1, so a line is drawn at any zoom.
    const int hook = below ? -vs : vs;
    const int step = below ? -1 : 1;
    for (int i = 0; i < vu; ++i) {
      dc.Line({r.left + i, r.top + hook}, {r.left + i, r.top});
      dc.Line({r.left, r.top + step * i}, {r.right, r.bottom + step * i});
      dc.Line({r.right - i, r.bottom}, {r.right - i, r.bottom + hook});
    }
    y = lineAt(x);
  } else {
    y = lineAt(x);
  }
  // Above the notes the number is lifted by a spacing and its own height; below, it starts at the
  // line's height.
  if (!below)
    y -= vs + digit;
  dc.DrawText({x, y}, text);
  // A flat bracket has no ends to take hold of.
  if (style.handles && style.style != 2)
    DrawBracketHandles(dc, r);
  dc.Restore();
  return 1;
}

// The squares straddle the line's ends: for ends at x 100 and 200 they span 100..106 and 195..201.
// The null brush leaves them hollow, and Save and Restore keep it from the caller.
void DrawBracketHandles(kv::Painter& dc, RECT r)
{
  r.top -= 3;
  r.bottom -= 3;
  dc.Save();
  dc.SetBrush(kv::Brush{kv::BrushStyle::Null, 0});
  dc.Rectangle(kv::Rect{r.left, r.top, r.left + 6, r.top + 6});
  dc.Rectangle(kv::Rect{r.right - 5, r.bottom, r.right + 1, r.bottom + 6});
  dc.Restore();
}
