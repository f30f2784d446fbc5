/*
 * Turns the value byte of tempo word and dynamics records into a symbol code, sizes the record
 * from that symbol and draws it. Relayout works in staff scale and writes the box; drawing reads
 * only its top-left corner and converts that to view scale. Both go through the same code lookup,
 * so the box and the drawn symbol agree.
 */
#include "notation/dynamics.h"

#include <algorithm>

#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/symbol_catalogue.h"
#include "notation/text_font_selector.h"
#include "score/chord_record.h"

namespace words {

std::optional<int> TempoValueOfTool(int toolId)
{
  if (toolId < kFirstTempoTool || toolId > kLastTempoTool)
    return std::nullopt;
  // Tool 16518 gives 1 and tool 16525 gives 8.
  return toolId - kFirstTempoTool + 1;
}

int TempoWordCode(int value)
{
  // Value 1 gives code 1000 and value 8 gives 1007.
  return value >= 1 && value <= 8 ? 999 + value : 1000;
}

std::optional<int> DynamicsCode(int subtype)
{
  const int index = g_DynamicsCatalogue.FindTag("dyns", subtype);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_DynamicsCatalogue.GetEntry(index) : nullptr;
  if (!entry)
    return std::nullopt;
  return entry->code;
}

}  // namespace words

using namespace words;

int RelayoutTempoWordRecord(uint8_t* record, const CStaffDrawContext& ctx)
{
  if (kv::LoadU32LE(record, 0) != kTempoTag)
    return -1;
  const kv::Size size = CGlyphPainter(ctx).GlyphSize(TempoWordCode(record[kValue]));
  SetRecordSize(record, size.cx, size.cy);
  return 0;
}

int RelayoutDynamicsRecord(std::span<uint8_t> stream, int offset, const CStaffDrawContext& ctx)
{
  // The length is checked before the value byte at 16 is read.
  if (offset < 0 || chord::RecordLengthAt(stream, size_t(offset)) < kLength ||
      chord::TagAt(stream, size_t(offset)) != kDynamicsTag)
    return -1;
  uint8_t* record = stream.data() + offset;
  const int subtype = record[kValue];
  const std::optional<int> code = DynamicsCode(subtype);
  if (!code)
    return -1;
  const kv::Size size = CGlyphPainter(ctx).GlyphSize(*code);
  // The new size must be stored first, since the collision test below reads the box back from the
  // record.
  SetRecordSize(record, size.cx, size.cy);
  if (subtype != kSf && subtype != kSfz)
    return 0;
  RECT mark = RecordRect(record);
  const int s = ctx.m_nSpacing;
  // Searches from the start of the stream, not from the mark, and stops at the first stem that is
  // hit.
  for (size_t at = 0; at < stream.size();) {
    const int n = chord::RecordLengthAt(stream, at);
    if (n <= 0)
      break;
    if (chord::TagAt(stream, at) == chord::kStemTag) {
      const RECT stem = RecordRect(stream.data() + at);
      const bool meets = mark.left < stem.right && stem.left < mark.right && mark.top < stem.bottom &&
                         stem.top < mark.bottom;
      // A stem's box can be a line; it meets the mark when it crosses it.
      const bool crosses = stem.left >= mark.left && stem.left <= mark.right && stem.top < mark.bottom &&
                           stem.bottom > mark.top;
      if (meets || crosses) {
        const int h = mark.bottom - mark.top;
        const int w = mark.right - mark.left;
        const bool below = (mark.top + mark.bottom) / 2 >= (stem.top + stem.bottom) / 2;
        mark.top = below ? stem.bottom + s : stem.top - s - h;
        mark.left = (stem.left + stem.right) / 2 - w / 2;
        // With s = 8 a mark below starts no higher than 40. A mark above with height 10 has its
        // top at -18 or less, so its foot stays a space above the staff's origin.
        if (below)
          mark.top = std::max<int>(mark.top, 5 * s);
        else
          mark.top = std::min<int>(mark.top, -s - h);
        mark.right = mark.left + w;
        mark.bottom = mark.top + h;
        // The mark keeps the time it was placed at: its anchor x stays.
        const int anchorX = RecordRect(record).left + RecordAnchorOffset(record);
        SetRecordBounds(record, mark.left, mark.top, mark.right, mark.bottom);
        // The offset is relative to the left edge, so it absorbs the move: left 100 with offset 5
        // is 105, and a new left of 92 needs offset 13.
        SetRecordAnchorOffset(record, anchorX - mark.left);
        break;
      }
    }
    at += size_t(n);
  }
  return 0;
}

namespace {

int DrawWord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
             int code)
{
  RECT view{};
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  const RECT r = RecordRect(record);
  // Without the font nothing is drawn, yet the result is still 1.
  CTextFontSelector font(dc, 1, ctx.m_nViewSpacing, colour);
  if (font.IsSelected())
    CGlyphPainter(ctx).DrawSymbol(dc, ctx.ScaleX(r.left), ctx.ScaleY(r.top), code);
  return 1;
}

}  // namespace

int DrawTempoWordRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                        kv::Colour colour)
{
  return DrawWord(dc, record, ctx, colour, TempoWordCode(record[kValue]));
}

int DrawDynamicsRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                       kv::Colour colour)
{
  // A subtype outside the catalogue (a damaged file) has no symbol to draw.
  const std::optional<int> code = DynamicsCode(record[kValue]);
  return code ? DrawWord(dc, record, ctx, colour, *code) : 1;
}
