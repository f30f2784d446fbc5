/*
 * Paints the record stream of one staff in two passes: beams first, then the other objects by
 * their tags. DrawStaffStream picks a branch per record, works out the colour through
 * GetObjectColour or GetStemColour, both built on ColourFacts, and passes it to the drawing
 * function of that kind. The order of records in the stream matters: a stem must come before the
 * beams and heads that take their data from it. An optional step limit, shared through the
 * settings, ends the second pass at a given visible record.
 */
#include "notation/staff_drawing.h"

#include <cstring>

#include "notation/articulations.h"
#include "notation/beams.h"
#include "notation/curves.h"
#include "notation/dynamics.h"
#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/signatures.h"
#include "notation/symbol_catalogue.h"
#include "notation/tuplets.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/staff_head_view.h"

namespace {

// Tested in the mode word. It turns handles on only on screen: the uses below also ask for not
// printing, apart from MarkDrawMode, which is given both facts.
constexpr uint32_t kEditShapeBit = 0x8000;
constexpr int kGuitarChordLength = 72;
// Both the shortest tempo marking that is drawn and the size of the copy it is drawn from, so the
// copy never reads past the record.
constexpr int kTempoMarkingLength = 20;

uint32_t TagAt(std::span<const uint8_t> stream, int offset)
{
  return kv::LoadU32LE(stream.data(), size_t(offset));
}

bool IsLineMarkTag(const uint8_t* record)
{
  return g_LineMarkCatalogue.FindTag(reinterpret_cast<const char*>(record), -1) >= 0;
}

bool IsStaffMarkTag(const uint8_t* record)
{
  return g_StaffMarkCatalogue.FindTag(reinterpret_cast<const char*>(record), -1) >= 0;
}

// A line mark is a head and one '^' continuation later in the stream.
int LineMarkPartCount(std::span<const uint8_t> stream, int headOffset)
{
  int parts = 1;
  const uint8_t* head = stream.data() + headOffset;
  // A continuation repeats the head's first three tag letters and has '^' as the fourth. The test
  // at > 0 passes over the head itself. The result is 1 or 2, however many continuations follow.
  ForEachStreamRecord(stream.subspan(size_t(headOffset)), [&](int at) {
    const uint8_t* r = head + at;
    if (parts == 1 && at > 0 && std::memcmp(r, head, 3) == 0 && r[3] == '^')
      parts = 2;
  });
  return parts;
}

}  // namespace

bool IsStaffRecordDrawn(uint8_t flags, const StaffDrawSettings& settings)
{
  return IsRecordDrawn(flags, settings.printing, settings.HiddenSymbolMode());
}

namespace {

ObjectColourFacts ColourFacts(const uint8_t* record, const CStaffDrawContext& ctx, const StaffDrawSettings& settings)
{
  ObjectColourFacts facts;
  facts.hiddenSymbolMode = settings.HiddenSymbolMode();
  // Byte 5 holds the record's flags: 0x02 hides it and 0x01 selects it. With systemSelected set,
  // every record counts as selected.
  facts.hidden = (record[5] & 0x02) != 0;
  facts.editable = IsEditableSymbolTag(reinterpret_cast<const char*>(record), settings.modeWord);
  facts.editStaff = ctx.m_bEditStaff != 0;
  facts.selected = (record[5] & 0x01) != 0 || settings.systemSelected;
  facts.row = settings.row;
  facts.paintingPane = settings.paintingPane;
  return facts;
}

/// A stem's colour: its voice's colour when colouring by voice, with the
/// selection and display rules over it.
kv::Colour GetStemColour(const uint8_t* stem, const CStaffDrawContext& ctx, const StaffDrawSettings& settings)
{
  // Two bits pick one of four colours, so voices 1 and 5 share one. The voice lines below compare
  // six bits and keep those voices apart.
  const int voice = stem[chord::kStemVoice] & 3;
  return StemColour(settings.colours, ColourFacts(stem, ctx, settings), voice,
                    settings.instrumentColours[size_t(voice)]);
}

/// The voice lines of a head drawn on the staff above or below: from its
/// unbeamed stem to the earlier and the later stem of the same voice.
void DrawCrossStaffVoiceLines(kv::Painter& dc, std::span<const uint8_t> stream, int noteOffset, int stemOffset,
                              const CStaffDrawContext& ctx, const StaffDrawSettings& settings)
{
  const uint8_t placement = stream[size_t(noteOffset) + chord::kNotePlacement];
  if (stemOffset < 0 || !(placement & (chord::kOnStaffAbove | chord::kOnStaffBelow)))
    return;
  const uint8_t* stem = stream.data() + stemOffset;
  if (stem[chord::kStemFlags] & chord::kStemBeamed)
    return;
  const int voice = stem[chord::kStemVoice] & 0x3F;
  int earlier = -1, later = -1;
  // The walk goes forward, so earlier is overwritten until the nearest stem before this one is
  // left, while later keeps the first one after. With stems of the voice at 40, 120, 200 and 280
  // and this one at 200, they end as 120 and 280.
  ForEachStreamRecord(stream, [&](int offset) {
    if (TagAt(stream, offset) != chord::kStemTag || offset == stemOffset ||
        (stream[size_t(offset) + chord::kStemVoice] & 0x3F) != voice)
      return;
    if (offset < stemOffset)
      earlier = offset;
    else if (later < 0)
      later = offset;
  });
  // The earlier and later rectangles are filled only when their stem was found; the call below
  // passes null otherwise, so unset values are never read.
  RECT stemRect, earlierRect, laterRect;
  GetObjectScreenRect(stem, stemRect, ctx);
  if (earlier >= 0)
    GetObjectScreenRect(stream.data() + earlier, earlierRect, ctx);
  if (later >= 0)
    GetObjectScreenRect(stream.data() + later, laterRect, ctx);
  // -1 stands for the staff below and 1 for the one above; with both bits set, below wins.
  const int direction = (placement & chord::kOnStaffBelow) ? -1 : 1;
  DrawVoiceLines(dc, stemRect, earlier >= 0 ? &earlierRect : nullptr, later >= 0 ? &laterRect : nullptr, direction,
                 ctx.m_nViewSpacing / 2, ctx.m_nViewLineUnit, GetStemColour(stem, ctx, settings),
                 settings.solidVoiceLines);
}

}  // namespace

kv::Colour GetObjectColour(const uint8_t* record, const CStaffDrawContext& ctx, const StaffDrawSettings& settings)
{
  return ObjectColour(settings.colours, ColourFacts(record, ctx, settings));
}

void DrawObjectFrame(kv::Painter& dc, const RECT& r, int anchor)
{
  if (r.left >= r.right || r.top >= r.bottom)
    return;
  constexpr kv::Colour kFrameBlue = 0xFF0000;
  constexpr kv::Colour kAnchorRed = 0x0000FF;
  dc.Save();
  // With Xor the object stays visible through the fill. Copy must be back before the outline and
  // the anchor line, which would otherwise be combined with the pixels under them.
  dc.SetRasterOp(kv::RasterOp::Xor);
  dc.FillRect(kv::Rect{r.left, r.top, r.right, r.bottom}, kFrameBlue);
  dc.SetRasterOp(kv::RasterOp::Copy);
  dc.SetPen({kv::PenStyle::Solid, 1, kFrameBlue});
  dc.SetBrush({kv::BrushStyle::Null, 0});
  dc.Rectangle(kv::Rect{r.left, r.top, r.right, r.bottom});
  if (anchor != 0) {
    dc.SetPen({kv::PenStyle::Dot, 1, kAnchorRed});
    dc.MoveTo({r.left + anchor, r.top});
    dc.LineTo({r.left + anchor, r.bottom});
  }
  dc.Restore();
}

void CountDrawStep(kv::Painter& dc, DrawStepLimit* steps, const uint8_t* record, int offset,
                   const CStaffDrawContext& ctx)
{
  if (!steps || steps->stopped)
    return;
  RECT shown;
  GetObjectScreenRect(record, shown, ctx);
  // The count rises only for records that meet the clip, as the && skips it otherwise. With a
  // limit of 3, the third visible record sets stopped and is the one reported; later records leave
  // the report alone.
  if (IsVisibleInClip(dc, shown) && ++steps->drawn >= steps->limit) {
    steps->stopped = true;
    steps->offset = offset + int(ConstStaffHeadView::kHeadSize);
    steps->tag = kv::LoadU32LE(record, 0);
  }
}

int DrawStaffStream(kv::Painter& dc, std::span<const uint8_t> stream, const CStaffDrawContext& ctx,
                    const StaffDrawSettings& settings, ChordDrawHooks& chordHooks)
{
  DrawStepLimit* steps = settings.steps;
  // Tested before Save, so the early return leaves no saved state behind. A limit already reached
  // on another staff leaves this one unpainted.
  if (steps && steps->stopped)
    return 1;
  dc.Save();
  // A staff with the list flag sizes its music font by the fixed line spacing, others by the
  // spacing that follows from their height.
  SelectMusicFont(dc, ctx.m_bListFlag ? ctx.m_nViewFixedSpacing : ctx.m_nViewSpacing);
  dc.SetBackground(0xFFFFFF, false);

  // Pass 1 lays the beams under everything else, each in its first stem's
  // colour.
  uint32_t chordTag = 0;
  // The last stem passed before a beam gives its colour, so a beam with no stem before it is not
  // drawn. This pass ignores the step limit: beams appear even beyond the record where pass 2
  // stops, and pass 2 counts them as it meets them.
  int stemOffset = -1;
  ForEachStreamRecord(stream, [&](int offset) {
    const uint32_t tag = TagAt(stream, offset);
    if (tag == chord::kVrteTag || tag == chord::kGrcnTag)
      chordTag = tag;
    else if (tag == chord::kStemTag)
      stemOffset = offset;
    else if (tag == chord::kBeamTag && stemOffset >= 0 && IsStaffRecordDrawn(stream[size_t(offset) + 5], settings))
      DrawBeamGroupRecords(dc, stream, offset, ctx, GetStemColour(stream.data() + stemOffset, ctx, settings),
                           chordTag == chord::kGrcnTag,
                           !settings.printing && (settings.modeWord & kEditShapeBit) != 0);
  });
  // Pass 2: every object by its tag.
  const MarkColours markBase{0, settings.colours.standard, settings.colours.hidden};
  const MarkDrawMode markMode{settings.printing, settings.HiddenSymbolMode(),
                              (settings.modeWord & kEditShapeBit) != 0};
  // In Edit Shape mode (on screen) the shapes show the handles they are
  // dragged by.
  const bool shapeHandles = !settings.printing && (settings.modeWord & kEditShapeBit) != 0;
  int lastStem = -1;
  ForEachStreamRecord(stream, [&](int offset) {
    const uint8_t* record = stream.data() + offset;
    const uint32_t tag = TagAt(stream, offset);
    // Noted before the visibility test, so a head that follows a hidden stem still finds that stem
    // and not an older one.
    if (tag == chord::kStemTag)
      lastStem = offset;
    if ((steps && steps->stopped) || !IsStaffRecordDrawn(record[5], settings))
      return;
    if (tag == chord::kNoteTag && chord::RecordLengthAt(stream, size_t(offset)) >= chord::kNoteLength) {
      DrawCrossStaffVoiceLines(dc, stream, offset, lastStem, ctx, settings);
    } else if (tag == chord::kVrteTag || tag == chord::kGrcnTag) {
      StemDrawStyle style;
      // This is the colour of the chord record itself. The stemColour callback is set only in
      // colour modes 1 and 2; in other modes it stays as StemDrawStyle made it.
      style.colour = GetObjectColour(record, ctx, settings);
      style.grace = tag == chord::kGrcnTag;
      style.printing = settings.printing;
      style.hiddenSymbols = settings.HiddenSymbolMode();
      style.dragging = settings.dragging;
      // Notes take their voice's colour, or their instrument's, when the
      // score is coloured by voice or by instrument.
      if (settings.colours.colourMode == 1 || settings.colours.colourMode == 2)
        style.stemColour = [&ctx, &settings](const uint8_t* stem) { return GetStemColour(stem, ctx, settings); };
      DrawChordRecords(dc, stream, offset, ctx, style, chordHooks);
    } else if (IsLineMarkTag(record)) {
      MarkColours colours = markBase;
      colours.object = GetObjectColour(record, ctx, settings);
      DrawLineMarkRecord(dc, ctx, record, LineMarkPartCount(stream, offset), colours, markMode);
    } else if (tag == chord::kTieStartTag || tag == kv::FourCC("slur") ||
               (tag == chord::kTieEndTag && (record[18] & 0x01))) {
      // A "tie-" is drawn only as the second half of a tie across systems.
      if (chord::RecordLengthAt(stream, size_t(offset)) >= 40)
        // In Edit Shape mode the curve shows the handles it is reshaped by.
        DrawCurveRecord(dc, stream, offset, ctx, GetObjectColour(record, ctx, settings),
                        !settings.printing && (settings.modeWord & kEditShapeBit) != 0);
    } else if (tag == chord::kTupletTag && chord::RecordLengthAt(stream, size_t(offset)) >= chord::kTupletLength) {
      // The length tests in these branches keep a drawing function from reading fields past the
      // end of a damaged record. A record that is too short is not drawn by its branch, yet it can
      // still get a frame and count as a step.
      TupletDrawStyle style;
      style.style = settings.tupletStyle;
      style.showRatio = settings.showTupletRatio;
      style.colour = GetObjectColour(record, ctx, settings);
      style.selected = (record[5] & 0x01) != 0;
      style.handles = shapeHandles;
      DrawTupletRecord(dc, stream, offset, ctx, style);
    } else if (tag == signature::kClefTag && chord::RecordLengthAt(stream, size_t(offset)) >= signature::kClefLength) {
      DrawClefRecord(dc, record, ctx, GetObjectColour(record, ctx, settings));
    } else if (tag == signature::kKeyTag && chord::RecordLengthAt(stream, size_t(offset)) >= signature::kKeyLength) {
      DrawKeySignatureRecord(dc, record, ctx, GetObjectColour(record, ctx, settings));
    } else if (tag == signature::kTimeTag && chord::RecordLengthAt(stream, size_t(offset)) >= signature::kTimeLength) {
      DrawTimeSignatureRecord(dc, record, ctx, GetObjectColour(record, ctx, settings));
    } else if (tag == barline::kTag && chord::RecordLengthAt(stream, size_t(offset)) >= ConstBarlineRecordView::kSize) {
      // Copied because signaturesFollow belongs to this one barline, while the settings are shared
      // by the whole stream.
      BarlineDrawFacts facts = settings.barlines;
      facts.signaturesFollow = OnlySignaturesFollow(stream, offset);
      DrawBarlineRecord(dc, record, ctx, GetObjectColour(record, ctx, settings), facts);
    } else if (tag == barline::kRepeatMarkTag &&
               chord::RecordLengthAt(stream, size_t(offset)) >= barline::kRepeatMarkLength) {
      DrawRepeatMarkRecord(dc, record, ctx, GetObjectColour(record, ctx, settings));
    } else if (tag == words::kTempoTag && chord::RecordLengthAt(stream, size_t(offset)) >= words::kLength) {
      DrawTempoWordRecord(dc, record, ctx, GetObjectColour(record, ctx, settings));
    } else if (tag == words::kDynamicsTag && chord::RecordLengthAt(stream, size_t(offset)) >= words::kLength) {
      DrawDynamicsRecord(dc, record, ctx, GetObjectColour(record, ctx, settings));
    } else if (tag == marking::kTrillTag && chord::RecordLengthAt(stream, size_t(offset)) >= marking::kLength) {
      DrawTrillRecord(dc, record, ctx, GetObjectColour(record, ctx, settings), shapeHandles);
    } else if (tag == marking::kHairpinTag && chord::RecordLengthAt(stream, size_t(offset)) >= marking::kLength) {
      DrawHairpinRecord(dc, record, ctx, GetObjectColour(record, ctx, settings), shapeHandles);
    } else if (IsStaffMarkTag(record)) {
      DrawStaffMarkRecord(dc, ctx, record, GetObjectColour(record, ctx, settings));
    } else if (tag == kv::FourCC("guch") && chord::RecordLengthAt(stream, size_t(offset)) >= kGuitarChordLength) {
      DrawGuitarChordRecord(dc, ctx, record, GetObjectColour(record, ctx, settings), settings.guitarChords);
    } else if (tag == kv::FourCC("pedd") &&
               chord::RecordLengthAt(stream, size_t(offset)) >= ConstSpanHeadRecordView::kSize) {
      DrawPedalRecord(dc, ctx, stream, offset, GetObjectColour(record, ctx, settings));
    } else if (tag == kv::FourCC("temk") && chord::RecordLengthAt(stream, size_t(offset)) >= kTempoMarkingLength) {
      // The marking draws from a copy: its drawing takes a writable record.
      uint8_t copy[kTempoMarkingLength];
      std::memcpy(copy, record, sizeof copy);
      DrawTempoMarkingRecord(dc, ctx, copy, GetObjectColour(record, ctx, settings));
    }
    RECT frame;
    // The first record of the stream, at offset 0, never gets a frame. The frame goes over the
    // object already painted and takes its anchor from the value GetObjectScreenRect returns.
    if (settings.objectFrames && offset > 0) {
      const int anchor = GetObjectScreenRect(record, frame, ctx);
      DrawObjectFrame(dc, frame, anchor);
    }
    // Heads and stems are drawn with their chord and are not steps of their own.
    if (tag != chord::kNoteTag && tag != chord::kStemTag)
      CountDrawStep(dc, steps, record, offset, ctx);
  });
  dc.Restore();
  return 1;
}
