// Tuplets: a "tupl" record on the first stem of the group and "tup~"
// records on the others. Layout places the bracket above or below the
// stems (along the beam when the first stem is beamed) and stacks tuplets
// that overlap; drawing shows the bracket and the number.
//
// "tupl" bytes: Rect16 at 8 (the bracket's box), byte 19 high nibble (0x10
// descending to the right, 0x20 ascending), int16 at 20 and 22 (stored
// bracket heights, both 0 = none), 24 actual notes n, 25 normal notes m,
// 29 (bit 7 below the notes, bits 0-6 the stacking level).
#pragma once

#include <cstdint>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

inline constexpr int kMaxStaffTuplets = 64;

/// Bit 7 of the "tupl" byte 29: the bracket below the notes (else above).
void SetTupletBelow(uint8_t* tuplet, bool below);

/// Places the bracket of the tuplet whose "tupl" or "tup~" record is at
/// tupletOffset; the offset, or -1 when the group cannot be walked.
int RelayoutTupletRecord(std::span<uint8_t> stream, int tupletOffset, const CStaffDrawContext& ctx);
/// The number of other tuplets of the stream that lie inside or across this
/// one's band (written to bits 0-6 of byte 29); -1 when none meets it (the
/// level then becomes 0).
int ComputeTupletLevel(std::span<uint8_t> stream, int tupletOffset, int staffHeight);
/// Levels of the overlapping tuplets, renumbered densely from 0; then each
/// of them laid out again, lowest level first. A tuplet that no longer
/// meets another and stood stacked goes back to level 0 and is laid out
/// again too. The number of overlapping tuplets.
int RelayoutStaffTuplets(std::span<uint8_t> stream, const CStaffDrawContext& ctx);

/// The line of the bracket of the "tupl" record, as drawing runs it in the
/// document's tuplet style (TupletDrawStyle::style): from its left end to
/// its right end, staff scale relative to the staff; a curve a line spacing
/// nearer the notes than a bracket; the stored heights when the record has
/// them.
struct TupletBracketEnds {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
TupletBracketEnds GetTupletBracketEnds(const uint8_t* tuplet, const CStaffDrawContext& ctx, int style);

/// How tuplets are shown: 1 curve, 2 bracket through the stored heights,
/// 4 bracket, other values the number only.
struct TupletDrawStyle {
  int style = 4;
  bool showRatio = false;  ///< always "n:m"
  kv::Colour colour = 0;
  bool selected = false;
  bool handles = false;  ///< Edit Shape: the bracket's ends show their drag handles
};
/// Two outlined squares at the ends of the line from r's top-left to its
/// bottom-right (view coordinates), three units above it: where Edit Shape
/// takes hold of a bracket.
void DrawBracketHandles(kv::Painter& dc, RECT r);
/// The number shown: "n:m" when asked or for an uncommon ratio, else "n".
std::string TupletText(const uint8_t* tuplet, bool showRatio);
/// Draws the tuplet at offset; 1.
int DrawTupletRecord(kv::Painter& dc, std::span<const uint8_t> stream, int offset, const CStaffDrawContext& ctx,
                     const TupletDrawStyle& style);
