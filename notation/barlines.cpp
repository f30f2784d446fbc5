/*
 * Lays out and draws barlines and repeat marks kept as tagged, variable-length records in a
 * staff's byte stream. Layout works in staff scale: the kind table gives a barline's margin and
 * width, and the result is written back into the record as a rectangle and an anchor offset.
 * Drawing reads those fields and scales them to the view, so a record has to be laid out before it
 * is drawn. The stream walks step by record length and stop at a length of 0 or less, which would
 * otherwise keep them on the same record forever.
 */
#include "notation/barlines.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "notation/text_font_selector.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/row_walk.h"

namespace barline {
namespace {

// The columns are kind, pattern and core width. Pattern 228 is binary 11100100: strip 0 filled,
// strips 1 and 2 clear, strips 3 to 5 filled, so a thin line, a gap and a thick line. The width is
// stored apart because it can differ from the strip count: 130 has three strips but four units.
// The 129 row must stay first, since LookupKind falls back to it.
constexpr KindEntry kKinds[] = {
    {129, 4, 1},  {130, 28, 4},   {131, 36, 4},   {132, 228, 6},  {133, 156, 6},  {134, 38, 4},
    {135, 37, 4}, {136, 158, 6},  {137, 229, 6},  {138, 31, 4},   {139, 39, 4},   {140, 1255, 9},
    {141, 4, 0},  {142, 924, 10}, {143, 926, 10}, {144, 925, 10}, {145, 927, 10}, {146, 292, 7},
};

constexpr struct {
  int toolId;
  int kind;
} kTools[] = {{16456, 129}, {16457, 131}, {16458, 132}, {16459, 136}, {16460, 137}, {16461, 140}};

}  // namespace

KindEntry LookupKind(int kind)
{
  for (const KindEntry& e : kKinds)
    if (e.kind == kind)
      return e;
  return kKinds[0];
}

// The count includes the gaps. For pattern 36 the highest bit is 5, which gives 4 strips, of which
// the first and the last are filled. A pattern with nothing above the dot bits gives 0.
int StripCount(uint16_t pattern)
{
  int highest = 0;
  for (int bit = 2; bit < 16; ++bit)
    if (pattern & (1u << bit))
      highest = bit;
  return highest >= 2 ? highest - 1 : 0;
}

bool HasLeftDots(int kind)
{
  return (LookupKind(kind).pattern & 1) != 0;
}

bool HasRightDots(int kind)
{
  return (LookupKind(kind).pattern & 2) != 0;
}

std::optional<int> FindBarlineTool(int toolId)
{
  for (const auto& tool : kTools)
    if (tool.toolId == toolId)
      return tool.kind;
  return std::nullopt;
}

int KindForEnding(int endingByte)
{
  const int start = endingByte & kEndingStartBits;
  const int end = endingByte & kEndingEndBits;
  // 0x10 and 0x12 give 137, while 0x20, a later ending that closes with none starting, falls
  // through to 132.
  if (end && (start || end == 0x10))
    return 137;
  if (end)
    return 132;
  if (start)
    return 129;
  return 0;
}

}  // namespace barline

using namespace barline;

namespace {

// A negative offset is refused before the cast to size_t would turn it into a huge index. The
// length test ensures the record is long enough for the barline view that callers put on it.
uint8_t* BarlineAt(std::span<uint8_t> stream, int offset)
{
  if (offset < 0 || chord::RecordLengthAt(stream, size_t(offset)) < ConstBarlineRecordView::kSize ||
      chord::TagAt(stream, size_t(offset)) != kTag)
    return nullptr;
  return stream.data() + offset;
}

}  // namespace

uint8_t* FindBarlineWithKey(std::span<uint8_t> stream, int16_t key)
{
  for (size_t at = 0; at < stream.size();) {
    const int n = chord::RecordLengthAt(stream, at);
    if (n <= 0)
      break;
    if (uint8_t* record = BarlineAt(stream, int(at)); record && ConstBarlineRecordView(record).XCopy() == key)
      return record;
    at += size_t(n);
  }
  return nullptr;
}

bool OnlySignaturesFollow(std::span<const uint8_t> stream, int offset)
{
  constexpr uint32_t kClosingTag = kv::FourCC("send");
  int signatures = 0;
  // A length below 0 is taken as 0, so the walk starts on the record itself, stops at once and the
  // answer is false.
  for (size_t at = size_t(offset) + size_t(std::max(chord::RecordLengthAt(stream, size_t(offset)), 0));
       at < stream.size();) {
    const int n = chord::RecordLengthAt(stream, at);
    const uint32_t tag = chord::TagAt(stream, at);
    if (n <= 0 || tag == kClosingTag)
      break;
    if (tag != kv::FourCC("kysg") && tag != kv::FourCC("tmsg"))
      return false;
    ++signatures;
    at += size_t(n);
  }
  return signatures > 0;
}

BarlineGeometry BarlineColumnGeometry(const uint8_t* record, const CStaffDrawContext& ctx, bool signaturesFollow)
{
  const int u = ctx.m_nLineUnit;
  const int kind = ConstBarlineRecordView(record).KindCode();
  const KindEntry entry = LookupKind(kind);
  BarlineGeometry g;
  // StoreBarlineGeometry writes left as x minus margin and the margin as anchor offset, so this
  // sum gives the same x back on a second layout, even if a new kind has changed the margin.
  g.x = RecordRect(record).left + RecordAnchorOffset(record);
  g.margin = HasLeftDots(kind) ? 8 * u : 2 * u;
  // The 4 fixed units leave 2 on either side of the core. With a line unit of 1, kind 132 gets
  // margin 2 and width 4 + 6 = 10; kind 137 adds left dots and gets margin 8 and width 16.
  g.width = (4 + entry.coreUnits) * u + (HasLeftDots(kind) ? 6 * u : 0) + (HasRightDots(kind) ? 6 * u : 0);
  // A barline close to the staff's end closes the staff.
  if (ctx.m_nWidth - g.x < 2 * ctx.m_nSpacing && !signaturesFollow)
    g.x = ctx.m_nWidth - entry.coreUnits * u;
  return g;
}

void StoreBarlineGeometry(uint8_t* record, const BarlineGeometry& g, int top, int bottom, int staffHeight)
{
  // A negative top is the bottom of the staff above and is kept. A top of 0 on a staff 40 high
  // becomes -20.
  if (top >= 0)
    top -= staffHeight / 2;
  SetRecordBounds(record, g.x - g.margin, top, g.x - g.margin + g.width, bottom);
  SetRecordAnchorOffset(record, g.margin);
}

int LayoutStaffBarlines(std::span<uint8_t> stream, const CStaffDrawContext& ctx,
                        std::optional<int> aboveBottom, std::optional<int> belowTop)
{
  int count = 0;
  for (size_t at = 0; at < stream.size();) {
    const int n = chord::RecordLengthAt(stream, at);
    if (n <= 0)
      break;
    if (uint8_t* record = BarlineAt(stream, int(at))) {
      const BarlineGeometry g = BarlineColumnGeometry(record, ctx, OnlySignaturesFollow(stream, int(at)));
      StoreBarlineGeometry(record, g, aboveBottom.value_or(0), belowTop.value_or(ctx.m_nHeight), ctx.m_nHeight);
      ++count;
    }
    at += size_t(n);
  }
  return count;
}

std::optional<int> ShownMeasureNumber(const uint8_t* record, int measureOffset)
{
  const ConstBarlineRecordView barline(record);
  const int number = barline.MeasureNumber();
  // Number 3 with offset -2 shows 1; with offset -3 it shows nothing.
  if (number <= 0 || number + measureOffset <= 0 || barline.Ending() != 0)
    return std::nullopt;
  return number + measureOffset;
}

std::optional<RECT> MeasureNumberRoom(const uint8_t* record, const CStaffDrawContext& ctx, int measureOffset)
{
  const std::optional<int> number = ShownMeasureNumber(record, measureOffset);
  if (!number)
    return std::nullopt;
  const int digits = int(std::to_string(*number).size());
  // This x and the top below follow the place where DrawBarlineRecord puts the number, so a change
  // to one needs the same change in the other.
  const int x = RecordRect(record).left + RecordAnchorOffset(record) + ctx.m_nLineUnit / 2;
  const int top = -ctx.m_nHeight / 2;
  return RECT{x, top, x + digits * ctx.m_nSpacing, top + ctx.m_nSpacing};
}

// Row 0's barline decides x, margin and width for the whole column, so the staves line up; the
// vertical extent is worked out per staff. A staff without a barline of this key is left alone.
int RelayoutBarlineColumn(ScoreSessionCore& context, int offset)
{
  if (offset < 0)
    return -1;
  BarlineGeometry geometry;
  int16_t key = 0;
  {
    SessionScope scope(&context);
    std::optional<RowStaff> staff = OpenRowStaff(context, 0);
    const uint8_t* record = staff ? BarlineAt(staff->stream, offset) : nullptr;
    if (!record)
      return -1;
    geometry = BarlineColumnGeometry(record, staff->ctx, OnlySignaturesFollow(staff->stream, offset));
    key = ConstBarlineRecordView(record).XCopy();
  }
  // Each staff's barline reaches to its neighbours: from the bottom of the
  // staff above to the top of the staff below.
  struct Frame {
    int top, bottom;
  };
  // The frames are collected in a walk of their own because a staff needs the top of the staff
  // below it, which a single walk would not have reached yet.
  std::vector<Frame> frames;
  ForEachStaffOfEditSystem(context, [&](int, RowStaff& s) {
    frames.push_back({s.ctx.m_nStaffY, s.ctx.m_nStaffY + s.ctx.m_nHeight});
  });
  size_t index = 0;
  ForEachStaffOfEditSystem(context, [&](int, RowStaff& s) {
    const size_t i = index++;
    if (uint8_t* record = FindBarlineWithKey(s.stream, key)) {
      const int staffTop = s.ctx.m_nStaffY;
      // With staves 40 high at y 0 and y 100, the first staff's barline ends at 100 - 0 = 100 and
      // the second one's starts at 40 - 100 = -60.
      const int top = i > 0 ? frames[i - 1].bottom - staffTop : 0;
      const int bottom = i + 1 < frames.size() ? frames[i + 1].top - staffTop : s.ctx.m_nHeight;
      StoreBarlineGeometry(record, geometry, top, bottom, s.ctx.m_nHeight);
    }
  });
  return offset;
}

int DrawBarlineRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
                      const BarlineDrawFacts& facts)
{
  RECT view{};
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  const ConstBarlineRecordView barline(record);
  const int u = ctx.m_nViewLineUnit;
  const int s = ctx.m_nViewSpacing;
  const RECT r = RecordRect(record);
  const uint16_t pattern = LookupKind(barline.KindCode()).pattern;
  const int strips = StripCount(pattern);
  int x = ctx.ScaleX(r.left + RecordAnchorOffset(record));
  // Six strips put x five units before the right edge, so the last strip starts exactly on that
  // edge.
  if (ctx.m_nViewWidth - x < 2 * s && !facts.signaturesFollow)
    x = ctx.m_nViewWidth - u * (strips - 1);

  int top = ctx.ScaleY(r.top) - s;
  int bottom = ctx.ScaleY(r.bottom) + s;
  int flags = facts.brokenBarlines ? facts.breakBits & 0x777 : 0;
  // Join bits count only if one of the lowest three is set and the barline stands at least a staff
  // height from the left. Otherwise it runs on to both neighbours.
  if (!(flags & 7) || r.left < ctx.m_nHeight)
    flags = 0;
  if (facts.staffIndex == 0)
    flags |= 2;
  if (facts.lastOfList)
    flags |= 4;
  // Bit 2 cuts the barline at the staff's top line and bit 4 at its bottom line. The first and
  // last staff get these bits above, having no neighbour to reach for.
  top = (flags & 2) ? 0 : std::min(top, 0);
  const int bottomLine = ctx.m_nViewLineUnit + ctx.m_nLineGaps * s;
  if ((flags & 4) || bottom < bottomLine)
    bottom = bottomLine;

  for (int i = 0; i < strips; ++i)
    if (pattern & (1u << (2 + i)))
      ctx.FillRect(dc, RECT{x + i * u, top, x + (i + 1) * u, bottom}, colour);

  if (!ctx.m_bListFlag && (pattern & 3)) {
    const CGlyphPainter glyphs(ctx);
    dc.SetTextColour(colour);
    const kv::Size dot = glyphs.MeasureSymbolSize(dc, kDotGlyph);
    // This is one and a half line gaps down, rounded, less half the dot: the middle of the second
    // space. A view height of 40 with 4 gaps gives 124 / 8 = 15.
    const int y1 = (3 * ctx.m_nViewHeight + ctx.m_nLineGaps) / (2 * ctx.m_nLineGaps) - dot.cy / 2;
    for (int side = 0; side < 2; ++side) {
      if (!(pattern & (1u << side)))
        continue;
      const int dx = side == 0 ? x - 2 * u - dot.cx : x + strips * u + 2 * u;
      glyphs.DrawSymbol(dc, dx, y1, kDotGlyph);
      glyphs.DrawSymbol(dc, dx, y1 + s, kDotGlyph);
    }
  }

  if (facts.staffIndex != 0)
    return 1;
  const uint8_t ending = barline.Ending();
  if (ending != 0) {
    // Staff 0 had bit 2 set above, so top is 0 here and the hook stands above the staff.
    const int hookTop = top - 2 * s;
    const int hookBottom = top - u;
    if (ending & kEndingStartBits) {
      const int sx = x + (strips - 1) * u;
      ctx.FillRect(dc, RECT{sx, hookTop, sx + u, hookBottom}, colour);
      ctx.FillRect(dc, RECT{sx, hookTop, sx + 2 * s, hookTop + u}, colour);
      const int first = ending & kEndingStartBits;
      std::string label = std::to_string(first) + ".";
      // A start of 1 with a count of 2 gives the label "1. 2.".
      for (int n = first + 1; n < first + barline.EndingCount(); ++n) label += " " + std::to_string(n) + ".";
      CTextFontSelector font(dc, 6, s, colour);
      if (font.IsSelected())
        dc.DrawText({ctx.m_nViewX + sx + 2 * u, ctx.m_nViewY + hookTop + u}, label);
    }
    // A value above 15 means an end bit is set. The closing hook turns left from the first strip
    // and the opening one right from the last, so one barline can carry both.
    if (ending > 15) {
      ctx.FillRect(dc, RECT{x, hookTop, x + u, hookBottom}, colour);
      ctx.FillRect(dc, RECT{x + u - 2 * s, hookTop, x + u, hookTop + u}, colour);
    }
    return 1;
  }
  const std::optional<int> number = ShownMeasureNumber(record, facts.measureOffset);
  // Setting 1 has no system index to go by; it takes a barline within one staff height of the left
  // edge as the system's first.
  if (number && (facts.measureNumbers == 2 || (facts.measureNumbers == 1 && x < ctx.m_nViewHeight))) {
    CTextFontSelector font(dc, 2, s, colour);
    if (font.IsSelected())
      dc.DrawText({ctx.m_nViewX + x + u / 2, ctx.m_nViewY + top - ctx.m_nViewHeight / 2}, std::to_string(*number));
  }
  return 1;
}

namespace {

// Byte 16 holds the subtype that is looked up in the catalogue; -1 stands for no entry, and both
// callers test for it.
int RepeatMarkCode(const uint8_t* record)
{
  const int entry = g_RepeatMarkCatalogue.FindTag("repe", record[16]);
  const SymbolCatalogueEntry* e = entry >= 0 ? g_RepeatMarkCatalogue.GetEntry(entry) : nullptr;
  return e ? e->code : -1;
}

}  // namespace

int RelayoutRepeatMarkRecord(uint8_t* record, const CStaffDrawContext& ctx)
{
  const int code = RepeatMarkCode(record);
  if (code < 0)
    return -1;
  const kv::Size size = CGlyphPainter(ctx).GlyphSize(code);
  SetRecordSize(record, size.cx, size.cy);
  return 0;
}

int DrawRepeatMarkRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                         kv::Colour colour)
{
  const int code = RepeatMarkCode(record);
  RECT view{};
  GetObjectScreenRect(record, view, ctx);
  if (code < 0 || !IsVisibleInClip(dc, view))
    return 1;
  const RECT r = RecordRect(record);
  const CGlyphPainter glyphs(ctx);
  // Codes from 1000 up are drawn only if the text font could be selected, with the selector still
  // in scope.
  if (code >= 1000) {
    CTextFontSelector font(dc, 1, ctx.m_nViewSpacing, colour);
    if (font.IsSelected())
      glyphs.DrawSymbol(dc, ctx.ScaleX(r.left), ctx.ScaleY(r.top), code);
  } else {
    dc.SetTextColour(colour);
    glyphs.DrawSymbol(dc, ctx.ScaleX(r.left), ctx.ScaleY(r.top), code);
  }
  return 1;
}
