/*
 * Turns the music bytes of a chord into boxes, in two layers. LayoutStemRecord sizes one rest, or
 * the heads with stem and flag, and stores box and x anchor in the stem record.
 * LayoutNoteGroupRecords walks a chord's stems, recovers each anchor, lets the hooks shift it,
 * calls LayoutStemRecord, then reads the fresh box back to add room for marks, dots and
 * accidentals. The stem record carries the result from one to the other, so the order matters:
 * stem box first, then accidentals, beam and tuplet, and last the chord box.
 */
#include "notation/note_group_layout.h"

#include <algorithm>

#include "notation/accidental_arranger.h"
#include "notation/glyph_painter.h"
#include "notation/note_glyph_tables.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

// Counted from the start of the stem record, which is itself the first record looked at.
constexpr int kTupletSearchBytes = 52;

void Unite(RECT& into, const RECT& r)
{
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

bool Intersects(const RECT& a, const RECT& b)
{
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// An empty box: uniting it with a rectangle yields that rectangle, and left > right still tells
// that nothing was added.
constexpr RECT kInverted{32767, 32767, -32768, -32768};

bool IsRest(const uint8_t* stem)
{
  return (stem[chord::kStemFlags] & 0xF0) == 0;
}

}  // namespace

int LayoutStemRecord(std::span<uint8_t> stream, int stemOffset, int x, bool grace, const CStaffDrawContext& ctx,
                     NoteGroupLayoutHooks& hooks)
{
  if (stemOffset < 0 || chord::TagAt(stream, size_t(stemOffset)) != chord::kStemTag ||
      chord::RecordLengthAt(stream, size_t(stemOffset)) < chord::kStemLength)
    return -1;
  uint8_t* stem = stream.data() + stemOffset;
  CGlyphPainter glyphs(ctx);
  const int s = ctx.m_nSpacing;
  const int h = ctx.m_nHeight;
  const int u = ctx.m_nLineUnit;
  const int value = stem[chord::kStemNoteValue];

  if (IsRest(stem)) {
    const int code = (value & 0x80) ? 128 : value;
    const int rest = RestGlyphFor(code);
    const int restHeight = glyphs.GlyphHeight(rest);
    int y = RecordRect(stem).top;
    // Only a rest that overlaps the staff is snapped; one moved wholly above or below keeps its
    // own top. With restHeight 8 and h 32, tops from -7 to 31 snap.
    if (code == 2 && -restHeight < y && y < h)
      y = s;  // hanging from the second line
    else if (code == 3 && -restHeight < y && y < h)
      y = u + 2 * s - restHeight;  // standing on the middle line
    else if (code == 128)
      y = -2 * s;
    const kv::Size size = glyphs.GlyphSize(rest);
    SetRecordOriginSize(stem, x, y, size.cx, size.cy);
    if (code == 128) {
      RECT r = RecordRect(stem);
      // The bottom is that of a glyph centred on the staff: restHeight 8 and h 32 give 20.
      SetRecordBounds(stem, r.left, r.top, r.right, (restHeight + h) >> 1);
    }
  } else {
    const NoteGlyphs g = NoteGlyphsFor(value, grace);
    const kv::Size head = glyphs.GlyphSize(g.head);
    const int xa = AddStemSideOffset(stem, x, head.cx);
    RECT box = kInverted;
    for (size_t noteOffset : chord::NoteOffsets(stream, size_t(stemOffset))) {
      const uint8_t* note = stream.data() + noteOffset;
      RECT r{xa, 0, xa + head.cx, 0};
      PlaceNoteHeadRect(note, r, g.head, ctx);
      const uint8_t placement = note[chord::kNotePlacement];
      const int direction = (placement & chord::kOnStaffBelow) ? 1 : (placement & chord::kOnStaffAbove) ? -1 : 0;
      if (direction != 0) {
        // A head drawn on a neighbouring staff keeps its own staff's place
        // when there is no such staff.
        if (std::optional<int> distance = hooks.NeighbourStaffOffset(direction)) {
          const int shift = direction * *distance;
          r.top += shift;
          r.bottom += shift;
        }
      }
      Unite(box, r);
    }
    // No note records: a zero-width box at the old top keeps the inverted values out of the
    // record.
    if (box.left > box.right)
      box = RECT{xa, RecordRect(stem).top, xa, RecordRect(stem).top};
    // Codes 1 and 2 have no stem. The box already spans the heads, so only the part beyond them is
    // added: h 40 and a head 8 high give 36 - 4 = 32.
    if ((value & 0x7F) > 2) {
      int length = PercentOf(grace ? 45 : 90, h) - (head.cy >> 1);
      const bool flagged = (stem[chord::kStemFlags] & chord::kStemNotBeamed) != 0;
      // Each flag glyph number above 15 adds half a spacing: flag 17 with s 10 lengthens the stem
      // by 10.
      if (!grace && flagged && g.flag > 15)
        length += (g.flag - 15) * (s >> 1);
      if (stem[chord::kStemFlags] & chord::kStemUp)
        box.top -= length;
      else if (stem[chord::kStemFlags] & chord::kStemDown)
        box.bottom += length;
      if (flagged && g.flag >= 0)
        box.right = std::max(box.right, xa + glyphs.GlyphWidth(g.flag));
      box.right += u;
    }
    SetRecordBounds(stem, box.left, box.top, box.right, box.bottom);
  }
  // Must follow the final bounds: left plus this offset gives x again, which is where the next
  // layout starts from, so repeated layouts do not creep.
  SetRecordAnchorOffset(stem, x - RecordRect(stem).left);
  return stemOffset;
}

int LayoutNoteGroupRecords(std::span<uint8_t> stream, int chordOffset, const CStaffDrawContext& ctx,
                           NoteGroupLayoutHooks& hooks, const NoteGroupLayoutOptions& options)
{
  if (chordOffset < 0 || !chord::IsChordTag(chord::TagAt(stream, size_t(chordOffset))))
    return -1;
  const bool grace = chord::TagAt(stream, size_t(chordOffset)) == chord::kGrcnTag;
  CGlyphPainter glyphs(ctx);
  const int s = ctx.m_nSpacing;
  const int h = ctx.m_nHeight;
  const int u = ctx.m_nLineUnit;
  RECT chordBox = kInverted;
  AccidentalArranger arranger;
  arranger.Clear();
  int stateA = -1, stateB = -1;

  for (size_t stemAt : chord::StemOffsets(stream, size_t(chordOffset))) {
    const int stemOffset = int(stemAt);
    uint8_t* stem = stream.data() + stemAt;
    const int x0 = RecordRect(stem).left + RecordAnchorOffset(stem);
    const int x = hooks.CollisionShift(stemOffset, grace, x0, stateA, stateB);
    LayoutStemRecord(stream, stemOffset, x, grace, ctx, hooks);
    const RECT stemBox = RecordRect(stem);
    // Room around the stem goes only into the chord's box; the stem record keeps its own tight
    // box.
    RECT g = stemBox;
    if (std::any_of(stem + kStemFirstMarkByte, stem + kStemFermataByte + 1, [](uint8_t b) { return b != 0; })) {
      g.left -= s;
      g.right += s;
      g.top -= 4 * s;
      g.bottom += 4 * s;
      if (stem[kStemFermataByte] & 0x03) {
        g.top = std::min(g.top, -2 * s);
        g.bottom = std::max(g.bottom, h + 2 * s);
      }
    }
    const int d = PercentOf(16, h);
    int dotsWidth = 0;
    if (const int dots = stem[chord::kStemDots] & 0x0F; dots > 0) {
      // With h 50 and two dots: 2 * 8 + 5 = 21.
      dotsWidth = dots * d + PercentOf(10, h);
      g.top = std::min(g.top, stemBox.top - d);
      g.bottom = std::max(g.bottom, stemBox.bottom + d);
    }
    if (IsRest(stem)) {
      g.right += dotsWidth;
    } else {
      const int headGlyph = NoteGlyphsFor(stem[chord::kStemNoteValue], grace).head;
      const kv::Size head = glyphs.GlyphSize(headGlyph);
      const int xa = GetRecordAnchorX(stem, head.cx, nullptr);
      const auto notes = chord::NoteOffsets(stream, stemAt);
      // All heads are measured before any accidental is placed, since each one starts left of the
      // leftmost head.
      RECT heads = kInverted;
      for (size_t noteAt : notes) {
        RECT r{xa, 0, xa + head.cx, 0};
        PlaceNoteHeadRect(stream.data() + noteAt, r, headGlyph, ctx);
        Unite(heads, r);
      }
      if (dotsWidth > 0)
        g.right = std::max(g.right, heads.right + dotsWidth);
      RECT placed = kInverted;
      for (size_t noteAt : notes) {
        uint8_t* note = stream.data() + noteAt;
        RECT r{xa, 0, xa + head.cx, 0};
        PlaceNoteHeadRect(note, r, headGlyph, ctx);
        if (std::optional<int> a = AccidentalGlyphFor(note[chord::kNoteAccidental], grace)) {
          const int ha = glyphs.GlyphHeight(*a);
          RECT acc;
          acc.top = (r.top + r.bottom - ha) >> 1;
          if (IsFlatGlyph(*a))
            acc.top -= ha >> 2;
          acc.right = heads.left - u;
          acc.left = acc.right - glyphs.GlyphWidth(*a) - s / 6;
          acc.bottom = acc.top + ha;
          // One box stands for all accidentals placed so far; a clash moves the new one to its
          // left edge. With placed at 40..50, an accidental at 42..50 shifts by 10 to 32..40, and
          // touching edges count as clear.
          if (placed.left <= placed.right && Intersects(acc, placed)) {
            const int shift = acc.right - placed.left;
            acc.left -= shift;
            acc.right -= shift;
          }
          note[kNoteAccidentalX] = uint8_t(x - acc.left);
          Unite(placed, acc);
          Unite(g, acc);
        }
        if (!arranger.HasNotes())
          arranger.SetFirstHead(r.left, r.right);
        arranger.AddNote(note, x, r.left);
      }
    }
    Unite(chordBox, g);
    if (stem[chord::kStemFlags] & chord::kStemBeamed)
      hooks.LayoutBeamGroup(stemOffset, options.beamMode);
    // A tuplet hangs on the stem right after it or after its beam record.
    for (size_t at = stemAt; at < stream.size() && at <= stemAt + kTupletSearchBytes;) {
      const int length = chord::RecordLengthAt(stream, at);
      if (length <= 0)
        break;
      const uint32_t tag = chord::TagAt(stream, at);
      if (tag == chord::kTupletTag || tag == chord::kTupletContTag) {
        hooks.RelayoutTuplet(int(at));
        break;
      }
      at += size_t(length);
    }
    hooks.StemDone(stemOffset);
  }
  // Waits for the loop's end because the arranger collects the heads of all stems of the chord.
  arranger.Run(options.accidentalWindow);
  // Beam layout may have lengthened the stems after their room was taken.
  for (size_t stemAt : chord::StemOffsets(stream, size_t(chordOffset)))
    Unite(chordBox, RecordRect(stream.data() + stemAt));
  uint8_t* chordRecord = stream.data() + chordOffset;
  // A chord without stems keeps the rectangle it had.
  if (chordBox.left <= chordBox.right)
    SetRecordBounds(chordRecord, chordBox.left, chordBox.top, chordBox.right, chordBox.bottom);
  SetRecordAnchorOffset(chordRecord, 0);
  return chordOffset;
}
