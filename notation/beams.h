// Beam groups: where the beam lies (slope, height, stems fitted to it,
// kneed groups with stems both ways) and how it is drawn (the stems up to
// the beam and each level as a stack of one-pixel lines).
//
// A group is a "beam" record on its first stem and "bea~" records on the
// others, joined by the group id. Layout writes the stems' rectangles, the
// beam's rectangle and its slope nibble (byte 19: 0x10 descending to the
// right, 0x20 ascending) and clears the stored end heights; the beam line is
// read back from that rectangle unless a drag stored its heights.
// Staff scale for layout, view scale for drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

/// The stem's direction as layout reads it (a down bit wins).
bool IsStemUp(const uint8_t* stem);
bool IsStemDown(const uint8_t* stem);

/// y on the line through (x0, y0) and (x1, y1) at x; y0 when x0 = x1.
int LinearInterpolate(int x0, int y0, int x1, int y1, int x);

/// The stems of the beam group that the stem at stemOffset belongs to, in
/// stream order, and the offset of its "beam" record; empty when the stem
/// is not beamed or the group has no head.
struct BeamGroupMembers {
  int head = -1;
  std::vector<size_t> stems;
};
BeamGroupMembers FindBeamGroup(std::span<const uint8_t> stream, size_t stemOffset);
/// The stems of the group with this id whose head record has headTag and
/// whose other records contTag ("beam"/"bea~" or "tupl"/"tup~"), each
/// record carried by the last stem before it; empty without a head.
BeamGroupMembers CollectStemGroup(std::span<const uint8_t> stream, uint32_t headTag, uint32_t contTag, uint16_t id);

/// Beam sizes in staff scale, from the staff height.
struct BeamMetrics {
  int stem = 0;       ///< o: the plain stem length
  int thickness = 0;  ///< t
  int gap = 0;        ///< g
  int Pitch() const { return thickness + gap; }
  int Inner(int levels) const;
  int Outer(int levels) const;
  static BeamMetrics For(int staffHeight, bool grace);
};

/// The beam line at the stems' ends (the outer edge of the beam): the end
/// heights stored in the "beam" record (int16 at 20 and 22, both 0 = none)
/// when it has them, else read from its rectangle and slope nibble, a rise
/// below 1/1024 of the width made level; staff scale, relative to the
/// staff.
struct BeamLine {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int YAt(int x) const { return LinearInterpolate(x0, y0, x1, y1, x); }
};
std::optional<BeamLine> ReadBeamLine(std::span<const uint8_t> stream, int beamOffset, const CStaffDrawContext& ctx,
                                     bool grace);

class BeamLayoutHooks {
 public:
  virtual ~BeamLayoutHooks() = default;
  /// How far the next staff (+1) or the previous one (-1) lies below this
  /// one (staff scale); nothing when there is none.
  virtual std::optional<int> NeighbourStaffOffset(int direction) = 0;
  /// The group of the "beam" record at beamOffset has its line (layout
  /// modes 0 to 3): stems left without a shape are flipped (not after mode
  /// 1) and every chord of the group is laid out again on the line.
  virtual void BeamGroupLaidOut(int /*beamOffset*/, int /*mode*/) {}
};

/// Lays out the group of the stem. Modes: 0 kneed beams flatten without
/// limit, nothing flipped; 1 nothing flipped; 2 a conflicting up stem may be
/// flipped; 3 a conflicting down stem may be; 4 the stems are fitted to the
/// line the beam's rectangle holds. Returns stemOffset, -1 when it is
/// negative, not in a group, or the group's class is below 2.
int LayoutBeamGroupRecords(std::span<uint8_t> stream, int stemOffset, int mode, bool grace,
                           const CStaffDrawContext& ctx, BeamLayoutHooks& hooks);

/// Draws the group of the "beam" record at beamOffset: 1 when drawn or
/// outside the clip, 0 when the group cannot be read. With handles (Edit
/// Shape) the line's ends show the squares they are dragged by.
int DrawBeamGroupRecords(kv::Painter& dc, std::span<const uint8_t> stream, int beamOffset,
                         const CStaffDrawContext& ctx, kv::Colour colour, bool grace, bool handles = false);
