// Ties and slurs: pairs of 40-byte curve records ("tieb"/"tie-",
// "slur"/"slu-"), the second a copy of the first with '-' as its fourth tag
// character. Bytes 16 id, 18 bit 0 set on ties, 20..35 the start point,
// the two control points and the end point (int16 x, y each, staff
// relative); the record's rectangle is their bounding box. After layout the
// start is the left end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

inline constexpr size_t kCurvePoints = 20;

/// The control points of a curve from (xa, ya) to (xb, yb) bulging below or
/// above: cpA next to a, cpB next to b.
void GetSlurControlPoints(int xa, int ya, int xb, int yb, bool below, kv::Point& cpA, kv::Point& cpB, bool tie);

/// Lays out a tie between head centres (x1, y1) and (x2, y1) in page
/// coordinates; either record offset may be negative (a half across a
/// system break). Returns the record laid out (a, else b), -1 when both
/// are missing. With both, b becomes a copy of a.
int LayoutTieCurveRecords(std::span<uint8_t> stream, int a, int b, int x1, int y1, int x2, bool below,
                          const CStaffDrawContext& ctx);

/// Shapes the slur at i with its "slu-" at j: between the given ends
/// (staff relative, start and end) or, without them, over the first and
/// last chord between the two records. dir > 0 below, < 0 above, 0 from the
/// slur's place. Control points (staff relative, start side first) keep
/// the curve's shape as given; without them the usual arch is drawn. The
/// slur's offset, or -1 when nothing was shaped.
int ShapeSlurRecords(std::span<uint8_t> stream, int i, int j, int dir, const std::array<kv::Point, 2>* ends,
                     const CStaffDrawContext& ctx, const std::array<kv::Point, 2>* controls = nullptr);

/// Draws the curve record at offset, slurs a little thicker than ties; 1.
int DrawCurveRecord(kv::Painter& dc, std::span<const uint8_t> stream, int offset, const CStaffDrawContext& ctx,
                    kv::Colour colour, bool dragging);
