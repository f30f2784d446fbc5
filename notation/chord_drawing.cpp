/*
 * Draws chord records stem by stem, each as notes or as a rest. DrawChordRecords drops chords
 * outside the clip and hidden stems, then hands the others to DrawStemRecords, which sets the
 * colour, picks DrawNotes or DrawRest and lets the hooks add articulations. Stored positions are
 * in staff scale and pass through the context to reach view scale. A head may sit on a
 * neighbouring staff, whose context the hooks supply; its box is moved into the stem's own staff
 * before dots and stem line are fitted to it.
 */
#include "notation/chord_drawing.h"

#include <algorithm>
#include <string>

#include "notation/colour_rules.h"
#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/note_glyph_tables.h"
#include "notation/record_helpers.h"
#include "notation/text_font_selector.h"
#include "score/chord_record.h"

namespace {

constexpr int kDotGlyph = 52;
constexpr int kMeasureRestGlyph = 91;
constexpr int kWholeRestGlyph = 44;
constexpr int kHalfRestGlyph = 45;

// Leftward shift of grace flags, in fractions of a view space.
int GraceFlagShift(int glyph, int vs)
{
  switch (glyph) {
    case 89:
    case 90:
      return vs / 4;
    case 124:
    case 126:
      // Multiplying first keeps the fraction: a space of 9 gives 54 / 10 = 5, while 6 / 10 alone
      // would be 0.
      return 6 * vs / 10;
    case 125:
    case 127:
      return vs / 2;
    default:
      return 0;
  }
}

void DrawLedgerLines(kv::Painter& dc, const CStaffDrawContext& ctx, const RECT& head, int step, kv::Colour colour,
                     int dx, int dy)
{
  // Steps 127 to 137 need no line. Beyond them lines fall on the even steps out to the head: step
  // 123 gets 126 and 124, step 141 gets 138 and 140.
  if (step < 127)
    for (int at = 126; at >= step; at -= 2)
      DrawLedgerLine(dc, ctx, head, at, colour, dx, dy);
  else if (step > 137)
    for (int at = 138; at <= step; at += 2)
      DrawLedgerLine(dc, ctx, head, at, colour, dx, dy);
}

void DrawNotes(kv::Painter& dc, std::span<const uint8_t> stream, int stemOffset, const CStaffDrawContext& ctx,
               const StemDrawStyle& style, ChordDrawHooks& hooks, int dx, int dy)
{
  const uint8_t* stem = stream.data() + stemOffset;
  CGlyphPainter glyphs(ctx);
  const int vs = ctx.m_nViewSpacing;
  const int vh = ctx.m_nViewHeight;
  const int vu = ctx.m_nViewLineUnit;
  const RECT own = RecordRect(stem);
  const int xs = ctx.ScaleX(own.left + RecordAnchorOffset(stem));
  const uint8_t flags = stem[chord::kStemFlags];
  const NoteGlyphs g = NoteGlyphsFor(stem[chord::kStemNoteValue], style.grace);
  const kv::Size head = glyphs.MeasureSymbolSize(dc, g.head);
  const int x = AddStemSideOffset(stem, xs, head.cx);
  const auto notes = chord::NoteOffsets(stream, size_t(stemOffset));

  // Starts inverted so that the first drawn head sets all four sides. If no head is drawn, left
  // stays greater than right, which is tested after the loop.
  RECT heads{32767, 32767, -32768, -32768};
  for (size_t noteAt : notes) {
    const uint8_t* note = stream.data() + noteAt;
    const uint8_t placement = note[chord::kNotePlacement];
    const int direction = (placement & chord::kOnStaffBelow) ? 1 : (placement & chord::kOnStaffAbove) ? -1 : 0;
    const CStaffDrawContext* on = &ctx;
    if (direction != 0) {
      on = hooks.NeighbourContext(direction);
      if (!on)
        continue;  // no such staff: this head is not drawn
    }
    RECT r;
    // The selection colour covers the head alone; the accidental below is drawn in the stem's text
    // colour again.
    const bool magenta = style.dragging && IsRecordSelected(note);
    if (magenta) {
      dc.Save();
      dc.SetTextColour(kSelectedColour);
    }
    DrawNoteGlyphAtStep(note, dc, *on, g.head, x, r, dx, dy);
    if (magenta)
      dc.Restore();
    // r is in the coordinates of the head's own staff. The ledger lines are drawn with that
    // staff's context, so r is moved to the stem's staff only after them.
    const int shift = on->m_nViewY - ctx.m_nViewY;
    DrawLedgerLines(dc, *on, r, note[chord::kNoteStep], style.colour, dx, dy);
    r.top += shift;
    r.bottom += shift;
    heads.left = std::min(heads.left, r.left);
    heads.top = std::min(heads.top, r.top);
    heads.right = std::max(heads.right, r.right);
    heads.bottom = std::max(heads.bottom, r.bottom);
    if (std::optional<int> a = AccidentalGlyphFor(note[chord::kNoteAccidental], style.grace)) {
      const int ha = glyphs.MeasureSymbolHeight(dc, *a);
      int y = (r.top + r.bottom - ha) >> 1;
      if (IsFlatGlyph(*a))
        y -= ha >> 2;
      // The offset is a horizontal distance: scaled as x.
      glyphs.DrawSymbol(dc, xs + dx - ctx.ScaleX(note[kNoteAccidentalX]), dy + y, *a);
    }
  }
  if (heads.left > heads.right)
    heads = RECT{x, 0, x, 0};

  if (const int dots = stem[chord::kStemDots] & 0x0F; dots > 0) {
    // All dots of the stem start from one column, right of the rightmost head, whichever staff
    // their note is on.
    const int xd = heads.right + PercentOf(10, vh);
    for (size_t noteAt : notes) {
      const uint8_t* note = stream.data() + noteAt;
      const uint8_t placement = note[chord::kNotePlacement];
      const int direction = (placement & chord::kOnStaffBelow) ? 1 : (placement & chord::kOnStaffAbove) ? -1 : 0;
      const CStaffDrawContext* on = direction ? hooks.NeighbourContext(direction) : &ctx;
      if (!on)
        continue;
      const int ovs = on->m_nViewSpacing;
      const int ovh = on->m_nViewHeight;
      // gaps is a divisor below, hence at least 1.
      const int gaps = std::max(on->m_nLineGaps, 1);
      const int step = note[chord::kNoteStep];
      const int p6 = placement & chord::kDotMask;
      const int dh = glyphs.MeasureSymbolHeight(dc, kDotGlyph);
      int y;
      if (p6 != 0) {
        // p6 = 4 is the neutral value; each unit more raises the dot by a quarter space and each
        // unit less lowers it. step / 2 drops the remainder, so steps 132 and 133 share a height.
        y = (68 - step / 2) * ovs - ((dh - vu) >> 1) - (p6 - 4) * (ovs >> 2);
      } else {
        // Takes the step's distance from step 136, rounded, and goes up by about two thirds of a
        // space. With ovh 32, 4 gaps and ovs 8, step 132 gives 16 - 5 = 11; step 131 gives 20 - 5
        // = 15, then 19 with the half space for odd steps.
        y = ((136 - step) * ovh + gaps) / (2 * gaps) - (2 * ovs + 1) / 3;
        if (step & 1)
          y += ovs >> 1;
      }
      // The dots are drawn through the stem's own context, so a height found on another staff
      // needs the distance between the two.
      y += on->m_nViewY - ctx.m_nViewY;
      for (int i = 0; i < dots; ++i)
        glyphs.DrawSymbol(dc, dx + xd + i * PercentOf(16, ovh), dy + y, kDotGlyph);
    }
  }

  // Values up to 2 end here, with heads and dots but no stem line or flag.
  if ((stem[chord::kStemNoteValue] & 0x7F) <= 2)
    return;
  // Five eighths of the head's height, rounded: a height of 8 gives 5. The stem line starts this
  // far inside the outermost head, not at its edge.
  const int j = (head.cy * 5 + 4) / 8;
  RECT line{x, 0, x + vu, 0};
  const bool down = (flags & chord::kStemDown) != 0;
  const bool up = !down && (flags & chord::kStemUp) != 0;
  if (!down && !up)
    return;
  // The line runs from the far head to the stored stem end, so it also spans heads on a
  // neighbouring staff. A beamed stem stops a quarter space short of that end.
  if (down) {
    line.top = heads.top + j;
    line.bottom = ctx.ScaleY(own.bottom);
    if (flags & chord::kStemBeamed)
      line.bottom -= vs >> 2;
  } else {
    line.top = ctx.ScaleY(own.top);
    line.bottom = heads.bottom - j;
    if (flags & chord::kStemBeamed)
      line.top += vs >> 2;
  }
  ctx.FillRect(dc, RECT{line.left + dx, line.top + dy, line.right + dx, line.bottom + dy}, style.colour);
  if ((flags & chord::kStemNotBeamed) && g.flag >= 0) {
    const int flag = down ? DownFlagGlyph(g.flag, style.grace) : g.flag;
    int fx = line.left;
    if (style.grace)
      fx -= GraceFlagShift(flag, vs);
    // The flag's outer edge meets the free end of the stem, so a down flag is placed its own
    // height above it.
    const int fy = down ? line.bottom - glyphs.MeasureSymbolHeight(dc, flag) : line.top;
    glyphs.DrawSymbol(dc, fx + dx, fy + dy, flag);
  }
}

void DrawRest(kv::Painter& dc, const uint8_t* stem, const CStaffDrawContext& ctx, int dx, int dy)
{
  CGlyphPainter glyphs(ctx);
  const int vs = ctx.m_nViewSpacing;
  const int vh = ctx.m_nViewHeight;
  const int vu = ctx.m_nViewLineUnit;
  const RECT own = RecordRect(stem);
  const int value = stem[chord::kStemNoteValue];
  // The top bit marks a measure rest; the low seven bits are then the number printed with it
  // instead of a note value.
  if (value & 0x80) {
    const int height = glyphs.MeasureSymbolHeight(dc, kMeasureRestGlyph);
    glyphs.DrawSymbol(dc, ctx.ScaleX(own.left) + dx, ((vu + 4 * vs - height) >> 1) + dy, kMeasureRestGlyph);
    CTextFontSelector font(dc, 2, vs, dc.State().textColour);
    // This text goes straight to the painter, so the view origin is added here, unlike for the
    // symbols drawn through glyphs.
    dc.DrawText({ctx.ScaleX((own.right + own.left) >> 1) + ctx.m_nViewX + dx, ctx.ScaleY(own.top) + ctx.m_nViewY + dy},
                std::to_string(value & 0x7F));
  } else {
    // The casts to uint16_t keep the sign bits of a negative left out of the half that holds top.
    const uint32_t packed = uint32_t(uint16_t(own.left)) | uint32_t(uint16_t(own.top)) << 16;
    kv::Point p = ctx.ToViewPoint(int32_t(packed));
    const int rest = RestGlyphFor(value);
    // Rests near their usual line are snapped to it: with vs 8 and vh 32 a whole rest between 4
    // and 12 goes to 8. Rests outside that range keep their stored height.
    if (rest == kWholeRestGlyph && vs / 2 < p.y && p.y < (vh - vs) / 2)
      p.y = vs;
    else if (rest == kHalfRestGlyph && vs < p.y && p.y < vh / 2)
      p.y = vu + 2 * vs - glyphs.MeasureSymbolHeight(dc, kHalfRestGlyph);
    glyphs.DrawSymbol(dc, dx + p.x, dy + p.y, rest);
  }
  const int dots = stem[chord::kStemDots] & 0x0F;
  for (int i = 0; i < dots; ++i)
    glyphs.DrawSymbol(dc, ctx.ScaleX(own.right) + PercentOf(10, vh) + i * PercentOf(16, vh) + dx,
                      dy + ctx.ScaleY(own.top), kDotGlyph);
}

}  // namespace

// Bit 0x02 hides a record. Printing then leaves it out in every case, while on screen 0x01 or
// hiddenSymbols brings it back; 0x01 without 0x02 changes nothing.
bool IsRecordDrawn(uint8_t flags, bool printing, bool hiddenSymbols)
{
  if (!(flags & 0x02))
    return true;
  if (printing)
    return false;
  return (flags & 0x01) || hiddenSymbols;
}

int DrawStemRecords(kv::Painter& dc, std::span<const uint8_t> stream, int stemOffset, const CStaffDrawContext& ctx,
                    const StemDrawStyle& style, ChordDrawHooks& hooks, int dx, int dy)
{
  // Tag and length are checked before the stem's fields are read. A record that fails returns 1,
  // just as a drawn one does.
  if (stemOffset < 0 || chord::TagAt(stream, size_t(stemOffset)) != chord::kStemTag ||
      chord::RecordLengthAt(stream, size_t(stemOffset)) < chord::kStemLength)
    return 1;
  const uint8_t* stem = stream.data() + stemOffset;
  StemDrawStyle own = style;
  if (style.stemColour)
    own.colour = style.stemColour(stem);
  dc.Save();
  dc.SetTextColour(own.colour);
  int xs = 0;
  bool articulations = true;
  if (stem[chord::kStemFlags] != 0) {
    DrawNotes(dc, stream, stemOffset, ctx, own, hooks, dx, dy);
    CGlyphPainter glyphs(ctx);
    const int headWidth =
        glyphs.MeasureSymbolWidth(dc, NoteGlyphsFor(stem[chord::kStemNoteValue], own.grace).head);
    // Repeats the x that DrawNotes uses for the heads, so that articulations can line up with
    // them; dx is left out because the hook receives it separately.
    xs = AddStemSideOffset(stem, ctx.ScaleX(RecordRect(stem).left + RecordAnchorOffset(stem)), headWidth);
  } else {
    DrawRest(dc, stem, ctx, dx, dy);
    // A rest keeps xs at 0 and calls the hook only when one of these two bits is set.
    articulations = (stem[kStemFermataByte] & 0x03) != 0;
  }
  // Has to come before Restore, so that the hook still finds the stem's text colour.
  if (articulations)
    hooks.DrawArticulations(dc, stemOffset, xs, ctx, dx, dy);
  dc.Restore();
  return 1;
}

int DrawChordRecords(kv::Painter& dc, std::span<const uint8_t> stream, int chordOffset,
                     const CStaffDrawContext& ctx, const StemDrawStyle& style, ChordDrawHooks& hooks)
{
  if (chordOffset < 0 || !chord::IsChordTag(chord::TagAt(stream, size_t(chordOffset))))
    return 1;
  RECT view;
  GetObjectScreenRect(stream.data() + chordOffset, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  StemDrawStyle stemStyle = style;
  // The chord's tag decides about grace size, whatever the caller put into style.
  stemStyle.grace = chord::TagAt(stream, size_t(chordOffset)) == chord::kGrcnTag;
  for (size_t stemAt : chord::StemOffsets(stream, size_t(chordOffset)))
    if (IsRecordDrawn(stream[stemAt + chord::kFlagsOffset], style.printing, style.hiddenSymbols))
      DrawStemRecords(dc, stream, int(stemAt), ctx, stemStyle, hooks, 0, 0);
  return 1;
}
