/*
 * Maps palette tools to clef, key and time values, and lays out and draws the three kinds of
 * signature record. Layout works in staff scale and writes a bounding rectangle into the record;
 * drawing works in view scale and reads that rectangle back for its clip test and horizontal
 * position, so a record must be laid out before it is drawn. KeyPasses feeds both the layout and
 * the drawing of a key signature, which keeps their accidentals in the same order. The OnRow
 * functions find the staff from a cursor row and then call the same layout functions.
 */
#include "notation/signatures.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/row_walk.h"
#include "score/staff_respacing.h"
#include "score/staff_scanner.h"

namespace signature {
namespace {

// clefByte is compared whole, bit 7 included, so a clef change has its own row and glyph: code 2
// gives glyph 25, and 130, which is 2 with bit 7 set, gives glyph 28.
struct ClefRow {
  uint8_t clefByte;
  ClefGlyph glyph;
};

// The first row doubles as the fallback of LookupClefGlyph, so clef 1 must stay in front. The
// order of the others is free, as no clef byte appears twice. A negative percentage starts the
// glyph above the staff's top line.
constexpr ClefRow kClefCodeTable[] = {
    {1, {24, -30}},  {2, {25, 0}},    {8, {25, 0}},   {9, {25, 0}},   {4, {26, 0}},
    {3, {26, 25}},   {5, {26, -25}},  {6, {24, -30}}, {7, {24, -30}}, {10, {119, 25}},
    {129, {27, 0}},  {130, {28, 7}},  {136, {28, 7}}, {137, {28, 7}}, {132, {29, 18}},
    {131, {29, 44}}, {133, {29, -8}}, {134, {27, 0}}, {135, {27, 0}},
    // The same glyphs one or two line spaces lower or higher.
    {11, {26, 50}},  {12, {26, -50}}, {13, {24, -5}}, {14, {25, 25}}, {15, {25, -25}},
    {139, {29, 70}}, {140, {29, -34}}, {141, {27, 25}}, {142, {28, 32}}, {143, {28, -18}},
};

// Each code here is also in kClefCodeTable with the same glyph, so the two tables must change
// together. The codes are plain clefs, without the clef change bit.
constexpr ClefTool kClefTools[] = {
    {16447, "Treble Clef", 1, 24},       {16448, "Bass Clef", 2, 25},   {16454, "Ottava Alta", 8, 25},
    {16455, "Ottava Bassa", 9, 25},      {16450, "Alto Clef", 4, 26},   {16449, "Mezzosoprano Clef", 3, 26},
    {16451, "Tenor Clef", 5, 26},        {16452, "Ottava Alta", 6, 24}, {16453, "Ottava Bassa", 7, 24},
    {16553, "Percussion Clef", 10, 119}, {16557, "Soprano Clef", 11, 26},  {16558, "Baritone C Clef", 12, 26},
    {16559, "French Violin Clef", 13, 24}, {16560, "Baritone F Clef", 14, 25}, {16561, "Subbass Clef", 15, 25},
};


}  // namespace

ClefGlyph LookupClefGlyph(uint8_t clefByte)
{
  for (const ClefRow& row : kClefCodeTable)
    if (row.clefByte == clefByte)
      return row.glyph;
  return kClefCodeTable[0].glyph;
}

std::optional<ClefTool> FindClefTool(int toolId)
{
  for (const ClefTool& tool : kClefTools)
    if (tool.toolId == toolId)
      return tool;
  return std::nullopt;
}

std::optional<KeyTool> FindKeyTool(int toolId)
{
  if (toolId >= 16482 && toolId <= 16489)
    return KeyTool{kSharps, toolId - 16482};
  // Subtracting 16489 rather than the first id makes the counts start at one: 16490 is one flat
  // and 16496 is seven. The key without accidentals exists only as the sharps tool 16482.
  if (toolId >= 16490 && toolId <= 16496)
    return KeyTool{kFlats, toolId - 16489};
  return std::nullopt;
}

std::optional<TimeTool> FindTimeTool(int toolId, TimeTool dialogValues)
{
  // A numerator of 0 marks a symbol instead of figures: {0, 4} is drawn with the common time glyph
  // and {0, 2} with the cut time glyph.
  constexpr struct {
    int toolId;
    TimeTool time;
  } kTools[] = {{16474, {0, 4}}, {16475, {0, 2}}, {16476, {2, 2}}, {16477, {2, 4}},
                {16478, {3, 4}}, {16479, {4, 4}}, {16480, {3, 8}}, {16481, {6, 8}}};
  if (toolId == kToolTimeFromDialog)
    return dialogValues;
  for (const auto& tool : kTools)
    if (tool.toolId == toolId)
      return tool.time;
  return std::nullopt;
}

}  // namespace signature

using namespace signature;

namespace {

// Null unless a record of the tag with at least minLength bytes starts at offset. The order of the
// tests matters: a negative offset is turned away before the cast to size_t would make it huge,
// and the tag is read only where a long enough record was found.
uint8_t* RecordOfTag(std::span<uint8_t> stream, int offset, uint32_t tag, int minLength)
{
  if (offset < 0 || chord::RecordLengthAt(stream, size_t(offset)) < minLength ||
      chord::TagAt(stream, size_t(offset)) != tag)
    return nullptr;
  return stream.data() + offset;
}

// One pass of a key signature: the accidentals from `first` to first + n - 1
// of a row, glyph by glyph.
struct KeyPass {
  int glyph = 0;
  bool sharps = true;  // which row of the step table
  int first = 0;
  int count = 0;
};

// The naturals that cancel the key before, then the key's own accidentals.
// Counts from a damaged record are held to the seven steps of the table.
std::array<KeyPass, 2> KeyPasses(const uint8_t* record)
{
  const int prevKind = record[kKeyPrevKind];
  const int kind = record[kKeyKind];
  const int newCount = std::min<int>(record[kKeyCount], 7);
  // Kind 1 is flats; the tools write 16 for sharps, and any other kind the
  // store reads as sharps too.
  const bool prevSharps = prevKind != kFlats;
  const bool sharps = kind != kFlats;
  // With the same kind before and after, the naturals cancel the accidentals the new key no longer
  // has: from four sharps to two, with two naturals stored, they cover indices 2 and 3. When the
  // kind changes they start at 0, in the old key's row of the table.
  KeyPass naturals{kNaturalGlyph, prevSharps, kind == prevKind ? newCount : 0, record[kKeyNaturals]};
  // newCount is at most 7, so the upper limit cannot fall below the lower one, which std::clamp
  // requires.
  naturals.count = std::clamp(naturals.count, 0, 7 - naturals.first);
  KeyPass own{sharps ? kSharpGlyph : kFlatGlyph, sharps, 0, newCount};
  return {naturals, own};
}

int StepY(int step, int height, int lineGaps)
{
  // Adding lineGaps, half the divisor, rounds to the nearest unit. With a height of 100 and 4
  // gaps, step 136 gives 4 / 8 = 0, step 132 gives 404 / 8 = 50 and step 128 gives 804 / 8 = 100.
  // The max prevents a division by zero.
  return ((136 - step) * height + lineGaps) / (2 * std::max(lineGaps, 1));
}

bool IsTimeSymbol(const uint8_t* record)
{
  return record[kTimeNumerator] == 0;
}

}  // namespace

int RelayoutClefRecord(std::span<uint8_t> stream, int offset, int x, const CStaffDrawContext& ctx)
{
  uint8_t* record = RecordOfTag(stream, offset, kClefTag, kClefLength);
  if (!record)
    return -1;
  const uint8_t clefByte = record[kClefCode];
  const ClefGlyph clef = LookupClefGlyph(clefByte);
  const CGlyphPainter glyphs(ctx);
  int top = PercentOf(clef.topPercent, ctx.m_nHeight);
  // A line staff centres the clef on its own height (a pixel offset, not a
  // percentage of the height).
  if (ctx.m_bListFlag)
    top = (ctx.m_nHeight - glyphs.GlyphHeight(clef.glyph, 0)) >> 1;
  const kv::Size size = glyphs.GlyphSize(clef.glyph);
  int right = x + size.cx;
  // bottom is fixed before the small 8 is allowed for, so the 8 above stretches the box upward and
  // does not shift it.
  const int bottom = top + size.cy;
  // The small 8 above a clef takes a line space more, the 8 below half a space to the right.
  if ((clefByte & 0x7F) == 8)
    top -= ctx.m_nSpacing;
  else if ((clefByte & 0x7F) == 7)
    right += ctx.m_nSpacing / 2;
  SetRecordBounds(record, x, top, right, bottom);
  SetRecordAnchorOffset(record, ctx.m_nLineUnit);
  return offset;
}

int ComputeKeySignatureRecordRect(std::span<uint8_t> stream, int offset, int x, const CStaffDrawContext& ctx)
{
  uint8_t* record = RecordOfTag(stream, offset, kKeyTag, kKeyLength);
  if (!record)
    return -1;
  const CGlyphPainter glyphs(ctx);
  const int row = KeyGroupOfClef(record[kKeyClef]);
  RECT box{0x7FFF, 0x7FFF, -0x7FFF, -0x7FFF};
  bool any = false;
  for (const KeyPass& pass : KeyPasses(record)) {
    // d is how far the glyph's top lies above the y of its step: half its height for sharps and
    // naturals, half a line space more for flats.
    int d = glyphs.GlyphHeight(pass.glyph, 0) / 2;
    if (pass.glyph == kFlatGlyph)
      d += ctx.m_nSpacing / 2;
    kv::Size size = glyphs.GlyphSize(pass.glyph);
    // A natural takes one and a half times its width, the same advance the drawing uses; 10 wide
    // becomes 15.
    if (pass.glyph == kNaturalGlyph)
      size.cx += size.cx / 2;
    for (int k = 0; k < pass.count; ++k) {
      const int y = StepY(KeyStepInGroup(row, pass.sharps, pass.first + k), ctx.m_nHeight, ctx.m_nLineGaps);
      box.left = std::min<int>(box.left, x);
      box.top = std::min<int>(box.top, y - d);
      box.right = std::max<int>(box.right, x + size.cx);
      box.bottom = std::max<int>(box.bottom, y - d + size.cy);
      any = true;
      x += size.cx;
    }
  }
  // A key with neither naturals nor accidentals still gets a box, one line space wide and as high
  // as the staff, instead of the inside-out start values.
  if (!any)
    box = RECT{x, 0, x + ctx.m_nSpacing, ctx.m_nHeight};
  SetRecordBounds(record, box.left, box.top, box.right, box.bottom);
  return offset;
}

int ComputeTimeSignatureRecordRect(std::span<uint8_t> stream, int offset, int x, const CStaffDrawContext& ctx)
{
  uint8_t* record = RecordOfTag(stream, offset, kTimeTag, kTimeLength);
  if (!record)
    return -1;
  SetRecordBounds(record, x, 0, x + CGlyphPainter(ctx).GlyphWidth(kCommonTimeGlyph), ctx.m_nHeight);
  return offset;
}

namespace {

// The record's view rectangle when it meets the clip; the frame of the
// record for the scale of the context.
bool VisibleRecord(const kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx)
{
  RECT view{};
  GetObjectScreenRect(record, view, ctx);
  return IsVisibleInClip(dc, view);
}

}  // namespace

int DrawClefRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour)
{
  if (!VisibleRecord(dc, record, ctx))
    return 1;
  const CGlyphPainter glyphs(ctx);
  const uint8_t clefByte = record[kClefCode];
  const ClefGlyph clef = LookupClefGlyph(clefByte);
  const RECT r = RecordRect(record);
  dc.SetTextColour(colour);
  const int x = ctx.ScaleX(r.left);
  int y = PercentOf(clef.topPercent, ctx.m_nViewHeight);
  if (ctx.m_bListFlag)
    y = ctx.ScaleY((ctx.m_nHeight - glyphs.GlyphHeight(clef.glyph, 0)) >> 1);
  glyphs.DrawSymbol(dc, x, y, clef.glyph);
  const int code = clefByte & 0x7F;
  if (code == 6 || code == 8) {
    glyphs.DrawSymbol(dc, x, ctx.ScaleY(r.top), kSmallEightGlyph);
  } else if (code == 7 || code == 9) {
    const kv::Size eight = glyphs.MeasureSymbolSize(dc, kSmallEightGlyph);
    glyphs.DrawSymbol(dc, ctx.ScaleX(r.right) - eight.cx, ctx.ScaleY(r.bottom) - eight.cy, kSmallEightGlyph);
  }
  return 1;
}

int DrawKeySignatureRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                           kv::Colour colour)
{
  if (!VisibleRecord(dc, record, ctx))
    return 1;
  const CGlyphPainter glyphs(ctx);
  dc.SetTextColour(colour);
  const int row = KeyGroupOfClef(record[kKeyClef]);
  int x = ctx.ScaleX(RecordRect(record).left);
  for (const KeyPass& pass : KeyPasses(record)) {
    const kv::Size size = glyphs.MeasureSymbolSize(dc, pass.glyph);
    // Sizes are measured in view scale here. A flat is raised by two thirds of its height, the
    // others by half.
    const int g = pass.glyph == kFlatGlyph ? size.cy * 2 / 3 : size.cy / 2;
    const int advance = pass.glyph == kNaturalGlyph ? size.cx * 3 / 2 : size.cx;
    for (int k = 0; k < pass.count; ++k) {
      const int step = KeyStepInGroup(row, pass.sharps, pass.first + k);
      glyphs.DrawSymbol(dc, x, StepY(step, ctx.m_nViewHeight, ctx.m_nLineGaps) - g, pass.glyph);
      x += advance;
    }
  }
  return 1;
}

int DrawTimeSignatureRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                            kv::Colour colour)
{
  if (!VisibleRecord(dc, record, ctx))
    return 1;
  const CGlyphPainter glyphs(ctx);
  dc.SetTextColour(colour);
  const RECT r = RecordRect(record);
  if (IsTimeSymbol(record)) {
    const int glyph = record[kTimeDenominator] == 4 ? kCommonTimeGlyph : kCutTimeGlyph;
    const int height = glyphs.MeasureSymbolHeight(dc, glyph);
    glyphs.DrawSymbol(dc, ctx.ScaleX(r.left), (ctx.m_nViewHeight - height) >> 1, glyph);
    return 1;
  }
  // The figures are the music font's digit glyphs, centred over the
  // record: the numerator's ink from the top line, the denominator's from
  // the middle line.
  const int centre = ctx.ScaleX((r.left + r.right) >> 1);
  // Adds up the digit widths first, then draws from half that sum left of the centre: digits 8 and
  // 10 wide start 9 to the left. Glyph numbers 0 to 9 are the digits themselves.
  auto figures = [&](int value, int top) {
    const std::string digits = std::to_string(value);
    int width = 0;
    for (char c : digits) width += glyphs.MeasureSymbolWidth(dc, c - '0');
    int x = centre - width / 2;
    for (char c : digits) {
      glyphs.DrawSymbol(dc, x, top, c - '0');
      x += glyphs.MeasureSymbolWidth(dc, c - '0');
    }
  };
  figures(record[kTimeNumerator], 0);
  figures(record[kTimeDenominator], ctx.m_nViewHeight / 2);
  return 1;
}

namespace {

template <typename Layout>
int OnRow(ScoreSessionCore& context, int row, Layout layout)
{
  SessionScope scope(&context);
  std::optional<RowStaff> staff = OpenRowStaff(context, row);
  if (!staff)
    return -1;
  return layout(*staff);
}

}  // namespace

int RelayoutClefOnRow(ScoreSessionCore& context, int row, int offset, int x)
{
  const int laidOut =
      OnRow(context, row, [&](RowStaff& s) { return RelayoutClefRecord(s.stream, offset, x, s.ctx); });
  // Respacing follows only when a clef was laid out; the key and time versions below just lay out
  // their record.
  if (laidOut >= 0)
    RespaceAfterCurrent(context.m_pScore, row, laidOut);
  return laidOut;
}

int ComputeKeySignatureRectOnRow(ScoreSessionCore& context, int row, int offset, int x)
{
  return OnRow(context, row,
               [&](RowStaff& s) { return ComputeKeySignatureRecordRect(s.stream, offset, x, s.ctx); });
}

int ComputeTimeSignatureRectOnRow(ScoreSessionCore& context, int row, int offset, int x)
{
  return OnRow(context, row,
               [&](RowStaff& s) { return ComputeTimeSignatureRecordRect(s.stream, offset, x, s.ctx); });
}

int RelayoutSignatureColumn(ScoreSessionCore& context, int offset, uint32_t tag)
{
  // A clef is turned away because its byte 16 holds the clef code, where the other two keep the
  // insertion x that the search compares.
  if (tag != kKeyTag && tag != kTimeTag)
    return -1;
  const int length = tag == kKeyTag ? kKeyLength : kTimeLength;
  int insertX = 0;
  const int found = OnRow(context, 0, [&](RowStaff& s) {
    const uint8_t* record = RecordOfTag(s.stream, offset, tag, length);
    if (!record)
      return -1;
    insertX = kv::LoadI16LE(record, kInsertX);
    return 0;
  });
  if (found < 0)
    return -1;
  int laidOut = 0;
  ForEachStaffOfEditSystem(context, [&](int, RowStaff& s) {
    for (size_t at = 0; at < s.stream.size();) {
      // A length of zero or less ends the walk of this staff; stepping on by zero would never
      // reach the end.
      const int n = chord::RecordLengthAt(s.stream, at);
      if (n <= 0)
        break;
      uint8_t* record = RecordOfTag(s.stream, int(at), tag, length);
      if (record && kv::LoadI16LE(record, kInsertX) == insertX) {
        // Each record keeps its own left edge, so staves whose signatures stand at different
        // places stay as they are.
        const int left = RecordRect(record).left;
        if (tag == kKeyTag)
          ComputeKeySignatureRecordRect(s.stream, int(at), left, s.ctx);
        else
          ComputeTimeSignatureRecordRect(s.stream, int(at), left, s.ctx);
        ++laidOut;
        break;
      }
      at += size_t(n);
    }
  });
  return laidOut;
}
