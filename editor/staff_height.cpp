/*
 * Rescales the records of a staff that has changed height, with y values counted from its top
 * line. AdaptStaffToHeight works out the ratio from the new height and delta, walks the records
 * once and hands each to ScaleRecordHeight, which chooses by kind what to change in place. On the
 * way it notes where ties start and end, with the last stem and note before them. Ties with both
 * ends found are laid out only after the walk, when their heads have been scaled.
 */
#include "editor/staff_height.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "notation/engine_callbacks.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"

namespace {

constexpr int kTop = 10;
constexpr int kBottom = 14;
constexpr int kCurveY[] = {22, 26, 30, 34};
constexpr int kCurveLength = 36;
constexpr int kStoredHeights = 20;  // a beam's or tuplet's line ends, 0 and 0 = none

// Truncation treats both sides of the top line alike: 3 * 1.5 gives 4 and -3 * 1.5 gives -4.
int Scaled(int v, double ratio)
{
  return int(std::trunc(v * ratio));
}

void ScaleField(uint8_t* record, int field, double ratio)
{
  kv::StoreI16LE(record, size_t(field), int16_t(Scaled(kv::LoadI16LE(record, size_t(field)), ratio)));
}

void ScaleTopBottom(uint8_t* record, double ratio)
{
  ScaleField(record, kTop, ratio);
  ScaleField(record, kBottom, ratio);
}

/// The right edge grows with the height: signatures, chords and stems are
/// as wide as they are tall.
void ScaleWidth(uint8_t* record, double ratio)
{
  // The left edge stays: a box from 20 to 30 at ratio 1.5 gets 5 more on the right.
  Rect16 r = ConstRecordHeadView(record).Rect();
  r.right = int16_t(r.right + Scaled(r.right - r.left, ratio - 1));
  RecordHeadView(record).SetRect(r);
}

void MoveX(uint8_t* record, int dx)
{
  Rect16 r = ConstRecordHeadView(record).Rect();
  r.left = int16_t(r.left + dx);
  r.right = int16_t(r.right + dx);
  RecordHeadView(record).SetRect(r);
}

}  // namespace

void ScaleRecordHeight(uint8_t* record, const uint8_t* chord, double ratio, int staffWidth)
{
  if (!record || ConstRecordHeadView(record).Length() < ConstRecordHeadView::kHeadSize)
    return;
  const int length = ConstRecordHeadView(record).Length();
  switch (GetObjectType(record)) {
    case kKindBarl: {
      ScaleTopBottom(record, ratio);
      Rect16 r = ConstRecordHeadView(record).Rect();
      const int v = ConstRecordHeadView(record).Anchor();
      // The anchor is the line's distance from the left edge, and the edge moves so that the line
      // stays in place. Left 100 with anchor 4 at ratio 1.5 becomes left 98 with anchor 6, and the
      // line is still at 104.
      r.left = int16_t(r.left + Scaled(v, 1 - ratio));
      r.right = int16_t(r.left + Scaled(r.right - r.left - v, ratio) + v);
      // The line's place is a byte: an enlarged one stops at 255 rather
      // than wrapping round to a thin line far to the left.
      const int value = std::clamp(Scaled(v, ratio), 0, 255);
      const int line = r.left + value;
      // The whole box moves with the line: one at -3 shifts the box by 3, which brings the line to
      // 0.
      const int shift = line < 0 ? -line : line > staffWidth ? staffWidth - line : 0;
      r.left = int16_t(r.left + shift);
      r.right = int16_t(r.right + shift);
      RecordHeadView(record).SetRect(r);
      RecordHeadView(record).SetAnchor(int16_t(value));
      break;
    }
    case kKindBeam:
    case kKindTupl:
      ScaleTopBottom(record, ratio);
      // End heights kept in the record are read as they are: they scale too.
      if (length >= kStoredHeights + 4 &&
          (kv::LoadI16LE(record, kStoredHeights) != 0 || kv::LoadI16LE(record, kStoredHeights + 2) != 0))
        for (int field : {kStoredHeights, kStoredHeights + 2}) {
          const int scaled = Scaled(kv::LoadI16LE(record, size_t(field)), ratio);
          // A height that comes out as 0 is stored as -1, since two zeros would read as no stored
          // heights.
          kv::StoreI16LE(record, size_t(field), int16_t(scaled == 0 ? -1 : scaled));
        }
      break;
    case kKindTril:
    case kKindTrilEnd:
    case kKindDyna:
    case kKindDynaEnd:
    case kKindRept:
    case kKindReptEnd:
      ScaleTopBottom(record, ratio);
      break;
    case kKindClef:
    case kKindKysg:
    case kKindTmsg:
    case kKindDyns:
    case kKindTemp:
    case kKindRepe:
    case kKindGrcn:
    case kKindVrte:
      ScaleTopBottom(record, ratio);
      ScaleWidth(record, ratio);
      break;
    case kKindStem: {
      if (!chord)
        break;
      ScaleTopBottom(record, ratio);
      ScaleWidth(record, ratio);
      const Rect16 box = ConstRecordHeadView(chord).Rect();
      const Rect16 r = ConstRecordHeadView(record).Rect();
      // The stem's distance from the chord's left edge grows by the ratio: at 1.5 a stem 8 away
      // moves 4 further.
      if (r.left != box.left)
        MoveX(record, Scaled(r.left - box.left, ratio - 1));
      // The box is read again because MoveX may have changed it; a stem past the chord's right
      // edge is pushed back to the left.
      const int over = ConstRecordHeadView(record).Rect().right - box.right;
      if (over > 0)
        MoveX(record, -over);
      break;
    }
    case kKindNote:
      if (length > int(chord::kNoteAccidental) + 1 && record[chord::kNoteAccidental] != 0)
        record[chord::kNoteAccidental + 1] =
            uint8_t(std::clamp(Scaled(record[chord::kNoteAccidental + 1], ratio), 0, 255));
      break;
    case kKindTieb:
    case kKindTieEnd:
    case kKindSlur:
    case kKindSlurEnd:
      ScaleTopBottom(record, ratio);
      // The last curve y fills bytes 34 and 35, so a shorter record has just its box scaled.
      if (length >= kCurveLength)
        for (int field : kCurveY) ScaleField(record, field, ratio);
      break;
    default:
      break;
  }
}

void AdaptStaffToHeight(ScoreSessionCore& context, int delta)
{
  ScoreBuffer* score = context.m_pScore;
  ScopedCurrentScore current(context.m_pEngine);
  StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return;
  const Rect16 staff = r.StaffRect();
  const int height = staff.bottom - staff.top;
  if (height - delta <= 0 || delta == 0)
    return;
  // The old height is the divisor, hence the test above. A staff now 60 high with delta 20 was 40
  // high, so the ratio is 1.5.
  const double ratio = double(height) / double(height - delta);
  struct TieEnd {
    int record = -1, stem = -1, note = -1;
  };
  // Ties by id: where each starts and ends, with the heads they join.
  std::map<uint16_t, std::pair<TieEnd, TieEnd>> ties;
  // A chord record comes before its stems in the stream, so it is already scaled when
  // ScaleRecordHeight fits a stem into it.
  const uint8_t* chordRecord = nullptr;
  int stem = -1, note = -1;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    uint8_t* record = r.At(off);
    switch (r.KindAt(off)) {
      case kKindVrte:
      case kKindGrcn:
        chordRecord = record;
        break;
      case kKindStem:
        stem = off;
        break;
      case kKindNote:
        note = off;
        break;
      case kKindTieb:
      case kKindTieEnd:
        if (record[ConstRecordHeadView::kLength] >= chord::kTieLength) {
          // A later record with the same id replaces the earlier one. Offsets are kept, not
          // pointers; they still hold after the walk because scaling changes no record's length.
          auto& tie = ties[kv::LoadU16LE(record, chord::kTieId)];
          (r.KindAt(off) == kKindTieb ? tie.first : tie.second) = {off, stem, note};
        }
        break;
      default:
        break;
    }
    ScaleRecordHeight(record, chordRecord, ratio, staff.right - staff.left);
  }
  // A tie between two heads of this staff follows them; a half across a
  // system break keeps its scaled shape.
  for (const auto& entry : ties) {
    const TieEnd& a = entry.second.first;
    const TieEnd& b = entry.second.second;
    if (a.record < 0 || b.record < 0 || a.stem < 0 || a.note < 0 || b.stem < 0 || b.note < 0)
      continue;
    r = StaffRecords::OfRow(score, 0);
    const uint8_t* end = r.At(b.record);
    // y grows downward, so a curve end at the top of its box means that the curve hangs below its
    // ends.
    const bool below = end && kv::LoadI16LE(end, 34) == ConstRecordHeadView(end).Rect().top;
    const kv::Point from = GetNoteAnchor(score, 0, a.stem, a.note);
    const kv::Point to = GetNoteAnchor(score, 0, b.stem, b.note);
    EngineCallbackLayoutTieCurve(context, a.record, b.record, from.x, from.y, to.x, to.y, below);
  }
}
