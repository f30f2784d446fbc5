/*
 * Draws the marks packed into a stem record's bytes, and lays out and draws trill and hairpin
 * records. For a stem, one running position above and one below move outwards as marks are drawn,
 * so the order of the calls decides which mark lies nearest the stem. A trill is first given its
 * final rectangle in staff scale by RelayoutTrillRecord, which edits the stream; the draw
 * functions only read records, convert them to view scale and restore the painter's state
 * afterwards.
 */
#include "notation/articulations.h"

#include <algorithm>

#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/ornament_accidentals.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

constexpr int kStaccatoGlyph = 52;
constexpr int kTenutoGlyph = 53;
constexpr int kSoftAccentAboveGlyph = 54;
constexpr int kSoftAccentBelowGlyph = 55;
constexpr int kAccentGlyph = 56;
constexpr int kMordentGlyph = 57;
constexpr int kInvertedMordentGlyph = 58;
constexpr int kFermataAboveGlyph = 68;
constexpr int kFermataBelowGlyph = 69;
constexpr int kTurnGlyph = 120;
constexpr int kStemFlagGlyph = 13;
constexpr int kTremoloGlyph = 73;  // + the number of strokes
constexpr int kWavyLineGlyph = 94;

constexpr int kAbove = 2;
constexpr int kBelow = 3;

int Placement(uint8_t byte, int shift)
{
  return (byte >> shift) & 0x03;
}

// Stacks marks above (e, going up) and below (h, going down) the stem.
struct Stack {
  kv::Painter& dc;
  const CGlyphPainter& glyphs;
  int vs, vh, dy;
  int xAbove, xBelow;
  // View y of the next mark above and below. Only a mark that is drawn moves them, so an absent
  // one leaves no gap.
  int e, h;

  void Mark(int placement, int glyphAbove, int glyphBelow)
  {
    if (placement == kAbove) {
      glyphs.DrawSymbolCentred(dc, xAbove, e, glyphAbove);
      e -= vs;
    } else if (placement == kBelow) {
      glyphs.DrawSymbolCentred(dc, xBelow, h, glyphBelow);
      h += vs;
    }
  }
  // Kept clear of the staff: above its top line or below its bottom line.
  void Clear(int placement)
  {
    if (placement == kAbove)
      e = std::min(e, dy - vs);
    else if (placement == kBelow)
      h = std::max(h, vh + dy + vs);
  }
  // An ornament with its small accidental beyond it.
  void Ornament(uint8_t byte, int glyph)
  {
    const int placement = Placement(byte, 6);
    const int accidental = OrnamentAccidentalGlyph(byte);
    if (placement == kAbove) {
      glyphs.DrawSymbolCentred(dc, xAbove, e, glyph);
      if (accidental)
        glyphs.DrawSymbolCentred(dc, xAbove, e - vs, accidental);
      // The accidental takes a second slot, so the next mark has to start two spaces further out.
      e -= accidental ? 2 * vs : vs;
    } else if (placement == kBelow) {
      glyphs.DrawSymbolCentred(dc, xBelow, h, glyph);
      if (accidental)
        glyphs.DrawSymbolCentred(dc, xBelow, h + vs, accidental);
      h += accidental ? 2 * vs : vs;
    }
  }
};

int32_t PackPoint(int x, int y)
{
  // Going through uint16_t keeps the sign bits of a negative x out of y's half: (-1, 2) packs to
  // 0x0002FFFF.
  return int32_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

void DrawHandle(kv::Painter& dc, int x, int y)
{
  dc.Rectangle(kv::Rect{x - 3, y - 3, x + 3, y + 3});
}

}  // namespace

int DrawStemArticulations(kv::Painter& dc, std::span<const uint8_t> stream, int stemOffset, int xs,
                          const CStaffDrawContext& ctx, int dx, int dy)
{
  // The sign is tested first, since a negative offset cast to size_t would become a huge position.
  // A record that fails these tests draws nothing, yet the result is still 1.
  if (stemOffset < 0 || chord::TagAt(stream, size_t(stemOffset)) != chord::kStemTag ||
      chord::RecordLengthAt(stream, size_t(stemOffset)) < chord::kStemLength)
    return 1;
  const uint8_t* stem = stream.data() + stemOffset;
  const uint8_t f = stem[chord::kStemFlags];
  const RECT box = RecordRect(stem);
  const bool up = (f & chord::kStemUp) != 0;
  const bool down = (f & chord::kStemDown) != 0;
  int xc = ctx.ScaleX((box.left + box.right) >> 1);
  // An unbeamed up-stem takes the middle between the box's left edge and the stem line instead of
  // the box's middle. This must happen before dx is added to xs, or half of dx would be counted
  // twice.
  if (up && (f & chord::kStemNotBeamed))
    xc = (ctx.ScaleX(box.left) + xs) >> 1;
  xc += dx;
  xs += dx;
  CGlyphPainter glyphs(ctx);
  const int vs = ctx.m_nViewSpacing;
  // Marks on the stem's side line up with the stem line, those on the other side with the centre
  // xc. Both stacks start one space outside the stem's box.
  Stack stack{dc, glyphs, vs, ctx.m_nViewHeight, dy, up ? xs : xc, down ? xs : xc,
              ctx.ScaleY(box.top) + dy - vs, ctx.ScaleY(box.bottom) + dy + vs};

  const uint8_t marks = stem[21];
  // Marks byte 0xB0 holds 2, 3, 0, 0 from the top bits down: staccato above, tenuto below, no
  // accents.
  stack.Mark(Placement(marks, 6), kStaccatoGlyph, kStaccatoGlyph);
  stack.Mark(Placement(marks, 4), kTenutoGlyph, kTenutoGlyph);
  stack.Mark(Placement(marks, 2), kAccentGlyph, kAccentGlyph);
  stack.Mark(Placement(marks, 0), kSoftAccentAboveGlyph, kSoftAccentBelowGlyph);

  // The fermata sits over the heads, or on the stem side of short notes.
  const int fermata = Placement(stem[kStemFermataByte], 0);
  const bool stemSide = (f & 0x0F) != 0 && (stem[chord::kStemNoteValue] & 0x7F) > 2;
  // Works on a copy so that centring the fermata does not move the ornaments drawn later; only the
  // heights it used up are copied back.
  Stack fermataStack = stack;
  if (!stemSide)
    fermataStack.xAbove = fermataStack.xBelow = xc;
  fermataStack.Clear(fermata);
  fermataStack.Mark(fermata, kFermataAboveGlyph, kFermataBelowGlyph);
  stack.e = fermataStack.e;
  stack.h = fermataStack.h;

  for (const auto& [byte, glyph] : {std::pair{stem[22], kMordentGlyph}, std::pair{stem[23], kInvertedMordentGlyph}}) {
    // Clearing only ever moves the position outwards, so marks already stacked beyond the staff
    // keep their distance.
    stack.Clear(Placement(byte, 6));
    stack.Ornament(byte, glyph);
  }
  stack.Ornament(stem[24], kTurnGlyph);

  const int strokes = stem[26] & 0x07;
  if (strokes != 0) {
    int t = ctx.ScaleY(box.top) + dy;
    int b = ctx.ScaleY(box.bottom) + dy;
    const int flag = glyphs.MeasureSymbolHeight(dc, kStemFlagGlyph);
    if (down)
      t += flag;
    else
      b -= flag;
    const kv::Size size = glyphs.MeasureSymbolSize(dc, kTremoloGlyph + strokes);
    // The strokes sit a third of a space inside the stem's end, at the bottom for a down-stem and
    // at the top otherwise, and are centred on the stem line.
    const int y = down ? b - vs / 3 - size.cy : t + vs / 3;
    glyphs.DrawSymbol(dc, xs - (size.cx >> 1), y, kTremoloGlyph + strokes);
  }
  return 1;
}

int TrillGlyph(int kind)
{
  switch (kind) {
    case 2:
      return 71;
    case 4:
      return 72;
    case 6:
      return 73;
    default:
      return 70;
  }
}

int RelayoutTrillRecord(std::span<uint8_t> stream, int offset, int partnerOffset, const CStaffDrawContext& ctx)
{
  // Yields 0 for a negative offset, so a missing partner can be passed as -1 and simply fails the
  // tag test.
  auto tagAt = [&](int at) { return at >= 0 ? chord::TagAt(stream, size_t(at)) : 0u; };
  if (tagAt(offset) != marking::kTrillTag || chord::RecordLengthAt(stream, size_t(offset)) < marking::kLength)
    return -1;
  uint8_t* trill = stream.data() + offset;
  CGlyphPainter glyphs(ctx);
  const int glyph = TrillGlyph(trill[marking::kKind]);
  const int w = glyphs.GlyphWidth(glyph);
  const int h = glyphs.GlyphHeight(glyph);
  const int s = ctx.m_nSpacing;
  Rect16 r = Rect16::Load(trill + 8);
  // An empty rectangle is treated as a centre point: left 100 with a glyph 20 wide becomes 90 to
  // 110. One empty dimension is enough. A wide rectangle keeps its left, right and bottom, since
  // its width carries the wavy line.
  if (r.right == r.left || r.bottom == r.top)
    r.Set(r.left - w / 2, r.top - h / 2, r.left - w / 2 + w, r.top - h / 2 + h);
  else if (r.right - r.left < w)
    r.Set(r.left, r.top, r.left + w, r.top + h);
  else
    r.top = int16_t(r.bottom - h);
  // Moves the trill up only; one that is already high enough stays where it is.
  auto lift = [&r](int bottom) {
    if (r.bottom > bottom)
      r.Offset(0, bottom - r.bottom);
  };
  lift(-s);
  for (size_t at = 0; at + 8 <= stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    // A length under 8 or past the stream ends the scan, which also keeps a zero length from
    // looping forever.
    if (length < 8 || at + size_t(length) > stream.size())
      break;
    if (chord::TagAt(stream, at) == chord::kStemTag) {
      const Rect16 stem = Rect16::Load(stream.data() + at + 8);
      // Edges that merely touch do not count as meeting. Each stem is tested against the trill as
      // lifted so far: with space 8, a trill from -28 to -8 meeting a stem whose top is -20 moves
      // to -48 to -28.
      if (r.left < stem.right && stem.left < r.right && r.top < stem.bottom && stem.top < r.bottom)
        lift(stem.top - s);
    }
    at += size_t(length);
  }
  r.Store(trill + 8);
  if (tagAt(partnerOffset) == kv::FourCC("tri-") &&
      chord::RecordLengthAt(stream, size_t(partnerOffset)) >= marking::kLength) {
    uint8_t* partner = stream.data() + partnerOffset;
    r.Store(partner + 8);
    // The partner takes the trill's anchor offset along with its rectangle, so the two records
    // stay in step.
    SetRecordAnchorOffset(partner, RecordAnchorOffset(trill));
  }
  return offset;
}

int DrawTrillRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
                    bool dragging)
{
  RECT view;
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  RECT own;
  ShortRectToRect(record, own);
  const int glyph = TrillGlyph(record[marking::kKind]);
  CGlyphPainter glyphs(ctx);
  dc.Save();
  dc.SetTextColour(colour);
  const kv::Point at = ctx.ToViewPoint(PackPoint(own.left, own.top));
  glyphs.DrawSymbol(dc, at.x, at.y, glyph);
  const int vs = ctx.m_nViewSpacing;
  int xw = at.x + glyphs.MeasureSymbolWidth(dc, glyph) + vs / 2;
  // Each piece advances by 15/16 of its width so that neighbours overlap slightly and join up. The
  // minimum of 1 keeps the loop below moving when the measured width is tiny or zero.
  const int step = std::max(glyphs.MeasureSymbolWidth(dc, kWavyLineGlyph) * 15 / 16, 1);
  const int xr = ctx.ScaleX(own.right);
  const int y = ctx.ScaleY(own.bottom) - vs / 2;
  for (; xw < xr - step; xw += step) glyphs.DrawSymbol(dc, xw, y, kWavyLineGlyph);
  if (dragging) {
    dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, colour});
    // The handles need the view origin added here, while DrawSymbol is given the same positions
    // without it.
    DrawHandle(dc, xr + ctx.m_nViewX, y + ctx.m_nViewY);
    DrawHandle(dc, at.x + ctx.m_nViewX, y + ctx.m_nViewY);
  }
  dc.Restore();
  return 1;
}

int DrawHairpinRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
                      bool dragging)
{
  RECT v;
  GetObjectScreenRect(record, v, ctx);
  if (!IsVisibleInClip(dc, v))
    return 1;
  dc.Save();
  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, colour});
  const int m = (v.top + v.bottom) >> 1;
  const bool crescendo = record[marking::kKind] == 1;
  // One polyline through the tip draws both lines. A rectangle from (10, 20) to (110, 40) of kind
  // 1 gives (110, 20), (10, 30), (110, 40); any other kind swaps left and right.
  const kv::Point points[] = {
      crescendo ? kv::Point{v.right, v.top} : kv::Point{v.left, v.top},
      crescendo ? kv::Point{v.left, m} : kv::Point{v.right, m},
      crescendo ? kv::Point{v.right, v.bottom} : kv::Point{v.left, v.bottom},
  };
  dc.Polyline(points);
  if (dragging)
    for (const kv::Point& p : points) DrawHandle(dc, p.x, p.y);
  dc.Restore();
  return 1;
}
