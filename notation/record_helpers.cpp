/*
 * Reads and changes object records in place as raw bytes, and turns their stored rectangles into
 * positions for layout and drawing. The rectangle setters meet in StoreRect, which writes 16-bit
 * edges relative to the staff origin, so callers holding page positions pass that origin along.
 * The note helpers combine a record's step and side bits with glyph sizes from CGlyphPainter and
 * spacings from the draw context. Lengths and tags are not checked here, apart from the
 * continuation mark: the caller must pass a complete record of the kind that the helper reads.
 */
#include "notation/record_helpers.h"

#include <cstring>
#include <numeric>
#include <utility>

#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

constexpr uint8_t kSelectedBit = 0x01;
constexpr uint8_t kHiddenBit = 0x02;
constexpr size_t kStyleByte = 19;

Rect16 RectOf(const uint8_t* record)
{
  return Rect16::Load(record + chord::kRectOffset);
}

void StoreRect(uint8_t* record, int left, int top, int right, int bottom)
{
  Rect16 r;
  r.Set(left, top, right, bottom);
  r.Store(record + chord::kRectOffset);
}

// Returns the old state as 0 or 1, so that a caller can tell a change from a repeat. The other
// flags in the byte are kept.
int SetFlagBit(uint8_t* record, uint8_t bit, bool on)
{
  uint8_t& flags = record[chord::kFlagsOffset];
  const int previous = (flags & bit) ? 1 : 0;
  if (previous != (on ? 1 : 0))
    flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
  return previous;
}

}  // namespace

int SetRecordSelected(uint8_t* record, bool on)
{
  return SetFlagBit(record, kSelectedBit, on);
}

int SetRecordHidden(uint8_t* record, bool on)
{
  return SetFlagBit(record, kHiddenBit, on);
}

bool IsRecordHidden(const uint8_t* record)
{
  return (record[chord::kFlagsOffset] & kHiddenBit) != 0;
}

bool IsRecordSelected(const uint8_t* record)
{
  return (record[chord::kFlagsOffset] & kSelectedBit) != 0;
}

bool IsContinuationRecord(const uint8_t* record)
{
  return record[3] == '~' || record[3] == '^';
}

int16_t RecordAnchorOffset(const uint8_t* record)
{
  return kv::LoadI16LE(record, chord::kAnchorOffset);
}

// The anchor is narrowed to 16 bits, so a value outside that range is not kept.
void SetRecordAnchorOffset(uint8_t* record, int anchor)
{
  kv::StoreI16LE(record, chord::kAnchorOffset, int16_t(anchor));
}

// Stores a rectangle without width or height: x 120 with originX 100 gives left and right 20.
// GetObjectScreenRect treats such a record as empty.
void SetRecordPoint(uint8_t* record, int x, int y, int originX, int originY, int anchor)
{
  if (IsContinuationRecord(record))
    return;
  StoreRect(record, x - originX, y - originY, x - originX, y - originY);
  SetRecordAnchorOffset(record, anchor);
}

void SetRecordRect(uint8_t* record, const RECT& r, int originX, int originY, int anchor)
{
  if (IsContinuationRecord(record))
    return;
  StoreRect(record, r.left - originX, r.top - originY, r.right - originX, r.bottom - originY);
  SetRecordAnchorOffset(record, anchor);
}

void SetRecordSize(uint8_t* record, int w, int h)
{
  if (IsContinuationRecord(record))
    return;
  Rect16 r = RectOf(record);
  StoreRect(record, r.left, r.top, r.left + w, r.top + h);
}

void SetRecordBounds(uint8_t* record, int left, int top, int right, int bottom)
{
  if (IsContinuationRecord(record))
    return;
  StoreRect(record, left, top, right, bottom);
}

// The continuation test in SetRecordBounds covers this setter too.
void SetRecordOriginSize(uint8_t* record, int left, int top, int w, int h)
{
  SetRecordBounds(record, left, top, left + w, top + h);
}

void SetRecordRectAndStyle(uint8_t* record, const RECT& r, int highBits)
{
  if (record[3] == '~')
    return;
  StoreRect(record, r.left, r.top, r.right, r.bottom);
  // The low four bits survive. highBits is merged unmasked, so its own low four bits must be
  // clear: 0x30 over 0x12 gives 0x32.
  record[kStyleByte] = uint8_t(highBits | (record[kStyleByte] & 0x0F));
}

int ShortRectToRect(const uint8_t* record, RECT& out)
{
  if (IsContinuationRecord(record)) {
    out = RECT{};
    return 0;
  }
  RectOf(record).ToRect(out);
  return out.right - out.left;
}

RECT RecordRect(const uint8_t* record)
{
  RECT r;
  ShortRectToRect(record, r);
  return r;
}

int GetObjectScreenRect(const uint8_t* record, RECT& out, const CStaffDrawContext& ctx)
{
  const int width = ShortRectToRect(record, out);
  // On this exit out still holds the stored, unscaled rectangle. A filled record with anchor 0
  // also returns 0, so the result alone does not tell the two apart.
  if (width <= 0 || out.top >= out.bottom)
    return 0;
  int result = RecordAnchorOffset(record);
  if (ctx.m_pRatio && !ctx.m_pRatio->IsIdentity())
    result = ctx.ScaleY(result);
  out = ToViewRectWithOrigin(ctx, out);
  return result;
}

int AddStemSideOffset(const uint8_t* stem, int x, int w)
{
  return (stem[chord::kStemFlags] & chord::kStemUp) ? x + w : x;
}

// w is added after the scaling, so it must be in view scale when ctx has a ratio and in staff
// scale otherwise. With left 40, anchor 6 and w 10 the result is 56 for an up stem and 46 for a
// down stem.
int GetRecordAnchorX(const uint8_t* record, int w, const CStaffDrawContext* ctx)
{
  int x = RectOf(record).left + RecordAnchorOffset(record);
  if (ctx)
    x = ctx->ScaleX(x);
  return AddStemSideOffset(record, x, w);
}

kv::Point GetNoteHeadCentre(const uint8_t* note, const uint8_t* stem, const CStaffDrawContext& ctx)
{
  CGlyphPainter glyphs(ctx);
  const int w = glyphs.GlyphWidth(13);
  // The null context keeps x in staff scale. For a stem at 46 and a head 10 wide this gives 51
  // with the stem up and 41 with it down, before the side shift.
  int x = GetRecordAnchorX(stem, w, nullptr) - w / 2;
  if (note[chord::kNotePlacement] & chord::kSideRight)
    x += ctx.m_nSpacing;
  return {x, ctx.StepYProportional(note[chord::kNoteStep])};
}

void PlaceNoteHeadRect(const uint8_t* note, RECT& r, int code, const CStaffDrawContext& ctx)
{
  CGlyphPainter glyphs(ctx);
  const kv::Size size = glyphs.GlyphSize(code);
  r.top = ctx.StepYProportional(note[chord::kNoteStep]) - size.cy / 2;
  r.bottom = r.top + size.cy;
  // The caller's left edge is the line the head is set against: from 50, a head 10 wide covers 40
  // to 50 on the left side and 50 to 60 otherwise.
  if (note[chord::kNotePlacement] & chord::kSideLeft) {
    r.right = r.left;
    r.left -= size.cx;
  } else {
    r.right = r.left + size.cx;
  }
}

void DrawNoteGlyphAtStep(const uint8_t* note, kv::Painter& dc, const CStaffDrawContext& ctx, int code, int x,
                         RECT& out, int dx, int dy)
{
  CGlyphPainter glyphs(ctx);
  const kv::Size box = glyphs.MeasureSymbolSize(dc, code);
  const int step = note[chord::kNoteStep];
  // A head that is not on the right side ends one line thickness past x, so it overlaps a line
  // drawn at x.
  out.left = (note[chord::kNotePlacement] & chord::kSideRight) ? x : x + ctx.m_nViewLineUnit - box.cx;
  // Step 136 lies at y 0 and two steps make one spacing, higher steps lying further up. With
  // spacing 8, step 133 gives 8 plus the odd half of 4, so 12.
  int top = ((136 - step) >> 1) * ctx.m_nViewSpacing;
  if (step & 1)
    top += ctx.m_nViewSpacing >> 1;
  out.top = top - ((box.cy - ctx.m_nViewLineUnit) >> 1);
  out.right = out.left + box.cx;
  out.bottom = out.top + box.cy;
  // The offsets move the drawing but not out, which a caller must shift itself if it wants the
  // painted place.
  glyphs.DrawSymbol(dc, out.left + dx, out.top + dy, code);
}

void DrawLedgerLine(kv::Painter& dc, const CStaffDrawContext& ctx, const RECT& head, int step, kv::Colour colour,
                    int dx, int dy)
{
  // An odd step takes the line just above it: steps 134 and 133 both give one spacing. The head's
  // rectangle must come without dx and dy, since they are added below.
  const int y = ((136 - step) >> 1) * ctx.m_nViewSpacing;
  RECT r{head.left - ctx.m_nViewSpacing / 2 + dx, y + dy, head.right + ctx.m_nViewSpacing / 2 + dx,
         y + ctx.m_nViewLineUnit + dy};
  ctx.FillRect(dc, r, colour);
}

bool IsUncommonTupletRatio(const uint8_t* tuplet)
{
  // Pairs are actual count, then normal count, and the order matters: 4:3 is common while 3:4 is
  // not.
  static constexpr std::pair<int, int> kCommon[] = {{2, 3}, {3, 2}, {4, 3}, {5, 4}, {6, 4}};
  const std::pair<int, int> counts{tuplet[chord::kTupletActual], tuplet[chord::kTupletNormal]};
  for (const auto& c : kCommon)
    if (c == counts)
      return false;
  return true;
}

bool SwapAdjacentBlocks(uint8_t* p, int first, int second)
{
  if (first <= 0 || second <= 0)
    return false;
  // Rotation left by `first` over first + second bytes, cycle by cycle: each
  // position takes the byte `first` places after it.
  const int n = first + second;
  // The positions fall into gcd(n, first) separate cycles, and each must be turned once. Blocks of
  // 2 and 4 bytes give two cycles: 0, 2, 4 and 1, 3, 5.
  const int cycles = std::gcd(n, first);
  for (int start = 0; start < cycles; ++start) {
    // The first byte of the cycle is overwritten at once, so it is held here and put into the
    // cycle's last place.
    const uint8_t carried = p[start];
    int at = start;
    for (;;) {
      int from = at + first;
      // One subtraction is enough, as both at and first are below n.
      if (from >= n)
        from -= n;
      if (from == start)
        break;
      p[at] = p[from];
      at = from;
    }
    p[at] = carried;
  }
  return true;
}
