// Barlines ("barl"), their endings and the repeat and jump marks ("repe"):
// the kind table, the layout of a barline column across a system (staff
// scale), the drawing of strips, repeat dots, ending hooks and measure
// numbers (view scale), and the repeat marks' size and drawing.
//
// A barline kind's pattern: bits from bit 2 up are vertical strips one line
// unit wide, left to right (set = filled, clear = gap, the highest set bit
// ends it); bit 0 asks for repeat dots on the left, bit 1 on the right.
// The record's fields are BarlineRecordView's (score/object_records.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "platform/core/painter.h"

class ScoreSessionCore;

namespace barline {

inline constexpr uint32_t kTag = kv::FourCC("barl");
inline constexpr uint32_t kRepeatMarkTag = kv::FourCC("repe");
inline constexpr int kRepeatMarkLength = 18;
inline constexpr int kEndingStartTool = 16468;
inline constexpr int kEndingEndTool = 16469;
inline constexpr uint8_t kEndingStartBits = 0x0F;
inline constexpr uint8_t kEndingEndBits = 0xF0;
inline constexpr int kDotGlyph = 52;

struct KindEntry {
  int kind;
  uint16_t pattern;
  int coreUnits;  // core width in line units
};
/// The entry of a kind code; kinds outside the table are drawn as 129.
KindEntry LookupKind(int kind);
int StripCount(uint16_t pattern);
bool HasLeftDots(int kind);
bool HasRightDots(int kind);
/// The kind a barline tool inserts; nothing for other tools.
std::optional<int> FindBarlineTool(int toolId);
/// The kind implied by an ending byte: a right repeat (137) where an ending
/// ends and another starts or where the first ending ends, an ending
/// barline (132) where a later one ends, a plain barline (129) where one
/// only starts; 0 for no ending.
int KindForEnding(int endingByte);

}  // namespace barline

/// The first barline of a stream whose key (x copy) is key; null when none.
uint8_t* FindBarlineWithKey(std::span<uint8_t> stream, int16_t key);

/// A barline's place: x of its anchor, the margin left of it and the width.
struct BarlineGeometry {
  int x = 0;
  int margin = 0;
  int width = 0;
};
/// From the record's anchor x and kind (dots widen it; near the staff's end
/// it closes the staff, unless signaturesFollow: a system's last barline
/// before the courtesy key and meter stays where it stands).
BarlineGeometry BarlineColumnGeometry(const uint8_t* record, const CStaffDrawContext& ctx,
                                      bool signaturesFollow);
/// Whether only key and time signatures (one at least) follow the record at
/// offset to the stream's closing record.
bool OnlySignaturesFollow(std::span<const uint8_t> stream, int offset);
/// Stores the rectangle from top to bottom (staff-relative; a top at or
/// below the staff top is raised by half the staff height).
void StoreBarlineGeometry(uint8_t* record, const BarlineGeometry& g, int top, int bottom, int staffHeight);
/// Every barline of one staff, reaching up to the bottom of the staff above
/// and down to the top of the staff below (relative; none: its own edges).
int LayoutStaffBarlines(std::span<uint8_t> stream, const CStaffDrawContext& ctx,
                        std::optional<int> aboveBottom, std::optional<int> belowTop);
/// The number a barline shows above its system when measures are numbered:
/// its own number moved by the score's display offset; nothing for an
/// ending's barline or a number the offset takes to 0 or below.
std::optional<int> ShownMeasureNumber(const uint8_t* record, int measureOffset);
/// The room that number takes above the first staff of a system,
/// staff-relative: its top half a staff height above the staff, one space
/// high and a space wide per digit (a generous bound of the digits as
/// drawn). It does not depend on the view's numbering choice, which is the
/// user's and not the score's: the room stays kept when numbers are hidden.
std::optional<RECT> MeasureNumberRoom(const uint8_t* record, const CStaffDrawContext& ctx, int measureOffset);

/// Lays out the barline at offset of row 0's staff and the barlines of its
/// column (same key) on every staff of the system; offset, or -1.
int RelayoutBarlineColumn(ScoreSessionCore& context, int offset);

/// What decides a barline's vertical extent and its labels.
struct BarlineDrawFacts {
  int staffIndex = 0;           ///< index of the staff in its system
  bool lastOfList = false;      ///< the last staff of the system's staff list
  uint16_t breakBits = 0;       ///< the staff list entry's join bits (0x777 of them)
  bool brokenBarlines = false;  ///< the document option that breaks barlines by the list
  int measureNumbers = 0;       ///< 0 none, 1 at the first barline of a system, 2 at every one
  int measureOffset = 0;        ///< the score's measure-number display offset
  /// Only signatures follow it (OnlySignaturesFollow): it stays where it
  /// stands near the staff's end.
  bool signaturesFollow = false;
};

/// Draws the strips, repeat dots and, on the first staff, the ending hook
/// and label or the measure number. 1.
int DrawBarlineRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
                      const BarlineDrawFacts& facts);

/// Sizes a repeat mark from its catalogue symbol from its left and top;
/// 0, or -1 when its subtype has no entry.
int RelayoutRepeatMarkRecord(uint8_t* record, const CStaffDrawContext& ctx);
/// Draws a repeat mark: words in text font 1, signs in the music font. 1.
int DrawRepeatMarkRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                         kv::Colour colour);
