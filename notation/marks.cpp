/*
 * Lays out line marks, staff marks and tempo markings and draws them, along with the lines that
 * tie a voice across staves. The relayout functions write a record's bounds in staff scale; the
 * record drawing functions turn those bounds into a view rectangle, give up early when it misses
 * the clip, and only then draw. The symbols of line and staff marks come from catalogues searched
 * by the record's tag and subtype.
 */
#include "notation/marks.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "notation/barlines.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "notation/symbol_catalogue.h"
#include "notation/text_font_selector.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_kinds.h"
#include "score/object_records.h"

namespace {

constexpr size_t kLineMarkValue = 20;  // u16: the catalogue subtype
constexpr size_t kStaffMarkKind = 16;  // byte: the catalogue subtype
constexpr char kOttavaTag[4] = {'a', 'l', 'l', '8'};

const char* TagOf(const uint8_t* record)
{
  return reinterpret_cast<const char*>(record);
}

const SymbolCatalogueEntry* LineMarkEntry(const uint8_t* head)
{
  const int i = g_LineMarkCatalogue.FindTag(TagOf(head), kv::LoadU16LE(head, kLineMarkValue));
  return g_LineMarkCatalogue.GetEntry(i);
}

const SymbolCatalogueEntry* StaffMarkEntry(const uint8_t* record)
{
  const int i = g_StaffMarkCatalogue.FindTag(TagOf(record), record[kStaffMarkKind]);
  return g_StaffMarkCatalogue.GetEntry(i);
}

int32_t PackPoint(int x, int y)
{
  // x goes in the low half and y in the high half. Narrowing to 16 bits first keeps the sign bits
  // of a negative x out of y: (-1, 2) packs to 0x0002FFFF.
  return int32_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

}  // namespace

bool IsVisibleInClip(const kv::Painter& dc, const RECT& r)
{
  const std::optional<kv::Rect>& clip = dc.State().clip;
  if (!clip)
    return true;
  const kv::Point o = dc.State().origin;
  // The clip is compared in device coordinates, so the painter's origin is added to r first.
  const kv::Rect device{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
  return !kv::Intersect(*clip, device).IsEmpty();
}

int RelayoutLineMarkRecord(uint8_t* head, const CStaffDrawContext& ctx, const RECT* drag)
{
  if (IsContinuationRecord(head) || g_LineMarkCatalogue.FindTag(TagOf(head), -1) < 0)
    return -1;
  RECT r;
  ShortRectToRect(head, r);
  const int s = ctx.m_nSpacing;
  const bool above = drag && drag->top < drag->bottom;
  // Left and right stay as they are. With a spacing of 8 the mark runs from 56 to 72, or from -40
  // to -24 when it goes above.
  SetRecordBounds(head, r.left, above ? -5 * s : 7 * s, r.right, above ? -3 * s : 9 * s);
  return 0;
}

int RelayoutStaffMarkRecord(uint8_t* record, const CStaffDrawContext& ctx)
{
  const SymbolCatalogueEntry* entry = StaffMarkEntry(record);
  if (!entry)
    return -1;
  const kv::Size size = CGlyphPainter(ctx).GlyphSize(entry->code);
  RECT r;
  ShortRectToRect(record, r);
  // The top-left corner stays put; only the size follows the glyph.
  SetRecordBounds(record, r.left, r.top, r.left + size.cx, r.top + size.cy);
  SetRecordAnchorOffset(record, size.cx / 2);
  return 0;
}

namespace {

// The bottom of a tempo mark lifted over the measure numbers, which stand a
// space high from half a staff above the staff's top line.
int LiftedTempoMarkBottom(const CStaffDrawContext& ctx)
{
  // With a staff height of 32 and a spacing of 8 this is -16 - 4 = -20.
  return -ctx.m_nHeight / 2 - ctx.m_nSpacing / 2;
}

}  // namespace

bool TempoMarkStandsWhereLaidOut(const uint8_t* record, const CStaffDrawContext& ctx)
{
  const RECT r = RecordRect(record);
  const int s = ctx.m_nSpacing;
  // These are exact matches with the boxes RelayoutTempoMarkingRecord writes, so both must change
  // together. With spacing 8 and height 32, the mark is 24 high and its bottom is at -8 or -20.
  return r.bottom - r.top == 3 * s && (r.bottom == -s || r.bottom == LiftedTempoMarkBottom(ctx));
}

void RelayoutTempoMarkingRecord(uint8_t* record, const CStaffDrawContext& ctx, int x, bool staffRelative,
                                std::span<const uint8_t> firstStaff, int measureOffset)
{
  const int s = ctx.m_nSpacing;
  // The box is eight spaces wide, so this centres it on the page x: x = 200, m_nStaffX = 40 and s
  // = 8 give 128 to 192, whose middle is 160.
  if (!staffRelative)
    x = x - 4 * s - ctx.m_nStaffX;
  RECT box{x, -4 * s, x + 8 * s, -s};
  // Over a measure number the mark goes up, half a space clear of it.
  const int liftedBottom = LiftedTempoMarkBottom(ctx);
  for (size_t at = 0; at < firstStaff.size();) {
    const int n = chord::RecordLengthAt(firstStaff, at);
    // A length of 0 or less would never move the walk forward.
    if (n <= 0)
      break;
    if (n >= ConstBarlineRecordView::kSize && chord::TagAt(firstStaff, at) == barline::kTag) {
      const std::optional<RECT> number = MeasureNumberRoom(firstStaff.data() + at, ctx, measureOffset);
      // The comparisons are strict, so boxes that merely touch do not count as overlapping.
      if (number && number->left < box.right && box.left < number->right && number->top < box.bottom &&
          box.top < number->bottom) {
        // The top has to move before the bottom is overwritten. From -32 to -8 with a lifted
        // bottom of -20, both go up 12 to -44 and -20. A second number that overlaps shifts the
        // box by 0.
        box.top -= box.bottom - liftedBottom;
        box.bottom = liftedBottom;
      }
    }
    at += size_t(n);
  }
  SetRecordBounds(record, box.left, box.top, box.right, box.bottom);
}

int DrawLineMarkRecord(kv::Painter& dc, const CStaffDrawContext& ctx, const uint8_t* head, int partCount,
                       const MarkColours& colours, const MarkDrawMode& mode)
{
  RECT view;
  GetObjectScreenRect(head, view, ctx);
  // This comes before the catalogue and part count checks, so a result of 1 does not show that the
  // mark could be drawn.
  if (!IsVisibleInClip(dc, view))
    return 1;
  const SymbolCatalogueEntry* entry = LineMarkEntry(head);
  if (partCount != 2 || !entry)
    return 0;
  RECT own;
  ShortRectToRect(head, own);
  const kv::Point at = ctx.ToViewPoint(PackPoint(own.left, own.top));
  CGlyphPainter glyphs(ctx);
  int width = 0;
  {
    // Words in the line mark font, glyphs in the music font.
    const bool text = entry->code >= 1000;
    CTextFontSelector font(dc, text ? 1 : 0, ctx.m_nViewSpacing, colours.object);
    glyphs.DrawSymbol(dc, at.x, at.y, entry->code);
    width = glyphs.MeasureSymbolWidth(dc, entry->code);
  }
  const bool ottava = std::memcmp(head, kOttavaTag, 4) == 0;
  if (!ottava && (mode.printing || !(mode.hiddenSymbols || mode.editShape)))
    return 1;
  // Only the standard colour gives way to the hidden one; a mark with another object colour keeps
  // it for its line.
  const kv::Colour colour = !ottava && colours.object == colours.standard ? colours.hidden : colours.object;
  RECT r = view;
  const int x = r.left + width + ctx.m_nViewSpacing;
  // When the symbol already fills the rectangle there is no room for a line, which would otherwise
  // run backwards.
  if (x >= r.right)
    return 1;
  dc.Save();
  dc.SetPen(kv::Pen{kv::PenStyle::Dash, 0, colour});
  const int middle = (r.top + r.bottom) / 2;
  dc.MoveTo({x, middle});
  dc.LineTo({r.right, middle});
  // The end hook points towards the staff: down for a mark above the top line, up otherwise. That
  // is read from the staff-scale top, since view coordinates include the origin.
  dc.LineTo({r.right, own.top < 0 ? r.bottom : r.top});
  dc.Restore();
  return 1;
}

int DrawStaffMarkRecord(kv::Painter& dc, const CStaffDrawContext& ctx, const uint8_t* record, kv::Colour colour)
{
  RECT view;
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  const SymbolCatalogueEntry* entry = StaffMarkEntry(record);
  if (!entry)
    return 0;
  RECT own;
  ShortRectToRect(record, own);
  const kv::Point at = ctx.ToViewPoint(PackPoint(own.left, own.top));
  dc.Save();
  dc.SetTextColour(colour);
  CGlyphPainter(ctx).DrawSymbol(dc, at.x, at.y, entry->code);
  dc.Restore();
  return 1;
}

int DrawTempoMarkingRecord(kv::Painter& dc, const CStaffDrawContext& ctx, uint8_t* record, kv::Colour colour)
{
  RECT view;
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  RECT r;
  ShortRectToRect(record, r);
  ctx.ToViewRect(r);
  r.left += ctx.m_nViewX;
  r.right += ctx.m_nViewX;
  r.top += ctx.m_nViewY;
  r.bottom += ctx.m_nViewY;
  CTemkObj mark;
  // The span is made without reading the record's length, so the caller must pass at least
  // CTemkObj::kSize bytes.
  if (!mark.AttachDetached(std::span<uint8_t>(record, CTemkObj::kSize)))
    return 0;
  dc.Save();
  dc.SetTextColour(colour);
  const int drawn = mark.Draw(dc, r, 0, 0);
  dc.Restore();
  return drawn;
}

void DrawVoiceLines(kv::Painter& dc, const RECT& stem, const RECT* earlier, const RECT* later, int direction,
                    int halfSpace, int lineUnit, kv::Colour colour, bool solid)
{
  const int d = halfSpace;
  const bool up = direction < 0;
  // Lines start half a space beyond the stem and stop half a space short of the other one.
  const int y1 = up ? stem.top - d : stem.bottom + d;
  auto endY = [&](const RECT& other) { return up ? other.bottom + d : other.top - d; };
  dc.Save();
  dc.SetPen(kv::Pen{solid ? kv::PenStyle::Solid : kv::PenStyle::Dot, 0, colour});
  auto line = [&](int x1, int x2, int y2) {
    // A line must run the way direction says. Going up with y1 = 96, an end at 64 gives (64 - 96)
    // * -1 = 32 and is drawn; an end at 99 gives -3 and is not.
    if ((y2 - y1) * direction <= 0)
      return;
    // Repeats are stacked away from the stem, and a lineUnit below 1 still draws one line.
    for (int i = 0; i < std::max(lineUnit, 1); ++i)
      dc.Line({x1, y1 + i * direction}, {x2, y2 + i * direction});
  };
  if (earlier)
    line(stem.left - d, earlier->right + d, endY(*earlier));
  if (later)
    line(stem.right + d, later->left - d, endY(*later));
  dc.Restore();
}
